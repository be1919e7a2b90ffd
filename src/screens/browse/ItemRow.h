// What a list row shows of an item, the same in every list of items (the browse screens, the
// search and its detail lists): title over subtitle, a track's album in its column, the length,
// the playing mark, and the cover once it is here. Main thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

class Item;
class PlayerController;
class TableViewCell;

// The same track stands in many lists as items of their own: the mark follows its id.
bool isPlayingTrack(const Item &item, const std::optional<QString> &playingTrackId);

void showItemInRow(TableViewCell &cell, const Item &item, bool playing);

// A track's row turns its indicator from a choice in the row's sheet until the track plays, so a
// slow service does not leave the choice without a sign. The row gets a fresh indicator on every
// render: a sheet's done action stops the one it started, never one that the reused cell shows
// for another row since.
void giveRowAFreshIndicator(TableViewCell &cell);

// Keeps playingTrackId on the id of the track the player plays, and calls changed() each time
// it moves to another, for as long as receiver lives (which owns playingTrackId).
void followPlayingTrack(PlayerController *player, QObject *receiver,
                        std::optional<QString> &playingTrackId, std::function<void()> changed);

} // namespace velmor
