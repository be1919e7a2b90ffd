#pragma once

// A small file of the client's own state kept in the profile beside the settings (the play
// queue, the play reports not yet taken by the service).
//
// The file is one CBOR map: the document's kind (a text), its version (an integer), the payload
// (a byte string holding one CBOR value) and a 64-bit check of the payload. It is written
// atomically and readable by the user only: a reader finds the old document or the new one,
// never a mix, even when the writer is killed half way. Reading tells a missing file from a
// damaged one (not CBOR, cut short, a failed check, a payload that does not parse) and from one of
// another kind or version (another program's file, or a newer client's), so the caller can start
// empty with one clear warning instead of failing.
//
// Threads: a value type; read() and write() from any thread. Two writers of one file at once
// each put a whole document in place; the later rename wins, so callers order their writes.
#include <QByteArray>
#include <QCborValue>
#include <QString>

namespace velmor {

class StateFile {
  public:
    // Files larger than this are not read: no state of ours grows so big.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

    StateFile(QString path, QString kind, int version);

    // The path of a file of this name beside the profile's settings file.
    static QString pathInProfile(const QString &fileName);

    const QString &path() const { return m_path; }
    const QString &kind() const { return m_kind; }
    int version() const { return m_version; }

    enum class Status { Read, Missing, Damaged, Unknown };
    struct Contents {
        Status status = Status::Missing;
        QCborValue payload; // meaningful when Read
        QString problem;    // what was wrong, for the log, when Damaged or Unknown
    };
    Contents read() const;

    // The payload's CBOR encoding, as write() stores it. Encoding apart from writing lets a
    // caller build the bytes on one thread and write them on another.
    static QByteArray encodePayload(const QCborValue &payload) { return payload.toCbor(); }
    bool write(const QCborValue &payload) const { return writeEncoded(encodePayload(payload)); }
    bool writeEncoded(const QByteArray &payloadBytes) const;

  private:
    QString m_path;
    QString m_kind;
    int m_version;
};

} // namespace velmor
