/*
 * Converts the play queue to and from the CBOR map that a StateFile stores. On the way out,
 * archivedItem() makes the bytes of one item and payload() joins them with the current position
 * and the place in the track; write() does this and stores the result. On the way back, read()
 * fetches the map and decode() checks it before any of it is used. Numbers out of range are
 * repaired and the items kept, while a wrong shape or a bad item gives up the whole queue.
 */
#include "playback/QueueArchive.h"

#include "model/Item.h"
#include "platform/KeyedArchive.h"
#include "platform/Log.h"

#include <QCborArray>
#include <QCborMap>

#include <cmath>

namespace velmor {

namespace {

// The file's format: payload() writes under these keys and decode() looks them up, so changing one
// makes decode() refuse the files already written.
const QString kFileKind = QStringLiteral("velmor.play-queue");
const QString kItemsKey = QStringLiteral("items");
const QString kCurrentKey = QStringLiteral("current");
const QString kPositionKey = QStringLiteral("positionSeconds");

struct Decoded {
    QueueArchive::Contents contents;
    QString problem; // empty when the payload is a queue of ours
};

// Contents are filled only at the very end, so each early return leaves them empty beside its
// problem.
Decoded decode(const QCborValue &payload) {
    Decoded decoded;
    if (!payload.isMap()) {
        decoded.problem = QStringLiteral("holds no queue");
        return decoded;
    }
    const QCborMap map = payload.toMap();
    const QCborValue items = map.value(kItemsKey);
    const QCborValue current = map.value(kCurrentKey);
    const QCborValue position = map.value(kPositionKey);
    // A missing key gives an undefined value, which fails these tests just as a wrong type does.
    if (!items.isArray() || !current.isInteger() ||
        !(position.isDouble() || position.isInteger())) {
        decoded.problem = QStringLiteral("lacks the queue's items, position or place in the track");
        return decoded;
    }
    const QCborArray list = items.toArray();
    double seconds =
        position.isInteger() ? static_cast<double>(position.toInteger()) : position.toDouble();
    // Kept in 64 bits until it has been checked against the list: narrowed first, 4294967296 would
    // turn into 0 and pass for the first item.
    qint64 index = current.toInteger();
    // A position outside the queue (an older client left it past the end when the queue played
    // out) costs the listener the place, never the items: the last item, from its start (or no
    // item for a position before the first).
    if (index < -1 || index >= list.size()) {
        // With five items, 5 becomes 4 and -3 becomes -1; with no items, 0 becomes -1.
        const qint64 clamped = index < -1 || list.isEmpty() ? -1 : list.size() - 1;
        qCWarning(lcVelmor,
                  "the saved play queue's position %lld is outside its %lld items; %lld "
                  "taken instead",
                  static_cast<long long>(index), static_cast<long long>(list.size()),
                  static_cast<long long>(clamped));
        index = clamped;
        seconds = 0;
    }
    // NaN compares false with everything, so the test for a negative value alone would let it
    // through.
    if (!std::isfinite(seconds) || seconds < 0) {
        qCWarning(lcVelmor, "the saved play queue's place in the track is no time; its start "
                            "taken instead");
        seconds = 0;
    }
    std::vector<std::shared_ptr<Item>> restored;
    restored.reserve(static_cast<size_t>(list.size()));
    for (const QCborValue &entry : list) {
        std::optional<KeyedArchive> archive =
            entry.isByteArray() ? KeyedArchive::fromBytes(entry.toByteArray()) : std::nullopt;
        // One bad entry refuses the whole queue: skipping it would shift the later items, and
        // index would then name a different one.
        if (!archive) {
            decoded.problem = QStringLiteral("holds an item that is not in its archived form");
            return decoded;
        }
        restored.push_back(Item::withArchive(*archive));
        const qint64 durationMs = archive->decodeInteger(QStringLiteral("durationMs"));
        if (durationMs > 0 && durationMs <= INT32_MAX)
            restored.back()->setDurationMs(static_cast<int>(durationMs));
    }
    decoded.contents.items = std::move(restored);
    decoded.contents.current = static_cast<int>(index);
    decoded.contents.positionSeconds = seconds;
    return decoded;
}

} // namespace

QueueArchive::QueueArchive(QString path) : m_file(std::move(path), kFileKind, kVersion) {}

QString QueueArchive::defaultPath() {
    return StateFile::pathInProfile(QStringLiteral("queue.cbor"));
}

QByteArray QueueArchive::archivedItem(const Item &item) {
    KeyedArchive archive;
    item.encodeWithCoder(archive);
    // Must come after encodeWithCoder(), so that the empty values override the item's own.
    archive.encodeString(QStringLiteral("token"), std::nullopt);
    archive.encodeBytes(QStringLiteral("coverImage"), std::nullopt);
    // Not among the item's archived values; the queue keeps it for its total length.
    if (item.durationMs() > 0)
        archive.encodeInteger(QStringLiteral("durationMs"), item.durationMs());
    return archive.toBytes();
}

QCborValue QueueArchive::payload(const std::vector<QByteArray> &archivedItems, int current,
                                 double positionSeconds) {
    QCborArray items;
    for (const QByteArray &item : archivedItems)
        items.append(item);
    QCborMap map;
    map.insert(kItemsKey, items);
    map.insert(kCurrentKey, current);
    map.insert(kPositionKey, positionSeconds);
    return map;
}

bool QueueArchive::write(const std::vector<QByteArray> &archivedItems, int current,
                         double positionSeconds) const {
    return m_file.write(payload(archivedItems, current, positionSeconds));
}

QueueArchive::Contents QueueArchive::read() const {
    StateFile::Contents contents = m_file.read();
    // No file yet is no fault, so this returns before the warning.
    if (contents.status == StateFile::Status::Missing)
        return {};
    QString problem = contents.problem;
    if (contents.status == StateFile::Status::Read) {
        Decoded decoded = decode(contents.payload);
        if (decoded.problem.isEmpty())
            return std::move(decoded.contents);
        problem = decoded.problem;
    }
    qCWarning(lcVelmor, "the saved play queue %s %s; starting with an empty queue",
              qPrintable(m_file.path()), qPrintable(problem));
    return {};
}

} // namespace velmor
