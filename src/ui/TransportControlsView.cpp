#include "ui/TransportControlsView.h"

#include "platform/MoviePlayerController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BufferedSlider.h"
#include "ui/Images.h"
#include "ui/TimeText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace velmor {

TransportControlsView::TransportControlsView(MoviePlayerController *player, QWidget *parent)
    : QWidget(parent), m_player(player) {
    setAccessibleName(tr("Управление воспроизведением"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    m_playPause = new QToolButton(this);
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(22, 22));
    layout->addWidget(m_playPause);
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_elapsed = new QLabel(QStringLiteral("0:00"), this);
    m_elapsed->setFont(digits);
    // The times are named by their text ("0:15"); what they are is their description.
    m_elapsed->setAccessibleDescription(tr("Прошло"));
    layout->addWidget(m_elapsed);
    m_position = new BufferedSlider(Qt::Horizontal, this);
    m_position->setRange(0, 0);
    m_position->setAccessibleName(tr("Позиция"));
    // Arrow keys and the wheel move by a few seconds, PageUp/PageDown by half a minute, Home and
    // End to either end: steps a listener can hear the difference of.
    m_position->setSingleStep(5);
    m_position->setPageStep(30);
    // However narrow the row, the handle keeps room to move.
    m_position->setMinimumWidth(60);
    layout->addWidget(m_position, 1);
    m_seekWait = new ActivityIndicatorView(ActivityIndicatorView::StyleGray, this);
    m_seekWait->setAccessibleName(tr("Ожидание загрузки"));
    m_seekWait->setToolTip(tr("Ждём, пока трек загрузится до этого места"));
    // Its place is kept while it is hidden, so the slider does not narrow under the handle.
    QSizePolicy keepPlace = m_seekWait->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_seekWait->setSizePolicy(keepPlace);
    layout->addWidget(m_seekWait);
    m_total = new QLabel(QStringLiteral("0:00"), this);
    m_total->setFont(digits);
    m_total->setAccessibleDescription(tr("Длительность"));
    layout->addWidget(m_total);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->currentPlaybackRate() > 0)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        m_elapsed->setText(playbackTimeText(value));
        describePosition();
    });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        seekTo(m_position->value());
    });
    // Keys, the wheel and a click on the groove move the slider without a drag: each such move
    // seeks at once. During a drag the seek waits for the release.
    connect(m_position, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderNoAction || m_position->isSliderDown())
            return;
        // The position the action moved to; the value follows once this returns.
        const int seconds = m_position->sliderPosition();
        seekTo(seconds);
        describePosition(seconds);
    });
    if (m_player) {
        connect(m_player, &MoviePlayerController::stateChanged, this, [this] { showState(); });
        connect(m_player, &MoviePlayerController::playbackStateDidChange, this,
                [this] { showState(); });
        connect(m_player, &MoviePlayerController::positionChanged, this,
                &TransportControlsView::showPosition);
        connect(m_player, &MoviePlayerController::durationChanged, this,
                &TransportControlsView::showDuration);
        connect(m_player, &MoviePlayerController::playableDurationChanged, this,
                [this] { showArrived(); });
        connect(m_player, &MoviePlayerController::seeked, this, [this](double seconds) {
            endSeekWait();
            showPosition(seconds);
        });
        connect(m_player, &MoviePlayerController::playbackDidFinish, this,
                [this] { endSeekWait(); });
        showDuration(m_player->duration());
        showPosition(m_player->currentPlaybackTime());
    }
    showState();
}

QString TransportControlsView::elapsedText() const {
    return m_elapsed->text();
}
QString TransportControlsView::totalText() const {
    return m_total->text();
}

