#pragma once

// Writes of one StateFile in the order they were asked for, off the caller's thread or on it.
//
// Each write carries a number that grows with the state it shows. Writes run on workers, where
// two may overlap; the file holds the state of the highest number written, and a write that
// finds a higher or equal number done already does nothing. So a caller can hand out a write a
// second while the state changes and, at quit, write the newest state in place with
// writeNow(): a queued write of an older state that runs later changes nothing.
//
// The payload is built by the write itself, on the thread that writes: encoding thousands of
// entries stays off the main thread.
//
// Threads: every member from any thread.
#include "platform/StateFile.h"

#include <QCborValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace velmor {

class StateFileWriter {
  public:
    using Payload = std::function<QCborValue()>;
    // Posted (userInfo "path") when writes of a file start failing; once until one succeeds.
    static inline const QString kWriteFailedNotification =
        QStringLiteral("VelmorStateFileWriteFailed");

    explicit StateFileWriter(StateFile file);

    const StateFile &file() const { return m_shared->file; }

    void writeLater(uint64_t number, Payload payload);
    // Returns once the state of this number (or a newer one) is in the file. False when the
    // write failed (it is logged).
    bool writeNow(uint64_t number, const Payload &payload);
    uint64_t writtenNumber() const;

  private:
    struct Shared {
        explicit Shared(StateFile stateFile) : file(std::move(stateFile)) {}
        bool write(uint64_t number, const Payload &payload);

        const StateFile file;
        mutable std::mutex mutex; // guards written and orders the writes
        uint64_t written = 0;
        bool failing = false; // the last write failed (warned already)
    };
    std::shared_ptr<Shared> m_shared; // workers keep it while they write
};

} // namespace velmor
