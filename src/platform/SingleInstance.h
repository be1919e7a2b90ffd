// SingleInstance: one player per profile. Two players on one profile would fight over its
// cache, its queue file and the desktop's now-playing name, so a second start hands over to the
// first instead: on the session bus it asks the running one to show its window (through a bus
// name of its own, made from the profile's folder) and ends; without a bus, a lock file in the
// profile tells it that the profile is in use, and it ends with a message. Another profile is
// another name and another lock file, so players of different profiles run side by side.
//
// Threads: main thread only; the bus delivers activation requests there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velmor {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Claim {
        First,       // this process has the profile; activationRequested() follows later starts
        HandedOver,  // a player of this profile runs and was asked to show its window
        ProfileBusy, // a player of this profile runs where this one cannot reach it
    };

    // profileKey names the profile (its folder, or empty for the user's own); lockDirectory is
    // where the lock file lives (made if missing).
    SingleInstance(QString profileKey, QString lockDirectory,
                   QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the profile; *message says what happened when it is not First.
    Claim claim(QString *message);

    // The bus name that stands for the profile's player.
    static QString busNameFor(const QString &profileKey);
    static inline const QString kObjectPath = QStringLiteral("/example/velmor/velmor/Instance");
    static inline const QString kInterface = QStringLiteral("example.velmor.velmor.Instance");

  signals:
    // A later start of the same profile asks this one to show its window.
    void activationRequested();

  private:
    bool takeLockFile(QString *message);

    QString m_profileKey;
    QString m_lockDirectory;
    QDBusConnection m_bus;
    QString m_busName; // held while this process runs
    bool m_objectRegistered = false;
    int m_lockFd = -1; // the lock file, locked, while this process has the profile
};

} // namespace velmor
