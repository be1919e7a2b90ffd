#include "platform/MoviePlayerController.h"

#include "platform/AudioSession.h"
#include "platform/Log.h"
#include "platform/MpvModule.h"
#include "platform/NotificationCenter.h"
#include "platform/OrderedCall.h"
#include "platform/VolumeKeeper.h"

#include <cVelmorSettings.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmor {

namespace {

std::mutex g_audioOutputMutex; // guards g_audioOutput
QString g_audioOutput;

// NoAudioOutput falls under the default and so counts as an error. Redirect does not get this far,
// because handleEvent() handles it before any finish is posted.
int finishReasonFor(PlayerBackend::EndReason reason) {
    switch (reason) {
    case PlayerBackend::EndReason::Ended:
    case PlayerBackend::EndReason::Stopped:
        return MoviePlayerController::FinishReasonPlaybackEnded;
    case PlayerBackend::EndReason::Quit:
        return MoviePlayerController::FinishReasonUserExited;
    default:
        return MoviePlayerController::FinishReasonPlaybackError;
    }
}

} // namespace

// The factory runs in ensureBackend(), not here, so constructing a player starts no engine.
MoviePlayerController::MoviePlayerController(QObject *parent)
    : MoviePlayerController(
          [](QString *error) {
              return MpvModule::shared().createBackend(defaultBackendOptions(), error);
          },
          parent) {}

MoviePlayerController::MoviePlayerController(BackendFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)) {}

// The backend goes first: once it is gone no wake-up can reach this object. The keeper writes
// a volume change still waiting.
MoviePlayerController::~MoviePlayerController() {
    m_backend.reset();
    m_volumeKeeper.reset();
}

// An empty name undoes an earlier setting: defaultAudioOutput() then falls back to the environment
// variable.
void MoviePlayerController::setDefaultAudioOutput(const QString &audioOutput) {
    std::lock_guard lock(g_audioOutputMutex);
    g_audioOutput = audioOutput;
}

QString MoviePlayerController::defaultAudioOutput() {
    std::lock_guard lock(g_audioOutputMutex);
    if (!g_audioOutput.isEmpty())
        return g_audioOutput;
    QString fromEnvironment = qEnvironmentVariable("VELMOR_AUDIO_OUTPUT");
    return fromEnvironment.isEmpty() ? QStringLiteral("auto") : fromEnvironment;
}

// Read when the engine is made, so a later setDefaultAudioOutput() does not reach an engine that
// already runs.
PlayerBackend::Options MoviePlayerController::defaultBackendOptions() {
    PlayerBackend::Options options;
    options.audioOutput = defaultAudioOutput().toStdString();
    options.caFile = c_velmor_get_setting(C_VELMOR_CA_FILE);
    options.clientName = AudioSession::sharedInstance().applicationName().toStdString();
    return options;
}

// The engine is made once and serves all later contents. After a failure m_backend stays null, so
// the next load tries again.
bool MoviePlayerController::ensureBackend(QString *error) {
    if (m_backend)
        return true;
    m_backend = m_factory(error);
    if (!m_backend)
        return false;
    // setVolume() before this point could only store the number, so the new engine is given it
    // here; without this a volume of 0.4 set before the first play would not reach it.
    m_backend->setVolume(m_volume);
    // The exchange folds a burst of wake-ups into one queued drain: the first finds false and
    // queues, the others find true and do nothing until the drain clears the flag.
    m_backend->setWakeup([this] {
        // On one of the engine's threads: only queue the drain, never touch the engine here.
        if (!m_drainQueued.exchange(true))
            QMetaObject::invokeMethod(this, OrderedCall([this] { drainBackendEvents(); }),
                                      Qt::QueuedConnection);
    });
    return true;
}

// Leaves the player idle with the new address only stored; opening it takes prepareToPlay() or
// play().
void MoviePlayerController::setContentUrl(const QUrl &url) {
    m_contentUrl = url;
    if (m_nextEntryId && !hasEntry() && m_backend)
        m_backend->stop(); // an entry the engine moved on to that nobody took
    forgetNextEntry();
    if (hasEntry()) {
        // Forget the entry first, so that its end, which the engine reports as a stop, is
        // dropped.
        m_entryId.reset();
        if (m_backend)
            m_backend->stop();
    }
    m_entryLoaded = false;
    m_playRequested = false;
    m_lastPosition = 0;
    m_seekPending = false;
    m_skippedSeconds = 0;
    setState(State::Idle);
}

