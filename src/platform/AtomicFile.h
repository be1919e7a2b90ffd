#pragma once

// A file written under a temporary name beside its final one and renamed into place only when
// complete: a file of the final name is always whole, the old one or the new one. A writer
// that dies half way leaves a hidden ".name.XXXXXXXX.part" beside it and the final name
// untouched. A link found in the final name's place is replaced, never written through (with
// a warning).
//
// Private files are created 0600 from the start (no moment where others could read them), and
// every rewrite makes a new 0600 file, so the mode holds after rewrites too.
//
// Threads: one object per writer, on any thread; writers of different files do not interfere.
#include <QByteArray>
#include <QString>

namespace velmor {

class AtomicFile {
  public:
    enum class Access { Shared, Private }; // Shared: 0666 less the umask; Private: 0600

    explicit AtomicFile(QString finalPath, Access access = Access::Shared);
    ~AtomicFile(); // discards the temporary file unless committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes the bytes to the disk and renames the file into place. False when anything failed
    // on the way; the final name is then as it was.
    bool commit();
    void discard();

    // errno of the step that failed (ENOSPC for a full disk), 0 while nothing has.
    int error() const { return m_error; }

    const QString &finalPath() const { return m_finalPath; }
    const QString &temporaryPath() const { return m_temporaryPath; }

  private:
    QString m_finalPath;
    QString m_temporaryPath;
    Access m_access;
    int m_fd = -1;
    bool m_failed = false;
    int m_error = 0;
};

} // namespace velmor
