// LyricsPane: the words of the playing track beside the queue on the Player tab. Timed lyrics
// follow the position: the line sung now is marked and kept in view (also after a seek); plain
// lyrics scroll freely; a track without lyrics, or whose lyrics could not be had, says "Нет
// текста". The lyrics are asked of the service once per track, on a worker, and kept with the
// track's item; only a track that says it has lyrics is asked for them.
//
// Threads: main thread; the request runs on the pane's worker queue.
#pragma once

#include "platform/OperationQueue.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <set>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStackedLayout;

namespace velmor {

class Item;
class PlayerController;
struct Lyrics;

class LyricsPane : public QWidget {
    Q_OBJECT

  public:
    explicit LyricsPane(PlayerController *player, QWidget *parent = nullptr);
    ~LyricsPane() override;

    // What the pane shows: the message, the timed lines or the plain text.
    enum class Showing { Message, TimedLines, PlainText };
    Showing showing() const;
    QString messageText() const;
    QListWidget *timedLines() const { return m_lines; }
    QPlainTextEdit *plainText() const { return m_plain; }
    int currentLine() const { return m_currentLine; } // -1 when none is marked

  signals:
    // The lyrics of the playing track are on screen (or its "Нет текста").
    void lyricsShown();

  private:
    void showPlayingItem();
    void show(const std::shared_ptr<const Lyrics> &lyrics);
    void showMessage(const QString &text);
    void fetch(const std::shared_ptr<Item> &item);
    void followPosition(double seconds);

    QPointer<PlayerController> m_player;
    std::shared_ptr<Item> m_shownItem;
    std::shared_ptr<const Lyrics> m_shownLyrics;
    int m_currentLine = -1;
    QStackedLayout *m_pages = nullptr;
    QLabel *m_message = nullptr;
    QListWidget *m_lines = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    std::set<const Item *> m_asking; // items whose lyrics are on their way
    OperationQueue m_queue;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace velmor