// Opens the content paused. With an entry already current and not stopped this does nothing, so
// calling it again does not restart the content; an ended one has no entry left and is loaded
// anew.
void MoviePlayerController::prepareToPlay() {
    if (hasEntry() && m_state != State::Stopped)
        return;
    load(true);
}

void MoviePlayerController::play() {
    // Set before load(), which leaves it alone: the Loaded event reads it later to choose between
    // playing and paused.
    m_playRequested = true;
    if (!hasEntry() || m_state == State::Stopped) {
        load(false);
        return;
    }
    if (*m_entryId < 0)
        return; // its failure is on the way
    m_backend->setPaused(false);
    if (m_entryLoaded)
        setState(State::Playing);
    else
        emit playbackStateDidChange(playbackState()); // the rate changed
}

void MoviePlayerController::pause() {
    if (!hasEntry() || m_state == State::Stopped)
        return;
    m_playRequested = false;
    if (*m_entryId < 0)
        return;
    m_backend->setPaused(true);
    setState(State::Paused);
}

// Keeps m_entryId on purpose: the end the engine reports for this entry must still match in
// handleEvent(), since that is where the finish is posted.
void MoviePlayerController::stop() {
    if (!hasEntry() || m_state == State::Stopped)
        return;
    m_playRequested = false;
    forgetNextEntry(); // the engine's stop drops it too
    // A content that never reached the engine has its failure queued already.
    if (*m_entryId >= 0)
        m_backend->stop();
    setState(State::Stopped);
}

// Needs a current entry that the engine really has: one with an id below 0 has failed already, and
// there is nothing for the next content to follow.
void MoviePlayerController::setNextContentUrl(const QUrl &url) {
    if (!hasEntry() || *m_entryId < 0 || !m_backend || m_state == State::Stopped)
        return;
    if (url.isEmpty()) {
        if (m_nextEntryId)
            m_backend->clearQueued();
        forgetNextEntry();
        return;
    }
    // Asking again for the same content keeps the entry that is queued, along with whatever the
    // engine has opened of it.
    if (m_nextEntryId && url == m_nextContentUrl)
        return;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("file")) {
        qCWarning(lcVelmor, "next content not queued: refused address scheme \"%s\"",
                  qPrintable(scheme));
        return;
    }
    forgetNextEntry();
    // A local file goes to the engine as a plain path, so a%20b.mp3 becomes "a b.mp3"; an https
    // address goes percent-encoded.
    const std::string address = url.isLocalFile() ? url.toLocalFile().toStdString()
                                                  : url.toString(QUrl::FullyEncoded).toStdString();
    std::string why;
    std::optional<int64_t> entry = m_backend->queueNext(address, &why);
    if (!entry) {
        qCDebug(lcVelmor, "next content not queued: %s", why.c_str());
        return;
    }
    // Recorded only once the engine has accepted the entry, so a refusal leaves no next content
    // and playNextContent() returns false.
    m_nextContentUrl = url;
    m_nextEntryId = entry;
}

// Serves both a skip before the end and the take-over after it. If the engine has already moved
// on, only the bookkeeping changes; otherwise playQueued() makes it jump.
bool MoviePlayerController::playNextContent() {
    if (!m_nextEntryId || !m_backend)
        return false;
    // Copied first because forgetNextEntry() below clears both flags.
    const bool engineMovedOn = m_nextEntryRunning;
    const bool loaded = m_nextEntryLoaded;
    m_contentUrl = m_nextContentUrl;
    m_entryId = m_nextEntryId; // from here the left entry's end is a replaced entry's: dropped
    forgetNextEntry();
    m_entryLoaded = loaded;
    m_playRequested = true;
    m_lastPosition = 0;
    m_seekPending = false;
    m_skippedSeconds = 0;
    if (!engineMovedOn)
        m_backend->playQueued();
    // A skip made while paused is meant to sound too, so the pause is lifted.
    m_backend->setPaused(false);
    // An entry that is not open yet waits in Preparing; its Loaded event now arrives as the
    // current entry's and, with m_playRequested set, starts it.
    setState(loaded ? State::Playing : State::Preparing);
    return true;
}

