#include "ui/TransportControlsView.h"

#include "platform/MoviePlayerController.h"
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
    m_elapsed->setAccessibleName(tr("Прошло"));
    layout->addWidget(m_elapsed);
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setRange(0, 0);
    m_position->setAccessibleName(tr("Позиция"));
    layout->addWidget(m_position, 1);
    m_total = new QLabel(QStringLiteral("0:00"), this);
    m_total->setFont(digits);
    m_total->setAccessibleName(tr("Длительность"));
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
    connect(m_position, &QSlider::sliderMoved, this,
            [this](int value) { m_elapsed->setText(playbackTimeText(value)); });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        m_shownSecond = -1; // whatever lands next is shown
        if (m_player)
            m_player->setCurrentPlaybackTime(m_position->value());
    });
    if (m_player) {
        connect(m_player, &MoviePlayerController::stateChanged, this, [this] { showState(); });
        connect(m_player, &MoviePlayerController::playbackStateDidChange, this,
                [this] { showState(); });
        connect(m_player, &MoviePlayerController::positionChanged, this,
                &TransportControlsView::showPosition);
        connect(m_player, &MoviePlayerController::durationChanged, this,
                &TransportControlsView::showDuration);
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
    if (m_player && m_player->state() == MoviePlayerController::State::Idle) {
        m_shownSecond = -1;
        showDuration(0);
        showPosition(0);
    }
}

void TransportControlsView::showPosition(double seconds) {
    // The engine reports the position many times a second; the view changes once a second.
    const int shown = std::isfinite(seconds) ? int(seconds) : 0;
    if (m_dragging || shown == m_shownSecond)
        return;
    m_shownSecond = shown;
    m_position->setValue(int(seconds));
    m_elapsed->setText(playbackTimeText(seconds));
}

void TransportControlsView::showDuration(double seconds) {
    m_position->setRange(0, std::max(0, int(seconds)));
    m_total->setText(playbackTimeText(seconds));
}

} // namespace velmor
