/*
 * Fills a list row from an item and keeps a screen's playing track id in step with the player. The
 * id that followPlayingTrack stores is what isPlayingTrack compares, and its result becomes the
 * playing flag of showItemInRow.
 */
#include "screens/browse/ItemRow.h"

#include "model/Item.h"
#include "playback/PlayerController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableViewCell.h"
#include "ui/TimeText.h"

namespace velmor {

bool isPlayingTrack(const Item &item, const std::optional<QString> &playingTrackId) {
    // The first test matters: two empty optionals compare equal, so a track without an id would be
    // marked while nothing plays.
    return playingTrackId && item.itemType() == Item::Track && item.itemId() == playingTrackId;
}

void showItemInRow(TableViewCell &cell, const Item &item, bool playing) {
    cell.setText(item.title().value_or(QString()));
    cell.setDetailText(item.subtitle().value_or(QString()));
    // A track's album; other rows (an album, a playlist, an episode) are their own collection.
    cell.setColumnText(item.itemType() == Item::Track ? item.albumTitle().value_or(QString())
                                                      : QString());
    // Milliseconds become seconds, 215500 giving 215.5; a length of zero leaves the column blank.
    cell.setTrailingText(item.durationMs() > 0 ? playbackTimeText(item.durationMs() / 1000.0)
                                               : QString());
    cell.setMarkedPlaying(playing);
    if (std::optional<QImage> cover = item.coverImage())
        cell.imageView()->setImage(*cover);
}

void giveRowAFreshIndicator(TableViewCell &cell) {
    cell.setAccessoryView(new ActivityIndicatorView(ActivityIndicatorView::StyleGray));
}

void followPlayingTrack(PlayerController *player, QObject *receiver,
                        std::optional<QString> &playingTrackId, std::function<void()> changed) {
    if (!player)
        return;
    auto update = [player, &playingTrackId, changed = std::move(changed)] {
        const std::shared_ptr<Item> playing = player->nowPlaying();
        std::optional<QString> id = playing ? playing->itemId() : std::nullopt;
        if (id == playingTrackId)
            return;
        // Stored before changed() runs, because the callback redraws rows that read this id.
        playingTrackId = id;
        changed();
    };
    QObject::connect(player, &PlayerController::queueChanged, receiver, update);
    // Picks up a track already playing, without waiting for the next queueChanged.
    update();
}

} // namespace velmor