void MoviePlayerController::forgetNextEntry() {
    m_nextEntryId.reset();
    m_nextContentUrl.clear();
    m_nextEntryRunning = false;
    m_nextEntryLoaded = false;
}

// Events of the queued entry before it is current: what they say is kept for when it is taken.
bool MoviePlayerController::handleNextEntryEvent(const PlayerBackend::Event &event) {
    if (!m_nextEntryId || event.entryId != *m_nextEntryId)
        return false;
    using Kind = PlayerBackend::Event::Kind;
    switch (event.kind) {
    case Kind::Started:
        m_nextEntryRunning = true;
        break;
    case Kind::Loaded:
        m_nextEntryLoaded = true;
        break;
    case Kind::Ended:
        // It failed or went before anyone took it: taking it would play nothing, so the owner
        // loads that content itself (and hears of its failure then).
        forgetNextEntry();
        break;
    default:
        break;
    }
    return true;
}

// The old id goes first, so late events of the previous entry match nothing. With no address it
// returns without changing the state.
void MoviePlayerController::load(bool startPaused) {
    forgetNextEntry(); // the engine's load replaces its whole queue
    m_entryId.reset();
    m_entryLoaded = false;
    m_lastPosition = 0;
    m_seekPending = false;
    m_skippedSeconds = 0;
    if (m_contentUrl.isEmpty())
        return;
    // Entered before the checks below, so that refused content also goes from preparing to ended
    // and gets its finish.
    setState(State::Preparing);

    const QString scheme = m_contentUrl.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("file")) {
        failCurrentEntry(QStringLiteral("refused content address scheme \"%1\"").arg(scheme));
        return;
    }
    QString error;
    if (!ensureBackend(&error)) {
        failCurrentEntry(error);
        return;
    }
    const std::string url = m_contentUrl.isLocalFile()
                                ? m_contentUrl.toLocalFile().toStdString()
                                : m_contentUrl.toString(QUrl::FullyEncoded).toStdString();
    std::string why;
    std::optional<int64_t> entry = m_backend->load(url, startPaused, &why);
    if (!entry) {
        failCurrentEntry(QString::fromStdString(why));
        return;
    }
    m_entryId = entry;
}

// The finish of content that never reached the engine is still posted after the caller
// returns, as a real end would be, and is dropped like one if new content replaces it first.
void MoviePlayerController::failCurrentEntry(const QString &why) {
    // Counts down -1, -2 and so on, a fresh id for each failure. If content that failed as -1 is
    // replaced by content that fails as -2, the queued event for -1 no longer matches and is
    // dropped.
    const int64_t id = m_nextFailedEntryId--;
    m_entryId = id;
    PlayerBackend::Event failure;
    failure.kind = PlayerBackend::Event::Kind::Ended;
    failure.entryId = id;
    failure.reason = PlayerBackend::EndReason::Error;
    failure.errorText = why.toStdString();
    QMetaObject::invokeMethod(
        this, [this, failure] { handleEvent(failure); }, Qt::QueuedConnection);
}

void MoviePlayerController::drainBackendEvents() {
    m_drainQueued = false; // first: a wake-up during the drain queues another one
    if (!m_backend)
        return;
    // A handler may load new content; later events of the old entry are then dropped by id.
    for (const PlayerBackend::Event &event : m_backend->drainEvents())
        handleEvent(event);
}

