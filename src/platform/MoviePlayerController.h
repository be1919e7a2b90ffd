// MoviePlayerController: the audio player under the playback controller. It plays one content
// address (https or a file URL) at a time through a PlayerBackend: the mpv engine module by
// default, a scripted one in tests.
//
// States and what moves between them:
//
//   idle       nothing loaded: at creation, and after setContentUrl() replaced the content.
//   preparing  prepareToPlay() or play() handed the content to the engine; it is opening it.
//              play() during preparing makes the audio start as soon as it is open; from then
//              the rate is 1 while the playback state stays 0 until the audio sounds.
//   playing    the content is open and sounds (playback state 1, rate 1).
//   paused     pause() while preparing or playing; play() resumes (rate 0).
//   ended      the content's playback is over: played to its end, failed, or the engine quit.
//   stopped    stop() while preparing, playing or paused (rate 0).
//
//   Every move from preparing, playing or paused to ended or stopped posts playbackDidFinish
//   exactly once, on the main thread: reason 0 at the end or after stop(), 1 when the content
//   could not be played, 2 when the engine quit under it. Content replaced by setContentUrl()
//   posts nothing: the engine reports the replaced entry's end as a stop, so every engine event
//   is matched to the entry it belongs to and those of replaced entries are dropped (otherwise
//   the queue above would move on twice and skip a track). play() in ended or stopped plays the
//   content again from its start.
//
// Gapless: setNextContentUrl() hands the engine the content to follow the current one. The
// engine opens it ahead and, at the current content's end, plays on into it without a gap; the
// finish of the current content is posted as always, and playNextContent() then makes the next
// content current (it is already sounding, so nothing is loaded again). playNextContent() before
// the end skips to it (no finish for the content left, as with setContentUrl()). Next content
// that nobody takes by the time the finish notification returns is stopped. New content, stop()
// and an engine that queues nothing drop it.
//
// Seeking works while playing and paused (not while preparing: there is no place to go to yet);
// seeked() follows once the engine is at the new place. A seek to or past the end ends a playing
// content; a paused one stays paused, a second before its end. The volume belongs to the player,
// not to the content: it holds across items, and keepVolumeIn() keeps it in the settings store.
//
// Threads: main thread only. The engine's wake-up only queues a call here, which drains its
// events.
#pragma once

#include "platform/PlayerBackend.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmor {

class UserDefaults;
class VolumeKeeper;

class MoviePlayerController : public QObject {
    Q_OBJECT

  public:
    enum class State { Idle, Preparing, Playing, Paused, Ended, Stopped };
    // The values the playback controller compares against.
    enum PlaybackState {
        PlaybackStateStopped = 0,
        PlaybackStatePlaying = 1,
        PlaybackStatePaused = 2
    };
    enum FinishReason {
        FinishReasonPlaybackEnded = 0,
        FinishReasonPlaybackError = 1,
        FinishReasonUserExited = 2
    };
    enum ControlStyle {
        ControlStyleNone = 0,
        ControlStyleEmbedded = 1,
        ControlStyleFullscreen = 2,
        ControlStyleDefault = 3
    };
    enum ScalingMode {
        ScalingModeNone = 0,
        ScalingModeAspectFit = 1,
        ScalingModeAspectFill = 2,
        ScalingModeFill = 3
    };

    // The same events as the signals below, posted to NotificationCenter::defaultCenter() with
    // the player as the object, for observers that listen by name. The finish carries its
    // reason (an int) under PlaybackDidFinishReasonKey.
    static inline const QString PlaybackDidFinishNotification =
        QStringLiteral("MoviePlayerPlaybackDidFinishNotification");
    static inline const QString PlaybackDidFinishReasonKey =
        QStringLiteral("MoviePlayerPlaybackDidFinishReasonUserInfoKey");
    static inline const QString WillEnterFullscreenNotification =
        QStringLiteral("MoviePlayerWillEnterFullscreenNotification");
    static inline const QString DidEnterFullscreenNotification =
        QStringLiteral("MoviePlayerDidEnterFullscreenNotification");
    static inline const QString WillExitFullscreenNotification =
        QStringLiteral("MoviePlayerWillExitFullscreenNotification");
    static inline const QString DidExitFullscreenNotification =
        QStringLiteral("MoviePlayerDidExitFullscreenNotification");

    // Makes the engine at first use; null with *error set when it cannot.
    using BackendFactory = std::function<std::unique_ptr<PlayerBackend>(QString *error)>;

    // A player over the mpv engine module, with the process's audio output and CA file.
    explicit MoviePlayerController(QObject *parent = nullptr);
    explicit MoviePlayerController(BackendFactory factory, QObject *parent = nullptr);
    ~MoviePlayerController() override;

    // The engine's audio output driver for players made after the call; "null" plays silently.
    // Defaults to $VELMOR_AUDIO_OUTPUT, else "auto". The application sets it from its settings.
    static void setDefaultAudioOutput(const QString &audioOutput);
    static QString defaultAudioOutput();
    // What the mpv engine is started with: the audio output above, the configured CA file and
    // the audio session's stream name.
    static PlayerBackend::Options defaultBackendOptions();

