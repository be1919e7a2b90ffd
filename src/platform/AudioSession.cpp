/*
 * Keeps the process's one audio session: a category, its options and an active flag. setCategory()
 * only checks and stores, while setActive(true) puts the media role derived from the category into
 * the environment. A category changed while the session is active therefore reaches the
 * environment only at the next activation.
 */
#include "platform/AudioSession.h"

#include <QtGlobal>

namespace velmor {

namespace {
constexpr unsigned kKnownOptions =
    AudioSession::CategoryOptionMixWithOthers | AudioSession::CategoryOptionDuckOthers |
    AudioSession::CategoryOptionAllowBluetooth | AudioSession::CategoryOptionDefaultToSpeaker;
// PulseAudio's client library, and PipeWire's PulseAudio server with it, add every
// PULSE_PROP_<key> of the environment to the streams the process opens.
constexpr const char *kRoleVariable = "PULSE_PROP_media.role";
} // namespace

AudioSession &AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const QString &category, unsigned options, QString *error) {
    if (category != CategoryPlayback && category != CategoryAmbient &&
        category != CategorySoloAmbient) {
        if (error)
            *error = QStringLiteral("unknown audio session category \"%1\"").arg(category);
        return false;
    }
    // Both checks come before anything is stored, so a refused call leaves the old category and
    // options. Only the unknown bits are reported: 0x11 gives 0x10.
    if (options & ~kKnownOptions) {
        if (error)
            *error = QStringLiteral("unknown audio session category options 0x%1")
                         .arg(options & ~kKnownOptions, 0, 16);
        return false;
    }
    m_category = category;
    m_options = options;
    return true;
}

QString AudioSession::mediaRole() const {
    return m_category == CategoryPlayback ? QStringLiteral("music") : QString();
}

bool AudioSession::setActive(bool active, QString *error) {
    // Deactivating leaves the variable as the last activation set it.
    if (active) {
        const QString role = mediaRole();
        // Without a role the variable is removed, not left alone, or "music" from an earlier
        // activation would still apply.
        const bool applied =
            role.isEmpty() ? qunsetenv(kRoleVariable) : qputenv(kRoleVariable, role.toUtf8());
        if (!applied) {
            if (error)
                *error = QStringLiteral("cannot set the stream's media role \"%1\"").arg(role);
            return false;
        }
    }
    m_active = active;
    return true;
}

} // namespace velmor
