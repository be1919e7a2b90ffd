/*
 * Turns one menu choice into changes of the play queue. A single item goes to the player at once,
 * while for a list addTracks starts a fetch on a worker, get_tracks receives the tracks there, and
 * each one is passed back to the main thread, where the callback stored in m_onAdd puts it into
 * the queue. The sheet has to be owned by a shared_ptr throughout: first its own reference holds
 * it, then the one captured by the fetch. The main thread alone touches the track count, and the
 * failure flag is atomic because the worker sets it.
 */
#include "screens/actions/ActionSheet.h"

#include "model/Item.h"
#include "model/ItemNumber.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "ui/PlainText.h"

#include "cVelmorMusic.h"

namespace velmor {

// The methods below call shared_from_this(), which throws std::bad_weak_ptr on a sheet that no
// shared_ptr owns, so sheets are made here.
std::shared_ptr<ActionSheet> ActionSheet::initWithItem(const std::shared_ptr<Item> &item,
                                                       bool isDir, AppServices &app, Done onDone) {
    return std::make_shared<ActionSheet>(PrivateTag{}, item, isDir, app, std::move(onDone));
}

// The order of the three titles is tied to cases 0, 1 and 2 in actionSheetClickedButtonAtIndex;
// change both together. The app reference is used only during construction.
ActionSheet::ActionSheet(PrivateTag, const std::shared_ptr<Item> &item, bool isDir,
                         AppServices &app, Done onDone)
    // Titled with the item, so the listener hears what the choices act on.
    : ActionSheetView(item ? item->title().value_or(QString()) : QString(),
                      QStringLiteral("отмена"),
                      {QStringLiteral("играть"), QStringLiteral("играть следующей"),
                       QStringLiteral("добавить в плэйлист")}),
      m_item(item), m_isDir(isDir), m_player(app.player()), m_reportFailure(app.failureReporter()),
      m_reportStatus(app.statusReporter()), m_onDone(std::move(onDone)), m_fetchFailed(false) {}

void ActionSheet::showFromTabBar(QWidget *tabBar) {
    // A deliberate reference cycle: the sheet owns itself until a choice resets this member.
    m_whileShown = shared_from_this();
    ActionSheetView::showFromTabBar(tabBar);
}

void ActionSheet::actionSheetClickedButtonAtIndex(int buttonIndex) {
    // The sheet lives on through this call; a fetch started here keeps it afterwards.
    std::shared_ptr<ActionSheet> self = shared_from_this();
    m_whileShown.reset();
    PlayerController *p = m_player;
    auto doneNow = [this] {
        if (m_onDone)
            m_onDone();
    };
    switch (buttonIndex) {
    case 0:
        // Without a player no playback can run the done action later, so this leaves the switch
        // and runs it below.
        if (!p)
            break;
        if (!m_isDir) {
            p->addToTopAndPlay(m_item, m_onDone);
        } else {
            // Captures a plain this because the sheet stores the callback in m_onAdd: a shared_ptr
            // here would make the sheet own itself for good. The fetch's own reference keeps this
            // valid.
            addTracks([this](const std::shared_ptr<Item> &track) {
                // Read again for each track, as the player may have gone while the fetch was
                // running.
                PlayerController *controller = m_player;
                if (!controller)
                    return;
                if (!m_additional) {
                    controller->addToTopAndPlay(track, m_onDone);
                    m_additional = true;
                } else {
                    controller->addToLast(track);
                }
            });
        }
        return; // the done action runs once playing has begun
    case 1:
        if (p) {
            if (!m_isDir) {
                p->addAfterCurrent(m_item);
                reportQueued(Placement::Next, 1, false);
            } else {
                addTracks(
                    [this](const std::shared_ptr<Item> &track) {
                        PlayerController *controller = m_player;
                        if (!controller)
                            return;
                        // Only the first track goes after the current one; putting each there
                        // would reverse the list. With X playing, Y queued and a list A, B, C, the
                        // queue becomes X, A, Y, B, C.
                        if (!m_additional) {
                            controller->addAfterCurrent(track);
                            m_additional = true;
                        } else {
                            controller->addToLast(track);
                        }
                    },
                    [this](int tracksAdded, bool failed) {
                        reportQueued(Placement::Next, tracksAdded, failed);
                    });
            }
        }
        break;
    case 2:
        if (p) {
            if (!m_isDir) {
                p->addToLast(m_item);
                reportQueued(Placement::Last, 1, false);
            } else {
                addTracks(
                    [this](const std::shared_ptr<Item> &track) {
                        if (PlayerController *controller = m_player)
                            controller->addToLast(track);
                    },
                    [this](int tracksAdded, bool failed) {
                        reportQueued(Placement::Last, tracksAdded, failed);
                    });
            }
        }
        break;
    default:
        break;
    }
    // For a list this runs as soon as the fetch has been started, before its tracks are in the
    // queue. Cancelling ends here too.
    doneNow();
}

// The list was loaded with the token stored then; the listener may have signed in since.
QString ActionSheet::fetchToken(const Item &list) {
    return UserDefaults::standard().token().value_or(list.token().value_or(QString()));
}

void ActionSheet::reportQueued(Placement placement, int tracksAdded, bool failed) {
    if (!m_reportStatus)
        return;
    const QString title =
        PlainText::oneLine(m_item ? m_item->title().value_or(QString()) : QString());
    // A list that came back empty without an error is reported as not added as well.
    if (failed || tracksAdded == 0)
        m_reportStatus(tr("Не удалось добавить в очередь: %1").arg(title));
    else if (placement == Placement::Next && m_isDir)
        m_reportStatus(tr("Добавлено в очередь: %1, треков: %2; первый играет следующим")
                           .arg(title)
                           .arg(tracksAdded));
    else if (placement == Placement::Next)
        m_reportStatus(tr("Следующей: %1").arg(title));
    else if (m_isDir)
        m_reportStatus(tr("Добавлено в очередь: %1, треков: %2").arg(title).arg(tracksAdded));
    else
        m_reportStatus(tr("Добавлено в очередь: %1").arg(title));
}

void ActionSheet::addTracks(Add add, Fetched fetched) {
    m_onAdd = std::move(add);
    m_tracksAdded = 0;
    m_fetchFailed = false;
    if (!m_item)
        return;
    // The bytes are copied into the operation, so the pointer from constData() stays valid for the
    // whole library call.
    const QByteArray token = fetchToken(*m_item).toUtf8();
    std::shared_ptr<ActionSheet> self = shared_from_this();
    // On the fetch's worker once the walk is over; the sheet stays alive until it has run.
    auto finish = [self, fetched = std::move(fetched)] {
        // Waiting lets the lambda use this frame by reference. The count is read on the main
        // thread, where get_tracks raises it.
        if (fetched)
            runOnMainAndWait([&] { fetched(self->m_tracksAdded, self->m_fetchFailed); });
    };
    switch (m_item->itemType()) {
    case Item::Playlist: {
        const int uid = m_item->uid();
        const int kind = m_item->kind();
        OperationQueue().addOperation([self, token, uid, kind, finish] {
            c_velmor_music_get_playlist_tracks(token.constData(), "100x100", uid, kind, self.get(),
                                               &ActionSheet::get_tracks);
            finish();
        });
        break;
    }
    // Podcasts go through the album call with a single number, whereas a playlist needs both uid
    // and kind.
    case Item::Podcast:
    case Item::Album: {
        const int albumId = leadingDecimalNumber(m_item->itemId());
        OperationQueue().addOperation([self, token, albumId, finish] {
            c_velmor_music_get_album_tracks(token.constData(), "100x100", albumId, self.get(),
                                            &ActionSheet::get_tracks);
            finish();
        });
        break;
    }
    // Other item types have no list to fetch, so the caller hears of the failure at once, with no
    // worker involved.
    default:
        if (fetched)
            fetched(0, true);
        break;
    }
}

int ActionSheet::get_tracks(void *user_data, track_t *track, const char *error) {
    auto *sheet = static_cast<ActionSheet *>(user_data);
    if (error) {
        // One error marks the whole fetch as failed; tracks that follow do not clear it.
        sheet->m_fetchFailed = true;
        qCWarning(lcVelmor, "%s", error);
        if (sheet->m_reportFailure)
            sheet->m_reportFailure(error);
    }
    if (track) {
        // The item has to be built before the track is freed on the next line; from there on only
        // the item is used.
        std::shared_ptr<Item> item = Item::withTrack(track, fetchToken(*sheet->m_item));
        c_velmor_music_track_free(track);
        // Waiting for the main thread before returning to the library keeps the tracks in order
        // and lets m_tracksAdded be a plain int.
        runOnMainAndWait([&] {
            ++sheet->m_tracksAdded;
            if (sheet->m_onAdd)
                sheet->m_onAdd(item);
        });
    }
    return 0;
}

} // namespace velmor
