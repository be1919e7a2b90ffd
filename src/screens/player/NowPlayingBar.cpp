/*
 * Builds a row of widgets and then redraws it from the player's current state. Player signals lead
 * mostly to showItem() and showPlayModes(), which reread the player instead of keeping a copy,
 * while clicks and slider moves go the other way, as calls on the player. showItem() is the main
 * path: it picks the item, writes the texts, then refreshes the cover and the skip buttons. The
 * item it picked stays in m_shown, so that a cover arriving later can be drawn without going
 * through the texts again.
 */
#include "screens/player/NowPlayingBar.h"
#include "ui/PlainText.h"

#include "model/Item.h"
#include "platform/NowPlayingInfoCenter.h"
#include "playback/PlayerController.h"
#include "ui/ElidingLabel.h"
#include "ui/Images.h"
#include "ui/TransportControlsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmor {

namespace {
constexpr int kCoverSide = 44;

QPixmap roundedCover(const QImage &image, qreal devicePixelRatio) {
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 88 x 88 pixels while the drawing below still works in a 44 x 44 square.
    QPixmap pixmap(QSize(kCoverSide, kCoverSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap starts with undefined content, and the clip keeps the corners from being
    // painted, so they must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, kCoverSide, kCoverSide), 6, 6);
    painter.setClipPath(rounded);
    painter.drawImage(QRectF(0, 0, kCoverSide, kCoverSide), image);
    return pixmap;
}

QToolButton *transportButton(const QString &themeIcon, const QString &fallback, const QString &name,
                             QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setIcon(Images::themed(themeIcon, fallback));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    // The button has an icon and no text, so this name is what a screen reader can say for it.
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}
} // namespace

NowPlayingBar::NowPlayingBar(PlayerController *player, std::function<void()> openPlayer,
                             QWidget *parent)
    : QWidget(parent), m_player(player), m_openPlayer(std::move(openPlayer)) {
    setObjectName(QStringLiteral("nowPlayingBar"));
    setAccessibleName(tr("Сейчас играет"));
    // Without this a child widget shows its parent's background, and the role set next would have
    // no effect.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);

    m_cover = new QLabel(this);
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    m_cover->setAlignment(Qt::AlignCenter);
    m_cover->setAccessibleName(tr("Обложка"));
    m_cover->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_cover);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new ElidingLabel(this);
    m_title->setCursor(Qt::PointingHandCursor);
    m_artist = new ElidingLabel(this);
    m_artist->setForegroundRole(QPalette::PlaceholderText);
    // Hidden while it has nothing to say, so a screen reader meets no unnamed label, but its
    // line stays: the title does not jump when a track starts.
    QSizePolicy keepLine = m_artist->sizePolicy();
    keepLine.setRetainSizeWhenHidden(true);
    m_artist->setSizePolicy(keepLine);
    for (ElidingLabel *label : {m_title, m_artist}) {
        label->setMinimumWidth(60);
        label->setMaximumWidth(260);
        texts->addWidget(label);
    }
    // Spare width is shared 1 to 3 between the texts and the transport controls; the labels stop
    // growing at 260.
    layout->addLayout(texts, 1);

    m_previous = transportButton(QStringLiteral("media-skip-backward"), QStringLiteral("previous"),
                                 tr("Предыдущий"), this);
    layout->addWidget(m_previous);
    m_transport = new TransportControlsView(player, this);
    layout->addWidget(m_transport, 3);
    m_next = transportButton(QStringLiteral("media-skip-forward"), QStringLiteral("next"),
                             tr("Следующий"), this);
    layout->addWidget(m_next);

    m_shuffle = transportButton(QStringLiteral("media-playlist-shuffle"), QStringLiteral("shuffle"),
                                tr("Перемешать"), this);
    m_shuffle->setCheckable(true);
    layout->addWidget(m_shuffle);
    m_repeat = transportButton(QStringLiteral("media-playlist-repeat"), QStringLiteral("repeat"),
                               tr("Повтор"), this);
    m_repeat->setCheckable(true);
    layout->addWidget(m_repeat);

    auto *volumeIcon = new QLabel(this);
    volumeIcon->setAccessibleName(tr("Значок громкости"));
    volumeIcon->setPixmap(
        Images::themed(QStringLiteral("audio-volume-medium"), QStringLiteral("volume"))
            .pixmap(18, 18));
    layout->addWidget(volumeIcon);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(100);
    m_volume->setAccessibleName(tr("Громкость"));
    m_volume->setToolTip(tr("Громкость (Alt+Up, Alt+Down)"));
    layout->addWidget(m_volume);

    // Without a player the bar is still built and shows its idle state, but its buttons and slider
    // do nothing.
    if (player) {
        // The player is the context object of this connection, so it ends when the player is
        // destroyed; the QPointer is tested as well before each call.
        connect(m_previous, &QToolButton::clicked, player, [this] {
            if (m_player)
                m_player->prev();
        });
        connect(m_next, &QToolButton::clicked, player, [this] {
            if (m_player)
                m_player->next();
        });
        // The new value comes from the player's mode, not from the button's check mark, which the
        // click has already flipped by the time this runs.
        connect(m_shuffle, &QToolButton::clicked, player, [this] {
            if (m_player)
                m_player->setShuffle(!m_player->shuffle());
        });
        connect(m_repeat, &QToolButton::clicked, player, [this] {
            if (m_player)
                m_player->cycleRepeatMode();
        });
        connect(player, &PlayerController::playModesChanged, this, &NowPlayingBar::showPlayModes);
        // Several different signals end in showItem(). It takes nothing from them and reads the
        // player afresh, so their order and repetition do not matter.
        connect(player, &PlayerController::queueChanged, this, &NowPlayingBar::showItem);
        connect(player, &MoviePlayerController::stateChanged, this, &NowPlayingBar::showItem);
        connect(player, &PlayerController::itemFailedToLoad, this, &NowPlayingBar::showFailure);
        connect(player, &MoviePlayerController::audioOutputFailed, this, &NowPlayingBar::showItem);
        // This notice is written straight into the two text lines, and the next showItem()
        // replaces it.
        connect(player, &PlayerController::nothingLeftToPlay, this, [this] {
            m_title->setFullText(tr("Ничего не играет"));
            m_title->setAccessibleName(m_title->fullText());
            showArtist(tr("Следующие треки очереди не загрузились"));
        });
        // Set before valueChanged is connected, so that filling in the slider does not write the
        // volume back to the player. Adding 0.5 rounds to the nearest step: 0.29 * 100 comes out
        // just below 29 in floating point and would otherwise be cut to 28.
        m_volume->setValue(int(player->volume() * 100 + 0.5));
        connect(m_volume, &QSlider::valueChanged, player, [this](int value) {
            if (m_player)
                m_player->setVolume(value / 100.0);
        });
        connect(player, &MoviePlayerController::volumeChanged, this, [this](double volume) {
            // Blocked so that a volume reported by the player is not sent back to it, rounded to
            // whole percents: 0.504 would return as 0.5.
            const QSignalBlocker block(m_volume);
            m_volume->setValue(int(volume * 100 + 0.5));
        });
    }
    // The cover arrives after the item starts.
    connect(&NowPlayingInfoCenter::defaultCenter(), &NowPlayingInfoCenter::nowPlayingInfoChanged,
            this, [this] { showCover(m_shown); });
    // Signals tell only of changes, so the state the player is already in has to be read once
    // here, after all the widgets exist.
    showItem();
    showPlayModes();
}

// The button shows the mode in its icon, its check mark and its name, so that a screen reader
// says which of the three it is.
void NowPlayingBar::showPlayModes() {
    const bool shuffle = m_player && m_player->shuffle();
    const PlayerController::RepeatMode repeat =
        m_player ? m_player->repeatMode() : PlayerController::RepeatMode::Off;
    // A click toggles a checkable button by itself, so the mark is set again from the player.
    // Going from Queue to One, for example, the click clears the repeat button's mark although
    // repeat is still on. setChecked() does not emit clicked, so this starts no new request.
    m_shuffle->setChecked(shuffle);
    const QString shuffleName = shuffle ? tr("Перемешать: вкл.") : tr("Перемешать: выкл.");
    m_shuffle->setAccessibleName(shuffleName);
    m_shuffle->setToolTip(shuffleName + QStringLiteral(" (Ctrl+Shift+S)"));
    m_repeat->setChecked(repeat != PlayerController::RepeatMode::Off);
    QString repeatName;
    switch (repeat) {
    case PlayerController::RepeatMode::Off:
        repeatName = tr("Повтор: выкл.");
        break;
    case PlayerController::RepeatMode::Queue:
        repeatName = tr("Повтор: вся очередь");
        break;
    case PlayerController::RepeatMode::One:
        repeatName = tr("Повтор: один трек");
        break;
    }
    // Queue and One are both checked, so the icon is what tells them apart by sight.
    m_repeat->setIcon(
        repeat == PlayerController::RepeatMode::One
            ? Images::themed(QStringLiteral("media-playlist-repeat-song"),
                             QStringLiteral("repeat_one"))
            : Images::themed(QStringLiteral("media-playlist-repeat"), QStringLiteral("repeat")));
    m_repeat->setAccessibleName(repeatName);
    m_repeat->setToolTip(repeatName + QStringLiteral(" (Ctrl+Shift+R)"));
}

QString NowPlayingBar::titleText() const {
    return m_title->fullText();
}
QString NowPlayingBar::artistText() const {
    return m_artist->fullText();
}

void NowPlayingBar::showItem() {
    std::shared_ptr<Item> item = m_player ? m_player->nowPlaying() : nullptr;
    // A cleared queue leaves nothing to show, even if the last item is still known.
    if (item && m_player->playlist().empty())
        item = nullptr;
    // Stored even when null: the cover handler draws from m_shown, and a stale item would bring
    // back the cover of a cleared queue.
    m_shown = item;
    if (!item) {
        m_title->setFullText(tr("Ничего не играет"));
        showArtist(QString());
        m_title->setToolTip({});
    } else {
        const QString title = PlainText::oneLine(item->title().value_or(QString()));
        const QString artist = PlainText::oneLine(item->subtitle().value_or(QString()));
        m_title->setFullText(title);
        // The artist goes in first, and the failure checks below may overwrite it. A missing audio
        // device takes precedence over a failed load.
        showArtist(artist);
        // The dash is added only when there is an artist, so a track without one does not end in a
        // dangling separator.
        const QString both = artist.isEmpty() ? title : title + QStringLiteral(" — ") + artist;
        m_title->setToolTip(PlainText::toolTip(both));
        // What went wrong with the item that plays, or is being readied, stays said.
        if (m_player->hasAudioOutputFailed())
            showArtist(tr("Нет звукового устройства"));
        else if (m_player->hasFailedToLoad(item) && item == m_player->currentItem())
            showFailure(item);
    }
    // Done after both branches, so the idle text gets a name too. The description reads the
    // tooltip back and therefore has to follow setToolTip().
    m_title->setAccessibleName(m_title->fullText());
    m_title->setAccessibleDescription(item ? m_title->toolTip() : QString());
    showCover(item);
    showQueuePosition();
}

// Only the item at the queue's position speaks for the bar: a later track whose prefetch
// failed says so in its own row.
void NowPlayingBar::showFailure(const std::shared_ptr<Item> &item) {
    if (!item || !m_player || item != m_player->currentItem())
        return;
    // The message names the item itself because the title line is left alone here and may still
    // show another track.
    showArtist(
        tr("Не удалось загрузить: %1").arg(PlainText::oneLine(item->title().value_or(QString()))));
}

// Text, accessible name and visibility change together here; text set directly on m_artist could
// stay hidden or be read out under its old name.
void NowPlayingBar::showArtist(const QString &text) {
    m_artist->setFullText(text);
    m_artist->setAccessibleName(text);
    m_artist->setVisible(!text.isEmpty());
}

void NowPlayingBar::showCover(const std::shared_ptr<Item> &item) {
    std::optional<QImage> image;
    if (item) {
        // The art image is preferred; the cover image is asked for only when the first is absent
        // or null. If neither is usable, the placeholder is drawn.
        image = item->artImage();
        if (!image || image->isNull())
            image = item->coverImage();
    }
    if (image && !image->isNull()) {
        m_cover->setPixmap(roundedCover(*image, devicePixelRatioF()));
        return;
    }
    // The note glyph on the palette's mid colour, as list rows show before their cover arrives.
    QPixmap placeholder(QSize(kCoverSide, kCoverSide) * devicePixelRatioF());
    placeholder.setDevicePixelRatio(devicePixelRatioF());
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    // The same square and corner radius as in roundedCover(), so the outline stays put when the
    // real cover replaces the placeholder.
    rounded.addRoundedRect(QRectF(0, 0, kCoverSide, kCoverSide), 6, 6);
    painter.fillPath(rounded, palette().color(QPalette::Mid));
    QFont glyph = font();
    glyph.setPixelSize(20);
    painter.setFont(glyph);
    painter.setPen(palette().color(QPalette::Base));
    painter.drawText(QRect(0, 0, kCoverSide, kCoverSide), Qt::AlignCenter, QString(QChar(0x266A)));
    // The painter has to release the pixmap before the label takes its copy.
    painter.end();
    m_cover->setPixmap(placeholder);
}

// Positions count from 0. With three tracks, position 0 disables previous and position 2 disables
// next; at -1, no current track, only next is enabled. The size is cast to int before 1 is
// subtracted, because an unsigned 0 would wrap around to a huge number.
void NowPlayingBar::showQueuePosition() {
    const int count = m_player ? int(m_player->playlist().size()) : 0;
    const int current = m_player ? m_player->current() : -1;
    m_previous->setEnabled(count > 0 && current > 0);
    m_next->setEnabled(count > 0 && current < count - 1);
}

void NowPlayingBar::mouseReleaseEvent(QMouseEvent *event) {
    // Finds the child under the release point, in the bar's own coordinates. The callback is
    // tested too, since calling an empty std::function throws.
    QWidget *target = childAt(event->position().toPoint());
    if ((target == m_cover || target == m_title) && m_openPlayer)
        m_openPlayer();
    QWidget::mouseReleaseEvent(event);
}

} // namespace velmor
