// PlayerViewController: the player tab. Its list is the play queue (a copy of the controller's,
// taken at every reload; edits go through the controller); the row of the playing track holds the
// transport controls, and the toolbar shows the heart (like or unlike the playing track), the
// playing track's title and subtitle, and the share button, which saves the queue as a playlist
// under a title the listener types. In editing mode tracks are deleted after a confirmation (Delete
// on a row asks it too) and "Убрать всё" empties the queue; otherwise "Моя волна" appends the
// personal radio.
//
// The list follows the queue: the controller's queueChanged() reloads it, so tracks queued on
// other tabs, the radio's appends and every move to another track show without a reload.
//
// Liking: each press turns the heart from what it shows, so presses alternate like, unlike, like
// even while an earlier request runs. Requests go to the service one at a time, in the order of
// the presses; one that has not been sent when a newer press comes is dropped, so the service
// ends in the state of the last press. The liked flag follows the requests that finished: each
// sets it to the state it asked for. A request the service accepted updates the application's
// liked list (LikedTracks.h), so the favourites and this heart agree with the service: the heart
// is read from that list at each track start and appearance, and again when it changes.
//
// Threads: main thread; like requests run on doLike's workers, the two save requests on a worker
// of their own.
#pragma once

#include "playback/PlayerControllerDelegate.h"
#include "screens/actions/TextEditViewControllerDelegate.h"
#include "screens/browse/ListViewController.h"
#include "ui/ElidingLabel.h"
#include "ui/TransportControlsView.h"

#include <QLabel>

#include <atomic>
#include <mutex>

namespace velmor {

class BarButtonItem;
class LyricsPane;
class PlayerController;

class PlayerViewController : public ListViewController, public TextEditViewControllerDelegate {
    Q_OBJECT

  public:
    explicit PlayerViewController(AppServices &app, QObject *parent = nullptr);
    ~PlayerViewController() override;

    // Filters the queue and reloads the table; ends the pull-down.
    void reloadData() override;
    bool itemMatches(const Item &item, const QString &text) const override;

    PlayerController *player() const;
    const std::shared_ptr<Item> &current() const { return m_current; }
    bool liked() const { return m_likeState->liked; }
    OperationQueue &doLike() { return m_doLike; }
    BarButtonItem *likeButton() const { return m_like; }
    BarButtonItem *shareButton() const { return m_share; }
    BarButtonItem *clearAllButton() const { return m_clearAll; }
    BarButtonItem *myWaveButton() const { return m_myWave; }
    ElidingLabel *label() const { return m_label; }
    ElidingLabel *subLabel() const { return m_subLabel; }
    // "34 трека · 2 ч 05 мин": the queue's count and total length.
    QLabel *summaryLabel() const { return m_summaryLabel; }
    LyricsPane *lyricsPane() const { return m_lyricsPane; }
    // The image name the heart shows: "heart" or "heart_fill".
    QString likeImageName() const { return m_likeImageName; }
    TransportControlsView *transportView() const { return m_transport; }

    void checkTrackIsLiked(const std::shared_ptr<Item> &item);
    void likeIsPushed();
    void shareIsPushed();
    void clearAll();
    void myWave();
    void playerControllerStartPlayTrack(const std::shared_ptr<Item> &item);

    void setEditing(bool editing, bool animated) override;
    void viewWillAppear(bool animated) override;
    // The keys go to the playing row, scrolled into view: the radio's appends make a queue long
    // enough to keep it far below the top.
    bool focusContent() override;

    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(const IndexPath &) override { return true; }
    void commitEditingStyle(int style, const IndexPath &indexPath) override;
    // The delete confirmation's answer: 0 "Отмена", 1 "Удалить".
    void alertViewClickedButtonAtIndex(int buttonIndex) override;
    // The share sheet's answer: 0 "сохранить плейлист", 1 "отмена".
    void shareSheetClickedButtonAtIndex(int buttonIndex);

    // Saves the queue as a new playlist with this title, on the calling thread.
    void textEditViewControllerSaveText(const QString &title) override;

    // What a save's two requests share on their worker: whether either met an error.
    struct SaveRequest {
        AppServices::FailureReporter reportFailure;
        bool failed = false;
    };

    // The library's callbacks: like_callback on a like request's worker (user_data the request's
    // LikeState), on_error for saving (user_data the save's SaveRequest).
    static void like_callback(void *user_data, const char *error);
    static void on_error(void *user_data, const char *error);

  protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

  private:
    // What a like request's worker touches: kept alive by the request, so a request that
    // finishes after the screen went away still has its flag to set.
    struct LikeState {
        std::atomic<bool> liked{false};
        std::atomic<int> latestPress{0}; // counts the presses; a request knows its own number
        std::mutex oneRequestAtATime;    // the queue's workers would otherwise send them at once
        // Whether the request under way met an error: the requests go one at a time
        // (oneRequestAtATime), and each resets it before it is sent.
        std::atomic<bool> requestFailed{false};
        AppServices::FailureReporter reportFailure; // set when the screen is made
    };
    // The last press, on the main thread, until its request finished.
    struct AskedLike {
        QString trackId;
        bool liked = false;
        int press = 0;
    };
    class StartPlayForwarder;

    bool isPlayingRow(const IndexPath &indexPath) const;
    int queuePositionOfRow(int row) const;
    void setLikeImage(const QString &name);
    // Main thread: the request of a press finished, accepted by the service or not.
    void likeRequestFinished(const std::shared_ptr<Item> &item, bool liked, int press,
                             bool accepted);
    void showNowPlaying(const std::shared_ptr<Item> &item);

    std::shared_ptr<Item> m_current;
    std::shared_ptr<LikeState> m_likeState = std::make_shared<LikeState>();
    std::optional<AskedLike> m_askedLike;
    std::shared_ptr<StartPlayForwarder> m_forwarder;
    OperationQueue m_doLike;
    QPointer<ElidingLabel> m_label;
    QPointer<ElidingLabel> m_subLabel;
    QPointer<QLabel> m_summaryLabel;
    LyricsPane *m_lyricsPane = nullptr; // in the screen's view, which it lives with
    BarButtonItem *m_like = nullptr;
    BarButtonItem *m_space = nullptr;
    BarButtonItem *m_share = nullptr;
    BarButtonItem *m_clearAll = nullptr;
    BarButtonItem *m_myWave = nullptr;
    QString m_likeImageName;
    QPointer<TransportControlsView> m_transport;
    int m_deletePosition = -1; // the queue position of the row whose deletion is asked
    int m_myWaveRequests = 0;  // the radio's requests under way: the busy mark stays meanwhile
};

} // namespace velmor
