#include "playback/QueueKeeper.h"

#include "model/Item.h"
#include "platform/StateFileWriter.h"
#include "platform/Timer.h"
#include "playback/QueueArchive.h"

#include <cmath>

namespace velmor {

QueueKeeper::QueueKeeper(const QString &path, Source source, bool fileHoldsSource)
    : m_source(std::move(source)),
      m_writer(std::make_unique<StateFileWriter>(QueueArchive(path).file())) {
    Snapshot now = m_source();
    if (fileHoldsSource)
        m_written = summaryOf(now);
    else
        m_written.current = -2; // no queue has it
    // The items' archived forms are made at the first write, not here: this runs at start.
    // The timer holds no reference to the keeper: invalidated in the destructor, it never
    // runs after it.
    m_timer = Timer::scheduledTimer(
        kIntervalSeconds, [this] { look(); }, true);
}

QueueKeeper::~QueueKeeper() {
    if (m_timer)
        m_timer->invalidate();
}

QueueKeeper::Written QueueKeeper::summaryOf(const Snapshot &snapshot) {
    Written summary;
    summary.items.reserve(snapshot.items.size());
    for (const auto &item : snapshot.items)
        summary.items.push_back(item.get());
    summary.current = snapshot.current;
    summary.wholeSeconds = std::isfinite(snapshot.positionSeconds)
                               ? std::llround(std::floor(snapshot.positionSeconds))
                               : 0;
    return summary;
}

std::vector<QByteArray> QueueKeeper::archivedItems(const Snapshot &snapshot) {
    std::unordered_map<const Item *, Archived> kept;
    std::vector<QByteArray> archived;
    archived.reserve(snapshot.items.size());
    for (const auto &item : snapshot.items) {
        auto found = m_archived.find(item.get());
        // The same address may be a new item once the old one is gone: the weak reference tells.
        if (found != m_archived.end() && found->second.item.lock() == item) {
            archived.push_back(found->second.bytes);
            kept.emplace(item.get(), found->second);
            continue;
        }
        QByteArray bytes = QueueArchive::archivedItem(*item);
        archived.push_back(bytes);
        kept.emplace(item.get(), Archived{item, bytes});
    }
    m_archived = std::move(kept);
    return archived;
}

void QueueKeeper::look() {
    Snapshot now = m_source();
    Written summary = summaryOf(now);
    if (summary == m_written)
        return;
    m_written = std::move(summary);
    m_writer->writeLater(++m_writes, [items = archivedItems(now), current = now.current,
                                      seconds = now.positionSeconds] {
        return QueueArchive::payload(items, current, seconds);
    });
}

void QueueKeeper::flush() {
    Snapshot now = m_source();
    Written summary = summaryOf(now);
    if (summary != m_written) {
        m_written = std::move(summary);
        ++m_writes;
    }
    // Also when a write of this state is queued but has not run: the process may end next.
    std::vector<QByteArray> items = archivedItems(now);
    m_writer->writeNow(
        m_writes, [&] { return QueueArchive::payload(items, now.current, now.positionSeconds); });
}

} // namespace velmor