// The queued entry is looked at first, because its events must not touch the current entry's
// state. Past both checks the event belongs to the current entry.
void MoviePlayerController::handleEvent(const PlayerBackend::Event &event) {
    if (handleNextEntryEvent(event))
        return;
    if (!hasEntry() || event.entryId != *m_entryId)
        return; // a replaced entry
    using Kind = PlayerBackend::Event::Kind;
    switch (event.kind) {
    case Kind::Started:
        break;
    case Kind::PlaybackRestart:
        // The engine restarts after opening too; only a restart that a seek asked for is one.
        if (m_seekPending) {
            // Cleared before the signal, so a listener that seeks again from seeked() has its own
            // request kept.
            m_seekPending = false;
            emit seeked(currentPlaybackTime());
        }
        break;
    case Kind::Loaded:
        // Must come before the signals below: duration() returns 0 while this is false, and
        // durationChanged would carry that 0.
        m_entryLoaded = true;
        m_audioOutputFailed = false;
        // After play() this gives Playing; after prepareToPlay() alone it gives Paused.
        if (m_state == State::Preparing)
            setState(m_playRequested ? State::Playing : State::Paused);
        emit durationChanged(duration());
        break;
    case Kind::PropertyChanged:
        if (event.property == PlayerBackend::Property::Position && event.value) {
            // currentPlaybackTime() falls back on this when the engine has no position to give.
            m_lastPosition = *event.value;
            emit positionChanged(*event.value);
        } else if (event.property == PlayerBackend::Property::Duration && event.value) {
            emit durationChanged(*event.value);
        } else if (event.property == PlayerBackend::Property::CachedUntil ||
                   event.property == PlayerBackend::Property::CachedToEnd) {
            // Either property alters the result, so the signal carries the computed span, limited
            // to the duration, and not the event's raw value.
            emit playableDurationChanged(playableDuration());
        }
        break;
    case Kind::Ended:
        // No finish and no state change here: the new id simply takes over, and its own end is the
        // one reported.
        if (event.reason == PlayerBackend::EndReason::Redirect) {
            // A playlist address: its first entry plays in its place and ends for it.
            m_entryId = event.redirectEntryId;
            break;
        }
        // The entry is cleared before anything is announced, so a listener may load new content or
        // call playNextContent() from the finish without having its new entry wiped here.
        m_entryId.reset();
        m_entryLoaded = false;
        m_playRequested = false;
        m_seekPending = false;
        // At its end the engine plays on into the queued entry by itself; after an error or a
        // quit it does not.
        if (m_nextEntryId && event.reason == PlayerBackend::EndReason::Ended)
            m_nextEntryRunning = true;
        else
            forgetNextEntry();
        if (event.reason == PlayerBackend::EndReason::Error)
            qCWarning(lcVelmor, "playback of %s failed: %s",
                      qPrintable(m_contentUrl.toDisplayString()), event.errorText.c_str());
        // Set before the signals, so hasAudioOutputFailed() already answers correctly in their
        // listeners.
        m_audioOutputFailed = event.reason == PlayerBackend::EndReason::NoAudioOutput;
        if (m_audioOutputFailed) {
            qCWarning(lcVelmor, "no sound output for %s: %s",
                      qPrintable(m_contentUrl.toDisplayString()), event.errorText.c_str());
            emit audioOutputFailed();
        }
        // After stop() the state stays Stopped; only the finish is still owed.
        if (m_state != State::Stopped)
            setState(State::Ended);
        {
            const int reason = finishReasonFor(event.reason);
            emit playbackDidFinish(reason);
            NotificationCenter::defaultCenter().post(PlaybackDidFinishNotification, this,
                                                     {{PlaybackDidFinishReasonKey, reason}});
        }
        // A listener that called playNextContent() or loaded other content has cleared
        // m_nextEntryId by now, so this holds only when the finish went unanswered.
        if (m_nextEntryId && !hasEntry()) {
            // Nobody took what the engine moved on to: it must not play on unasked.
            forgetNextEntry();
            m_backend->stop();
        }
        break;
    }
}

// stateChanged follows every real change, playbackStateDidChange only one that shows in the
// playback state or the rate. Idle to Preparing through play() keeps state 0 but lifts the rate
// from 0 to 1, so both are sent; through prepareToPlay() both numbers stay 0 and only stateChanged
// is.
void MoviePlayerController::setState(State state) {
    if (state == m_state)
        return;
    const int before = playbackState();
    const double rateBefore = currentPlaybackRate();
    m_state = state;
    emit stateChanged(state);
    if (playbackState() != before || currentPlaybackRate() != rateBefore)
        emit playbackStateDidChange(playbackState());
}

