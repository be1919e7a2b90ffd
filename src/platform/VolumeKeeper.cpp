#include "platform/VolumeKeeper.h"

#include "platform/Log.h"
#include "platform/MoviePlayerController.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <cmath>

namespace velmor {

VolumeKeeper::VolumeKeeper(MoviePlayerController &player, UserDefaults &defaults)
    : m_player(player), m_defaults(defaults) {
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &VolumeKeeper::write);
    restore();
    // Connected after the restore: the stored value need not go back to the store.
    connect(&m_player, &MoviePlayerController::volumeChanged, this, [this] {
        m_hasPendingWrite = true;
        if (!m_writeTimer.isActive())
            m_writeTimer.start();
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VolumeKeeper::flush);
}

VolumeKeeper::~VolumeKeeper() {
    flush();
}

void VolumeKeeper::restore() {
    const QVariant stored = m_defaults.valueForKey(kVolumeKey);
    if (!stored.isValid())
        return;
    bool isNumber = false;
    const double volume = stored.toDouble(&isNumber);
    // The settings file is the user's to edit: a value that is no volume is reported, not used.
    if (!isNumber || !std::isfinite(volume) || volume < 0.0 || volume > 1.0) {
        qCWarning(lcVelmor, "the stored volume \"%s\" is not a number from 0 to 1; keeping %.2f",
                  qPrintable(stored.toString()), m_player.volume());
        return;
    }
    m_player.setVolume(volume);
}

void VolumeKeeper::flush() {
    m_writeTimer.stop();
    if (m_hasPendingWrite)
        write();
}

void VolumeKeeper::write() {
    m_hasPendingWrite = false;
    m_defaults.setValue(m_player.volume(), kVolumeKey);
}

} // namespace velmor
