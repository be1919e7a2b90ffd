// LikedTracks: the application's one list of the listener's liked tracks, newest first, as the
// service lists them. The favourites screen loads into the list itself (its rows are this very
// vector when no filter is typed), and the player screen reads it to show whether the playing
// track is liked.
//
// Outside a load the list changes only through setLiked(), once the service accepted a like or
// an unlike, and clear(), when the account is forgotten: changed() then tells the screens, so the
// favourites' rows (whose table counts the vector) and the player's heart follow. Nothing else may
// edit the vector while a screen shows it, or the table would count rows it was never told of.
//
// A load fills the vector under the favourites' own rows, batch by batch; when it ends the
// favourites call loadDidEnd(), and refilled() tells those who only read the list (the player's
// heart) once per load. The favourites do not listen to it: their rows are already counted.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace velmor {

class Item;

class LikedTracks : public QObject {
    Q_OBJECT

  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;

    explicit LikedTracks(QObject *parent = nullptr);

    const std::shared_ptr<ItemList> &items() const { return m_items; }
    bool contains(const QString &trackId) const;
    // The service accepted a like (liked true) or an unlike of the track: a like puts it first
    // unless the list has it already, an unlike takes out every entry of its id. changed()
    // follows when the list changed.
    void setLiked(const std::shared_ptr<Item> &track, bool liked);
    // The account is forgotten: the list empties, and changed() follows when it had entries.
    void clear();
    // The favourites' load that filled or refilled the list (or found it empty) ended.
    void loadDidEnd() { emit refilled(); }

  signals:
    void changed();
    void refilled();

  private:
    std::shared_ptr<ItemList> m_items = std::make_shared<ItemList>();
};

} // namespace velmor
