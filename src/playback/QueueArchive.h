// QueueArchive: the play queue's file in the profile: the items in their archived form, the
// current position and the place in the current track, so that a restart finds the queue as
// the listener left it.
//
// Each item is kept in its archived form (KeyedArchive) less two values: the access token, a
// secret that lives only in the token store (restored items get the token stored then), and the
// thumbnail, which the thumbnails cache holds already (keeping it out keeps the file small and
// its reading cheap: a thousand items are read back in a few milliseconds).
//
// The file is a versioned StateFile: whole or not at all. A file that is damaged, cut short or
// not ours gives an empty queue and one logged warning; the next write replaces it. A position
// outside the queue only loses the place: the items come back, with a warning.
//
// Threads: a value type; any thread. Items are made on the calling thread.
#pragma once

#include "platform/StateFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace velmor {

class Item;

class QueueArchive {
  public:
    static constexpr int kVersion = 1;

    struct Contents {
        std::vector<std::shared_ptr<Item>> items;
        int current = -1;
        double positionSeconds = 0;
    };

    explicit QueueArchive(QString path);
    // The profile's queue file.
    static QString defaultPath();

    const StateFile &file() const { return m_file; }

    // The archived form of one item as the queue keeps it.
    static QByteArray archivedItem(const Item &item);
    // The file's payload for these archived items.
    static QCborValue payload(const std::vector<QByteArray> &archivedItems, int current,
                              double positionSeconds);

    bool write(const std::vector<QByteArray> &archivedItems, int current,
               double positionSeconds) const;
    // The queue kept in the file: empty when there is none, and when the file is no good (then
    // with one warning in the log).
    Contents read() const;

  private:
    StateFile m_file;
};

} // namespace velmor