void TransportControlsView::showState() {
    const bool playing = m_player && m_player->currentPlaybackRate() > 0;
    m_playPause->setIcon(
        playing ? Images::themed(QStringLiteral("media-playback-pause"), QStringLiteral("pause"))
                : Images::themed(QStringLiteral("media-playback-start"), QStringLiteral("play")));
    const QString name = playing ? tr("Пауза") : tr("Играть");
    m_playPause->setAccessibleName(name);
    m_playPause->setToolTip(name);
    // With nothing loaded, times go back to 0:00. Ending the wait first lets showPosition(0)
    // through even if a seek was pending.
    if (m_player && m_player->state() == MoviePlayerController::State::Idle) {
        endSeekWait();
        showDuration(0);
        showPosition(0);
    }
}

void TransportControlsView::seekTo(int seconds) {
    // Done before the checks below, so that after a declined seek a report of the same second as
    // before still restores the slider.
    m_shownSecond = -1; // whatever lands next is shown
    // Only an open item seeks (and says when it is there).
    if (!m_player || m_player->duration() <= 0 ||
        m_player->state() == MoviePlayerController::State::Stopped)
        return;
    // From here showPosition() ignores reports until endSeekWait(). In a track of 200 seconds with
    // 60 arrived, a seek to 90 starts the spinner and one to 45 does not.
    m_seekTarget = seconds;
    m_elapsed->setText(playbackTimeText(seconds));
    // Past what has arrived the engine waits for the download: the spinner says so.
    if (seconds > m_position->bufferedValue() &&
        m_position->bufferedValue() < m_position->maximum())
        m_seekWait->startAnimating();
    // Comes last: should the player emit seeked within this call, endSeekWait() finds the target
    // and spinner already set and clears both.
    m_player->setCurrentPlaybackTime(seconds);
}

void TransportControlsView::endSeekWait() {
    m_seekTarget.reset();
    m_seekWait->stopAnimating();
    // Forgetting the second forces the next position to be drawn. If 30 was shown, the handle was
    // let go at 90 and playback is still at 30, an equal second would otherwise leave the handle
    // at 90.
    m_shownSecond = -1;
}

void TransportControlsView::showArrived() {
    const double arrived = m_player ? m_player->playableDuration() : 0;
    const int before = m_position->bufferedValue();
    // Whole seconds are kept, and an endless or undefined amount counts as nothing arrived. Growth
    // from 12.2 to 12.9 leaves the value at 12, so the description is not rewritten for it.
    m_position->setBufferedValue(std::isfinite(arrived) ? int(arrived) : 0);
    if (m_position->bufferedValue() == before)
        return;
    describePosition();
}

void TransportControlsView::showPosition(double seconds) {
    // The engine reports the position many times a second; the view changes once a second.
    const int shown = std::isfinite(seconds) ? int(seconds) : 0;
    // Until a seek lands the engine still reports where it was: the slider stays at the target.
    if (m_dragging || m_seekTarget || shown == m_shownSecond)
        return;
    // After 61.2 a report of 61.8 is stopped above, while 62.0 passes. Only equality is tested, so
    // a jump backwards passes too.
    m_shownSecond = shown;
    m_position->setValue(int(seconds));
    m_elapsed->setText(playbackTimeText(seconds));
    describePosition();
}

// The slider's value as a listener hears it: a time, not a number of seconds.
void TransportControlsView::describePosition() {
    describePosition(m_position->value());
}

void TransportControlsView::describePosition(int seconds) {
    QString text =
        tr("%1 из %2").arg(playbackTimeText(seconds), playbackTimeText(m_position->maximum()));
    if (m_position->bufferedValue() < m_position->maximum())
        text += tr(", загружено %1").arg(playbackTimeText(m_position->bufferedValue()));
    m_position->setAccessibleDescription(text);
}

void TransportControlsView::showDuration(double seconds) {
    // The range is set before showArrived(), whose description compares the arrived amount with
    // the maximum.
    m_position->setRange(0, std::max(0, int(seconds)));
    m_total->setText(playbackTimeText(seconds));
    showArrived();
    // Needed although showArrived() may describe the position itself: it returns early when the
    // arrived amount is unchanged, and the total in the text is new.
    describePosition();
}

} // namespace velmor
