// Keeps a player's volume in the settings store under "volume": read once when made, then each
// change written back. A slider drag changes the volume dozens of times a second and every
// store write syncs the settings file, so writes wait a second and carry the last value; the
// one still waiting is written at the application's quit or when the keeper goes away.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QTimer>

namespace velmor {

class MoviePlayerController;
class UserDefaults;

class VolumeKeeper : public QObject {
    Q_OBJECT

  public:
    static inline const QString kVolumeKey = QStringLiteral("volume");
    static constexpr int kWriteDelayMs = 1000;

    // Sets the player's volume from the store now. Both must outlive the keeper.
    VolumeKeeper(MoviePlayerController &player, UserDefaults &defaults);
    ~VolumeKeeper() override;

    // Writes a change still waiting, now.
    void flush();

  private:
    void restore();
    void write();

    MoviePlayerController &m_player;
    UserDefaults &m_defaults;
    QTimer m_writeTimer;
    bool m_hasPendingWrite = false;
};

} // namespace velmor
