/*
 * Keeps the item, queue and mode values it is given, and asks the followed player afresh for
 * state, duration, position and volume whenever they are read. The setters for item, queue and
 * modes ignore a call that changes nothing; otherwise they store first and emit last, so a slot
 * that reads back sees the new values. followPlayer() wires the player's signals to this object's
 * own, while seeks and volume changes go straight to the player.
 */
#include "platform/NowPlayingInfoCenter.h"

#include "platform/MoviePlayerController.h"

#include <cmath>

namespace velmor {

NowPlayingInfoCenter &NowPlayingInfoCenter::defaultCenter() {
    static NowPlayingInfoCenter center;
    return center;
}

NowPlayingInfoCenter::NowPlayingInfoCenter(QObject *parent) : QObject(parent) {}

void NowPlayingInfoCenter::setNowPlayingInfo(const QString &title, const QString &artist,
                                             const QString &album, const QString &artworkPath) {
    Info info{title, artist, album, artworkPath};
    if (info == m_info)
        return;
    // The cover is left out of this comparison: item A gets number 1, A again with its cover keeps
    // 1 but still emits, and item B gets 2. The test for 0 lets a first item with empty texts
    // count too.
    const bool sameItem = m_trackNumber > 0 && info.title == m_info.title &&
                          info.artist == m_info.artist && info.album == m_info.album;
    if (!sameItem)
        ++m_trackNumber;
    m_info = std::move(info);
    emit nowPlayingInfoChanged();
}

void NowPlayingInfoCenter::followPlayer(MoviePlayerController *player) {
    // Without this the former player would go on reporting through this object. Disconnecting a
    // handle that was never connected does nothing.
    for (auto &connection : m_connections)
        disconnect(connection);
    m_player = player;
    if (player) {
        m_connections[0] = connect(player, &MoviePlayerController::playbackStateDidChange, this,
                                   &NowPlayingInfoCenter::playbackStateChanged);
        m_connections[1] = connect(player, &MoviePlayerController::durationChanged, this,
                                   &NowPlayingInfoCenter::durationChanged);
        m_connections[2] =
            connect(player, &MoviePlayerController::positionChanged, this, [this](double seconds) {
                // The engine reports the position many times a second; the desktop extrapolates it
                // from the state and wants to hear only of jumps.
                const bool jumped = std::abs(seconds - m_lastPosition) > 1.5;
                // Stored on every report, so steady playback never adds up to a jump: 10.0 to 10.2
                // stays silent, 10.2 to 60.0 emits, and so does 60.0 back to 0.
                m_lastPosition = seconds;
                if (jumped)
                    emit positionJumped(seconds);
            });
        m_connections[3] =
            connect(player, &MoviePlayerController::seeked, this, &NowPlayingInfoCenter::seeked);
        m_connections[4] = connect(player, &MoviePlayerController::volumeChanged, this,
                                   &NowPlayingInfoCenter::volumeChanged);
    }
    // Emitted for a null player as well, so listeners drop the former player's values.
    emit playbackStateChanged();
    emit durationChanged();
    emit volumeChanged();
}

void NowPlayingInfoCenter::seekTo(double seconds) {
    if (m_player)
        m_player->setCurrentPlaybackTime(seconds);
}

double NowPlayingInfoCenter::volume() const {
    return m_player ? m_player->volume() : 1.0;
}

void NowPlayingInfoCenter::setVolume(double volume) {
    if (m_player)
        m_player->setVolume(volume);
}

void NowPlayingInfoCenter::setQueueNavigation(bool canGoNext, bool canGoPrevious) {
    if (canGoNext == m_canGoNext && canGoPrevious == m_canGoPrevious)
        return;
    m_canGoNext = canGoNext;
    m_canGoPrevious = canGoPrevious;
    emit queueNavigationChanged();
}

void NowPlayingInfoCenter::setPlayModes(bool shuffle, LoopStatus loopStatus) {
    if (shuffle == m_shuffle && loopStatus == m_loopStatus)
        return;
    m_shuffle = shuffle;
    m_loopStatus = loopStatus;
    emit playModesChanged();
}

// The QPointer turns null when the player is destroyed, so this then reads as stopped.
int NowPlayingInfoCenter::playbackState() const {
    return m_player ? m_player->playbackState() : MoviePlayerController::PlaybackStateStopped;
}

double NowPlayingInfoCenter::durationSeconds() const {
    return m_player ? m_player->duration() : 0;
}

double NowPlayingInfoCenter::positionSeconds() const {
    return m_player ? m_player->currentPlaybackTime() : 0;
}

} // namespace velmor
