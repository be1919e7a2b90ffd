#pragma once

// The settings file: plain values in an INI file, read once at start and rewritten whole on
// every change.
//
// QSettings alone would write through a link found in the file's place (its atomic writer
// follows links), so QSettings only encodes and decodes here: the bytes go into place with
// AtomicFile, whose rename replaces a link instead of following it. A file of the final name is
// always whole.
//
// read() looks at what is in the file's place before reading: a link is not read (it is replaced
// at the next write), a folder or another non-file is reported, a file past kMaxFileBytes or one
// that does not parse is moved aside to "<name>.damaged" so that nothing of it is lost and the
// next start does not meet it again. The caller warns with the problem and starts with defaults.
//
// Threads: a value type; read() and write() from any thread. Callers order their writes.
#include <QString>
#include <QVariantMap>

namespace velmor {

class SettingsFile {
  public:
    // Settings are a handful of short values; a file this big is not ours.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    explicit SettingsFile(QString path);

    const QString &path() const { return m_path; }
    QString damagedCopyPath() const { return m_path + QStringLiteral(".damaged"); }

    enum class Status { Read, Missing, Link, NotAFile, Damaged };
    struct Contents {
        Status status = Status::Missing;
        QVariantMap values; // meaningful when Read
        QString problem;    // for the log, when not Read or Missing
    };
    Contents read() const;

    bool write(const QVariantMap &values) const;

  private:
    Contents moveAside(const QString &problem) const;

    QString m_path;
};

} // namespace velmor
