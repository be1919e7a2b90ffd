// ActionSheet: the menu through which the browse and search screens put music into the queue:
// "играть" (play now), "играть следующей" (play next), "добавить в плэйлист" (add to the end of
// the queue) and "отмена". It acts on the item itself, or, for a playlist, podcast or album
// (isDir), on its whole track list, which it fetches first.
//
// The sheet keeps itself alive while it is shown; after a choice on a track list its fetch keeps
// it until the last track has been handed over. Tracks that arrive after the application began
// to quit are dropped. So it keeps of the application's services only what stays safe after them:
// a guarded player, a failure reporter and a status reporter. Playing next and adding to the end
// of the queue show nothing on the screen the listener is on, so the status line says what was
// queued and where, or that nothing could be.
//
// Threads: main thread; get_tracks runs on the fetch's worker.
#pragma once

#include "screens/AppServices.h"
#include "ui/ActionSheetView.h"

#include <QPointer>

#include <atomic>

#include <functional>
#include <memory>

struct track_t;

namespace velmor {

class Item;
class PlayerController;

class ActionSheet : public ActionSheetView, public std::enable_shared_from_this<ActionSheet> {
    Q_OBJECT

  public:
    using Done = std::function<void()>;
    using Add = std::function<void(const std::shared_ptr<Item> &)>;
    using Fetched = std::function<void(int tracksAdded, bool failed)>;

    static std::shared_ptr<ActionSheet> initWithItem(const std::shared_ptr<Item> &item, bool isDir,
                                                     AppServices &app, Done onDone);

    const std::shared_ptr<Item> &item() const { return m_item; }
    bool isDir() const { return m_isDir; }
    bool additional() const { return m_additional; }

    // Shows the sheet; it stays alive until a button is chosen.
    void showFromTabBar(QWidget *tabBar);
    void actionSheetClickedButtonAtIndex(int buttonIndex);
    // Fetches the item's tracks and hands each to add, on the main thread, in order; then
    // fetched, on the main thread, with how many came and whether the fetch failed.
    void addTracks(Add add, Fetched fetched = {});

    static int get_tracks(void *user_data, track_t *track, const char *error);
    // The token a fetch for the list goes with: the stored one, else the one the list carries.
    static QString fetchToken(const Item &list);

  protected:
    void clickedButtonAtIndex(int index) override { actionSheetClickedButtonAtIndex(index); }

  private:
    struct PrivateTag {};

  public:
    ActionSheet(PrivateTag, const std::shared_ptr<Item> &item, bool isDir, AppServices &app,
                Done onDone);

  private:
    // Where the chosen tracks went: right after the playing one (the first of a list; the rest
    // go to the end) or to the end of the queue.
    enum class Placement { Next, Last };
    // The status line's word on a choice that put tracks into the queue: what went where, or
    // that nothing could be added.
    void reportQueued(Placement placement, int tracksAdded, bool failed);

    std::shared_ptr<Item> m_item;
    bool m_isDir = false;
    QPointer<PlayerController> m_player;
    AppServices::FailureReporter m_reportFailure;
    AppServices::StatusReporter m_reportStatus;
    Done m_onDone;
    Add m_onAdd;
    int m_tracksAdded = 0;           // main thread
    std::atomic<bool> m_fetchFailed; // set on the fetch's worker
    bool m_additional = false;
    std::shared_ptr<ActionSheet> m_whileShown; // the sheet's own reference until a choice
};

} // namespace velmor
