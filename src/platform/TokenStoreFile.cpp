/*
 * Keeps one token as UTF-8 text in a file, working synchronously, so a completion runs before
 * read() or write() returns. Reading tells a place without a usable token, which is still an
 * answer, from a file that cannot be opened, which is not. Writing closes the folder to others
 * before the token goes in.
 */
#include "platform/TokenStoreFile.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

namespace {

// Makes the folder and closes it to others, also when it already existed with a looser mode.
bool preparePrivateFolder(const QString &folder) {
    if (!QDir().mkpath(folder))
        return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

} // namespace

TokenStoreFile::TokenStoreFile(QString path) : m_path(std::move(path)) {}

void TokenStoreFile::read(ReadDone done) {
    ReadResult result;
    const QByteArray name = QFile::encodeName(m_path);
    // Not through a link: whatever it points at is no token of ours, and would be sent to the
    // service as one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK keeps the open above from waiting on a FIFO that has no writer; the fstat() check
    // then turns the FIFO down.
    struct stat st {};
    if (fd < 0 && errno == ENOENT) {
        result.answered = true; // nothing stored yet
    } else if (fd < 0 && errno == ELOOP) {
        // The caller gets the same result as when nothing is stored; only the log tells the two
        // apart.
        result.answered = true;
        qCWarning(lcVelmor, "the token file %s is a link; it is not read", name.constData());
    } else if (fd < 0) {
        result.error = qt_error_string(errno);
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.answered = true;
        qCWarning(lcVelmor, "the token file %s is not a file; it is not read", name.constData());
    } else {
        // One byte more than the limit: filling it shows that the file is too large without
        // reading the rest.
        QByteArray bytes(kMaxFileBytes + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        // One read() may return less than asked, so it repeats until the buffer is full or the
        // file ends.
        while (filled < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += n;
        }
        bytes.truncate(filled);
        result.answered = true;
        if (filled > kMaxFileBytes) {
            qCWarning(lcVelmor, "the token file %s is larger than any token; it is not read",
                      name.constData());
        } else {
            // A trailing newline does no harm: "abc\n" gives "abc", and a file of whitespace alone
            // gives no token.
            const QString token = QString::fromUtf8(bytes).trimmed();
            if (!token.isEmpty())
                result.token = token;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (done)
        done(result);
}

void TokenStoreFile::write(const std::optional<QString> &token, WriteDone done) {
    bool written;
    QString error;
    if (!token) {
        // unlink, not QFile::remove: a dangling link in the file's place goes too.
        written = ::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT;
        // A file that was already gone counts as removed, so clearing twice succeeds.
        if (!written)
            error = QStringLiteral("could not remove the token file");
    } else if (!preparePrivateFolder(QFileInfo(m_path).absolutePath())) {
        written = false;
        error = QStringLiteral("could not make the token folder private: %1")
                    .arg(qt_error_string(errno));
    } else {
        AtomicFile file(m_path, AtomicFile::Access::Private);
        written = file.open() && file.write(token->toUtf8()) && file.commit();
        if (!written)
            error = QStringLiteral("could not write the token file");
    }
    if (done)
        done(written, error);
}

QString TokenStoreFile::description() const {
    return QStringLiteral("the file %1").arg(m_path);
}

} // namespace velmor
