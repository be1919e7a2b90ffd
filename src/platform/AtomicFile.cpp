#include "platform/AtomicFile.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

namespace {

// The rename below replaces a link in the final name's place by the new file and leaves the
// link's target untouched: a planted link never redirects a write out of the profile. Someone
// put it there, though, so say so.
void warnIfLink(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        qCWarning(lcVelmor, "%s was a link; replaced by a file of its own, its target untouched",
                  qPrintable(path));
}

} // namespace

AtomicFile::AtomicFile(QString finalPath, Access access)
    : m_finalPath(std::move(finalPath)), m_access(access) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    if (m_fd >= 0)
        return true;
    const QFileInfo info(m_finalPath);
    const mode_t mode = m_access == Access::Private ? 0600 : 0666;
    // A fresh random name each try, created exclusively: two writers of one file never share
    // a temporary file, and a stale one left by a killed writer is never reused.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate =
            info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
            QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".part");
        const QByteArray name = QFile::encodeName(candidate);
        int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            return false;
        }
        if (m_access == Access::Private && ::fchmod(fd, 0600) != 0) {
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        m_fd = fd;
        m_temporaryPath = candidate;
        m_failed = false;
        return true;
    }
    return false;
}

bool AtomicFile::write(const char *data, qint64 size) {
    if (m_fd < 0 || m_failed)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            m_failed = true;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFile::commit() {
    if (m_fd < 0 || m_failed) {
        discard();
        return false;
    }
    // Without the flush a crash soon after the rename could leave an empty file of the final
    // name on some file systems.
    const bool flushed = ::fsync(m_fd) == 0;
    if (!flushed)
        m_error = errno;
    const bool closed = ::close(m_fd) == 0;
    if (!closed && m_error == 0)
        m_error = errno;
    m_fd = -1;
    warnIfLink(m_finalPath);
    if (!flushed || !closed ||
        ::rename(QFile::encodeName(m_temporaryPath).constData(),
                 QFile::encodeName(m_finalPath).constData()) != 0) {
        if (m_error == 0)
            m_error = errno;
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
        m_temporaryPath.clear();
        return false;
    }
    m_temporaryPath.clear();
    return true;
}

void AtomicFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
        m_temporaryPath.clear();
    }
}

} // namespace velmor
