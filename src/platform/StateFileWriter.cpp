#include "platform/StateFileWriter.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

namespace velmor {

StateFileWriter::StateFileWriter(StateFile file)
    : m_shared(std::make_shared<Shared>(std::move(file))) {}

bool StateFileWriter::Shared::write(uint64_t number, const Payload &payload) {
    std::lock_guard lock(mutex);
    if (number <= written)
        return true;
    const bool ok = file.write(payload());
    // The file is written again at every change: a full disk or a folder in its place would
    // otherwise log a line a second. One warning and one notice when writes start failing, and
    // again only after one has gone through.
    if (!ok && !failing) {
        qCWarning(lcVelmor, "could not write %s; each later change tries again",
                  qPrintable(file.path()));
        NotificationCenter::defaultCenter().post(kWriteFailedNotification,
                                                 {{QStringLiteral("path"), file.path()}});
    } else if (ok && failing) {
        qCInfo(lcVelmor, "%s written again", qPrintable(file.path()));
    }
    failing = !ok;
    // A failed write is not tried again with this state: the next change brings a newer one.
    written = number;
    return ok;
}

void StateFileWriter::writeLater(uint64_t number, Payload payload) {
    OperationQueue().addOperation([shared = m_shared, number, payload = std::move(payload)] {
        shared->write(number, payload);
    });
}

bool StateFileWriter::writeNow(uint64_t number, const Payload &payload) {
    return m_shared->write(number, payload);
}

uint64_t StateFileWriter::writtenNumber() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->written;
}

} // namespace velmor