    // Setting new content drops the current entry without a finish notification.
    void setContentUrl(const QUrl &url);
    QUrl contentUrl() const { return m_contentUrl; }
    void prepareToPlay();
    void play();
    // The content to follow the current one without a gap (see the top); an empty address drops
    // it. Ignored while nothing is loaded.
    void setNextContentUrl(const QUrl &url);
    QUrl nextContentUrl() const { return m_nextEntryId ? m_nextContentUrl : QUrl(); }
    // Makes the next content current and plays it; false (and nothing changes) without one.
    bool playNextContent();
    void pause();
    void stop();

    State state() const { return m_state; }
    int playbackState() const;          // PlaybackState
    double currentPlaybackRate() const; // 1 while playing or about to play, 0 otherwise
    double duration() const;            // seconds; 0 until known
    double playableDuration() const;    // seconds of the content read so far
    double currentPlaybackTime() const; // seconds from the start; 0 when nothing is open
    // Seeks the open content, playing or paused; seeked() follows when the engine is there.
    // Does nothing while nothing is open. Paused, it goes no further than kPausedSeekEndMargin
    // before the end.
    void setCurrentPlaybackTime(double seconds);
    static constexpr double kPausedSeekEndMargin = 1.0;
    // Seconds of the current content passed over by seeking forward since it was loaded: the
    // span from where it was to where it went, each time. Seeking back adds nothing.
    double skippedSeconds() const { return m_skippedSeconds; }

    // 0.0 silent to 1.0 full; values outside are clamped. Starts at 1.0 and holds across items.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    // Takes the volume from the store's "volume" (a number 0.0 to 1.0; anything else is logged
    // and left at the current volume) and from then on writes each change there, at most once a
    // second, and the last one at the application's quit or when the player goes away. The
    // store must outlive the player. Call once, at launch.
    void keepVolumeIn(UserDefaults &defaults);

    // Kept for the controller; the sound server has one stream per player, which always carries
    // the audio session's properties, so the flag changes nothing here.
    bool useApplicationAudioSession() const { return m_useApplicationAudioSession; }
    void setUseApplicationAudioSession(bool use) { m_useApplicationAudioSession = use; }
    int controlStyle() const { return m_controlStyle; }
    void setControlStyle(int style);
    int scalingMode() const { return m_scalingMode; }
    void setScalingMode(int mode);

    // Full screen of the player's view: the view follows fullscreenChanged, between the will and
    // did signals.
    bool isFullscreen() const { return m_fullscreen; }
    void setFullscreen(bool fullscreen);

    // The last entry ended because the sound output could not be opened (it then finishes as a
    // playback error, reason 1); cleared when an entry opens.
    bool hasAudioOutputFailed() const { return m_audioOutputFailed; }

  signals:
    // Right before the playback error finish of an entry that found no sound output.
    void audioOutputFailed();
    void playbackDidFinish(int reason);
    void playbackStateDidChange(int playbackState);
    void stateChanged(velmor::MoviePlayerController::State state);
    void durationChanged(double seconds);
    void positionChanged(double seconds);
    // How much of the content has arrived changed; playableDuration() has the new value.
    void playableDurationChanged(double seconds);
    // A seek asked for with setCurrentPlaybackTime() has landed; seconds is where it is now.
    void seeked(double seconds);
    void volumeChanged(double volume);
    void controlStyleChanged(int style);
    void scalingModeChanged(int mode);
    void willEnterFullscreen();
    void didEnterFullscreen();
    void willExitFullscreen();
    void didExitFullscreen();
    void fullscreenChanged(bool fullscreen);

  private:
    bool ensureBackend(QString *error);
    void load(bool startPaused);
    void failCurrentEntry(const QString &why);
    void drainBackendEvents();
    void handleEvent(const PlayerBackend::Event &event);
    void setState(State state);
    bool hasEntry() const { return m_entryId.has_value(); }
    bool handleNextEntryEvent(const PlayerBackend::Event &event);
    void forgetNextEntry();

    BackendFactory m_factory;
    std::unique_ptr<PlayerBackend> m_backend;
    std::atomic<bool> m_drainQueued{
        false}; // set by the engine's threads, cleared on the main thread

    QUrl m_contentUrl;
    State m_state = State::Idle;
    std::optional<int64_t>
        m_entryId; // the engine entry whose end is reported; none when idle, ended or stopped
    int64_t m_nextFailedEntryId = -1; // entries that never reached the engine get ids below 0
    bool m_entryLoaded = false;       // the entry is open (its duration is known)
    bool m_audioOutputFailed = false;
    bool m_playRequested = false; // play() since the last pause(), stop() or new content
    // The entry queued behind the current one: whether the engine has moved on to it by itself
    // (the current one ended) and whether it is open.
    QUrl m_nextContentUrl;
    std::optional<int64_t> m_nextEntryId;
    bool m_nextEntryRunning = false;
    bool m_nextEntryLoaded = false;
    double m_lastPosition = 0;
    bool m_seekPending = false; // a seek was asked of the engine and has not landed yet
    double m_skippedSeconds = 0;
    double m_volume = 1.0;
    std::unique_ptr<VolumeKeeper> m_volumeKeeper;

    bool m_useApplicationAudioSession = true;
    int m_controlStyle = ControlStyleEmbedded;
    int m_scalingMode = ScalingModeAspectFit;
    bool m_fullscreen = false;
};

} // namespace velmor
