// QueueKeeper: keeps the play queue's file (QueueArchive) up to date while the queue changes:
// once a second it looks at the queue, current position and place in the track, and when any
// of them changed since the last write it hands a new write to a worker. So the file is written
// at most once a second, and only while something changes (a paused player costs nothing).
//
// Looking is cheap: the items are compared by identity, the place in the track in whole
// seconds, and each item's archived form is made once and kept while the item stays queued.
//
// Threads: main thread only (the source is asked there); the file is written on workers, in
// order (StateFileWriter).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velmor {

class Item;
class StateFileWriter;
class Timer;

class QueueKeeper {
  public:
    static constexpr double kIntervalSeconds = 1;

    struct Snapshot {
        std::vector<std::shared_ptr<Item>> items;
        int current = -1;
        double positionSeconds = 0;
    };
    using Source = std::function<Snapshot()>;

    // Starts looking at the source once a second. When fileHoldsSource, the file at path holds
    // what the source gives now (it was just read back from it), so nothing is written until a
    // change; otherwise the first look writes it.
    QueueKeeper(const QString &path, Source source, bool fileHoldsSource = true);
    ~QueueKeeper();
    QueueKeeper(const QueueKeeper &) = delete;
    QueueKeeper &operator=(const QueueKeeper &) = delete;

    // Writes the queue now, on the calling thread, unless the file holds it already; for the
    // application's quit.
    void flush();

  private:
    struct Written {
        std::vector<const Item *> items;
        int current = -1;
        long long wholeSeconds = 0;
        bool operator==(const Written &) const = default;
    };
    struct Archived {
        std::weak_ptr<Item> item;
        QByteArray bytes;
    };

    void look();
    // The archived forms of the snapshot's items, made anew only for items not seen before.
    std::vector<QByteArray> archivedItems(const Snapshot &snapshot);
    static Written summaryOf(const Snapshot &snapshot);

    Source m_source;
    std::unique_ptr<StateFileWriter> m_writer;
    std::shared_ptr<Timer> m_timer;
    Written m_written;
    uint64_t m_writes = 0;
    std::unordered_map<const Item *, Archived> m_archived;
};

} // namespace velmor
