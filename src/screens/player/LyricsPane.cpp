/*
 * Shows the playing track's lyrics on one of three stacked pages: a message, timed lines that
 * follow playback, or plain text. A queue change brings in the current item; lyrics it already
 * holds are shown at once, otherwise a worker fetches and parses them and posts the outcome to the
 * main thread, which stores them in the item. Position and seek signals then move the marked line.
 * The widgets, m_shownItem and m_asking are used on the main thread only, so they need no lock.
 */
#include "screens/player/LyricsPane.h"

#include "model/Item.h"
#include "model/Lyrics.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "playback/PlayerController.h"

#include "cVelmorMusic.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedLayout>

namespace velmor {

namespace {

// Lives on the worker's stack for one library call; an empty error means that none was reported.
struct LyricsReply {
    QByteArray result;
    QString error;
};

// On the worker: the library lends the texts for the call.
int takeLyrics(void *userData, const char *result, const char *error) {
    // Both assignments make deep copies, so the reply stays usable after the lent texts are gone.
    auto *reply = static_cast<LyricsReply *>(userData);
    if (result)
        reply->result = QByteArray(result);
    if (error)
        reply->error = QString::fromUtf8(error);
    return 0;
}

} // namespace

LyricsPane::LyricsPane(PlayerController *player, QWidget *parent)
    : QWidget(parent), m_player(player) {
    setAccessibleName(tr("Текст песни"));
    m_pages = new QStackedLayout(this);
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setTextFormat(Qt::PlainText);
    m_lines = new QListWidget(this);
    m_lines->setAccessibleName(tr("Текст песни"));
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setWordWrap(true);
    m_lines->setFocusPolicy(Qt::NoFocus); // it follows the song; the listener does not steer it
    m_plain = new QPlainTextEdit(this);
    m_plain->setAccessibleName(tr("Текст песни"));
    m_plain->setReadOnly(true);
    m_plain->setFrameShape(QFrame::NoFrame);
    m_pages->addWidget(m_message);
    m_pages->addWidget(m_lines);
    m_pages->addWidget(m_plain);
    // The player may be null: nothing is connected then, and the pane stays on its message.
    if (player) {
        connect(player, &PlayerController::queueChanged, this, &LyricsPane::showPlayingItem);
        connect(player, &MoviePlayerController::positionChanged, this, &LyricsPane::followPosition);
        connect(player, &MoviePlayerController::seeked, this, &LyricsPane::followPosition);
    }
    // Needed before showPlayingItem, which returns early when nothing is playing, because the
    // shown item is null at that point as well.
    showMessage(tr("Нет текста"));
    showPlayingItem();
}

// The flag is shared with the callbacks posted to the main thread: one that runs after the pane is
// gone reads false and leaves without touching a member. Destruction and callbacks share that
// thread, so the flag cannot change halfway through a callback.
LyricsPane::~LyricsPane() {
    *m_alive = false;
    m_queue.cancelAllOperations();
}

LyricsPane::Showing LyricsPane::showing() const {
    if (m_pages->currentWidget() == m_lines)
        return Showing::TimedLines;
    if (m_pages->currentWidget() == m_plain)
        return Showing::PlainText;
    return Showing::Message;
}

QString LyricsPane::messageText() const {
    return m_message->text();
}

void LyricsPane::showMessage(const QString &text) {
    // Without lyrics, followPosition ignores the position signals that keep coming while a message
    // is up.
    m_shownLyrics.reset();
    m_currentLine = -1;
    m_message->setText(text);
    m_message->setAccessibleName(text);
    m_pages->setCurrentWidget(m_message);
}

void LyricsPane::showPlayingItem() {
    std::shared_ptr<Item> item = m_player ? m_player->nowPlaying() : nullptr;
    if (item == m_shownItem)
        return; // a replay shows what is there; a failed ask waits for the track's next start
    // Set before the fetch starts, because its answer is compared with this item. If the track
    // changes meanwhile, the late lyrics are still stored with their own track but not drawn over
    // the new one.
    m_shownItem = item;
    if (!item || !item->lyricsAvailable()) {
        showMessage(tr("Нет текста"));
        emit lyricsShown();
        return;
    }
    if (std::shared_ptr<const Lyrics> kept = item->lyrics()) {
        show(kept);
        return;
    }
    showMessage(tr("Загрузка текста…"));
    fetch(item);
}

void LyricsPane::fetch(const std::shared_ptr<Item> &item) {
    // The insert fails for an item whose request is still running. Skipping from a track and back
    // again therefore asks only once, and the pending answer is shown if that track is on screen
    // when it arrives.
    if (!m_asking.insert(item.get()).second)
        return;
    const QByteArray token = item->token().value_or(QString()).toUtf8();
    const QByteArray id = item->itemId().value_or(QString()).toUtf8();
    // The request holds the item weakly, so a slow answer does not keep a discarded track alive.
    // The worker needs only the token and id texts copied above.
    std::weak_ptr<Item> weak = item;
    auto alive = m_alive;
    m_queue.addOperation([this, alive, weak, token, id] {
        LyricsReply reply;
        c_velmor_music_get_track_lyrics(token.constData(), id.constData(), &reply, takeLyrics);
        std::shared_ptr<const Lyrics> lyrics;
        // An unreadable reply is turned into an error as well, so the callback has one thing to
        // test: an empty error means that lyrics is set.
        if (reply.error.isEmpty()) {
            if (std::optional<Lyrics> parsed = Lyrics::fromReply(reply.result); parsed)
                lyrics = std::make_shared<const Lyrics>(std::move(*parsed));
            else
                reply.error = QStringLiteral("the lyrics reply holds no text");
        }
        runOnMain([this, alive, weak, lyrics, error = reply.error] {
            if (!*alive)
                return;
            std::shared_ptr<Item> fetched = weak.lock();
            m_asking.erase(fetched.get());
            if (!fetched)
                return;
            if (!error.isEmpty())
                qCWarning(lcVelmor, "lyrics of track %s: %s",
                          qPrintable(fetched->itemId().value_or(QString())), qPrintable(error));
            else
                fetched->setLyrics(lyrics); // kept with the track: asked once
            if (fetched != m_shownItem)
                return;
            if (lyrics)
                show(lyrics);
            else {
                showMessage(tr("Нет текста"));
                emit lyricsShown();
            }
        });
    });
}

void LyricsPane::show(const std::shared_ptr<const Lyrics> &lyrics) {
    if (!lyrics || lyrics->isEmpty()) {
        showMessage(tr("Нет текста"));
        emit lyricsShown();
        return;
    }
    // Has to be set before followPosition is called below, which reads the lyrics from here.
    m_shownLyrics = lyrics;
    m_currentLine = -1;
    if (lyrics->isTimed()) {
        m_lines->clear();
        // One row is added per line, in order, so the index from lineAt serves directly as the row
        // number.
        for (const Lyrics::Line &line : lyrics->lines)
            m_lines->addItem(line.text);
        m_pages->setCurrentWidget(m_lines);
        // Marks the right line at once when the lyrics arrive in the middle of a song, without
        // waiting for the next position signal.
        followPosition(m_player ? m_player->currentPlaybackTime() : 0);
    } else {
        m_plain->setPlainText(lyrics->plainText);
        m_pages->setCurrentWidget(m_plain);
    }
    emit lyricsShown();
}

// The line sung now: bold and selected (a screen reader hears it), kept in the middle.
void LyricsPane::followPosition(double seconds) {
    if (!m_shownLyrics || !m_shownLyrics->isTimed())
        return;
    // Seconds become whole milliseconds, with the fraction cut off: 12.3456 gives 12345. Signals
    // that fall within the same line stop at the next test, so the list is restyled and scrolled
    // only when the line changes.
    const int line = m_shownLyrics->lineAt(static_cast<qint64>(seconds * 1000));
    if (line == m_currentLine)
        return;
    // QListWidget::item answers null for a row outside the list, so the -1 of a freshly shown text
    // has no old row to restore.
    if (QListWidgetItem *before = m_lines->item(m_currentLine)) {
        QFont plain = before->font();
        plain.setBold(false);
        before->setFont(plain);
    }
    m_currentLine = line;
    if (QListWidgetItem *now = m_lines->item(line)) {
        QFont bold = now->font();
        bold.setBold(true);
        now->setFont(bold);
        // Selected, never made current: a current row is what a screen reader takes for the
        // focus, and the list takes none, even on a tab that is not shown.
        m_lines->clearSelection();
        now->setSelected(true);
        m_lines->scrollToItem(now, QAbstractItemView::PositionAtCenter);
    } else {
        // No row belongs to this index, so nothing stays marked and the list goes back to its
        // start.
        m_lines->clearSelection();
        m_lines->scrollToTop();
    }
}

} // namespace velmor
