// The application's audio session. On a desktop it decides the properties of the player's
// stream on the sound server: the application name "Velmor" and, for the playback category, the
// media role "music", which lets the desktop route, duck and label the stream as music. A
// desktop always supports multitasking, so the session is always there to set.
//
// Threads: main thread only (it changes the process environment, which the sound server's
// client library reads when the player opens its stream).
#pragma once

#include <QString>

namespace velmor {

class AudioSession {
  public:
    // The categories the application may choose; the player runs under "playback".
    static inline const QString CategoryAmbient = QStringLiteral("ambient");
    static inline const QString CategorySoloAmbient = QStringLiteral("soloAmbient");
    static inline const QString CategoryPlayback = QStringLiteral("playback");

    enum CategoryOption : unsigned {
        CategoryOptionMixWithOthers = 1,
        CategoryOptionDuckOthers = 2,
        CategoryOptionAllowBluetooth = 4,
        CategoryOptionDefaultToSpeaker = 8,
    };

    static AudioSession &sharedInstance();

    QString category() const { return m_category; }
    unsigned categoryOptions() const { return m_options; }
    // False with *error describing why when the category or an option is unknown.
    bool setCategory(const QString &category, unsigned options, QString *error);
    bool isActive() const { return m_active; }
    // Activating applies the category's stream properties to streams opened from then on.
    // False with *error describing why when they cannot be applied.
    bool setActive(bool active, QString *error);

    // The stream's properties as they stand.
    QString applicationName() const { return QStringLiteral("Velmor"); }
    QString mediaRole() const; // empty: the sound server's default

  private:
    AudioSession() = default;

    QString m_category = CategorySoloAmbient;
    unsigned m_options = 0;
    bool m_active = false;
};

} // namespace velmor