int MoviePlayerController::playbackState() const {
    switch (m_state) {
    case State::Playing:
        return PlaybackStatePlaying;
    case State::Paused:
        return PlaybackStatePaused;
    default:
        return PlaybackStateStopped;
    }
}

double MoviePlayerController::currentPlaybackRate() const {
    if (m_state == State::Playing)
        return 1.0;
    return m_state == State::Preparing && m_playRequested ? 1.0 : 0.0;
}

double MoviePlayerController::duration() const {
    if (!m_backend || !m_entryLoaded)
        return 0;
    // An unknown length counts as 0, and a negative one is raised to 0.
    return std::max(0.0, m_backend->property(PlayerBackend::Property::Duration).value_or(0));
}

// With a duration of 180, 95 cached gives 95 and 200 gives 180. While the duration is unknown (0)
// there is no upper limit, and the cached value stands by itself.
double MoviePlayerController::playableDuration() const {
    if (!m_backend || !m_entryLoaded)
        return 0;
    const double total = duration();
    if (m_backend->property(PlayerBackend::Property::CachedToEnd).value_or(0) != 0)
        return total;
    const double cached = m_backend->property(PlayerBackend::Property::CachedUntil).value_or(0);
    return total > 0 ? std::clamp(cached, 0.0, total) : std::max(0.0, cached);
}

double MoviePlayerController::currentPlaybackTime() const {
    if (!m_backend || !m_entryLoaded)
        return 0;
    return std::max(
        0.0, m_backend->property(PlayerBackend::Property::Position).value_or(m_lastPosition));
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!m_backend || !m_entryLoaded || m_state == State::Stopped || !std::isfinite(seconds))
        return;
    double target = std::max(0.0, seconds);
    const double total = duration();
    // Paused, the content stays paused where it is: a seek to or past its end lands just before
    // it (the end would move the queue on and start the next item). Playing, the end is an end.
    if (m_state == State::Paused && total > 0)
        target = std::min(target, std::max(0.0, total - kPausedSeekEndMargin));
    const double from = currentPlaybackTime();
    const double landing = total > 0 ? std::min(target, total) : target;
    if (landing > from)
        m_skippedSeconds += landing - from;
    m_seekPending = true;
    m_backend->seek(target);
}

void MoviePlayerController::setVolume(double volume) {
    // NaN is unequal to everything, so it would pass the comparison below and be stored and
    // announced as a change.
    if (!std::isfinite(volume))
        return;
    // Clamped before comparing: 1.7 at full volume becomes 1.0, equals the current value and sends
    // no signal.
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_backend)
        m_backend->setVolume(volume);
    emit volumeChanged(volume);
}

// The first store given stays; a later call, even with another store, changes nothing.
void MoviePlayerController::keepVolumeIn(UserDefaults &defaults) {
    if (!m_volumeKeeper)
        m_volumeKeeper = std::make_unique<VolumeKeeper>(*this, defaults);
}

// Only stored and announced, like the scaling mode below; neither reaches the engine.
void MoviePlayerController::setControlStyle(int style) {
    if (style == m_controlStyle)
        return;
    m_controlStyle = style;
    emit controlStyleChanged(style);
}

void MoviePlayerController::setScalingMode(int mode) {
    if (mode == m_scalingMode)
        return;
    m_scalingMode = mode;
    emit scalingModeChanged(mode);
}

// Listeners rely on the order: during the "will" steps isFullscreen() still gives the old value,
// and from fullscreenChanged on it gives the new one. In both the "will" and "did" steps the
// signal goes before the notification.
void MoviePlayerController::setFullscreen(bool fullscreen) {
    if (fullscreen == m_fullscreen)
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (fullscreen) {
        emit willEnterFullscreen();
        center.post(WillEnterFullscreenNotification, this);
    } else {
        emit willExitFullscreen();
        center.post(WillExitFullscreenNotification, this);
    }
    m_fullscreen = fullscreen;
    emit fullscreenChanged(fullscreen);
    if (fullscreen) {
        emit didEnterFullscreen();
        center.post(DidEnterFullscreenNotification, this);
    } else {
        emit didExitFullscreen();
        center.post(DidExitFullscreenNotification, this);
    }
}

} // namespace velmor
