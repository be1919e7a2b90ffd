#include "platform/TokenStoreFile.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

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
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        result.answered = true;
        const QString token = QString::fromUtf8(file.readAll()).trimmed();
        if (!token.isEmpty())
            result.token = token;
    } else if (!file.exists()) {
        result.answered = true; // nothing stored yet
    } else {
        result.error = file.errorString();
    }
    if (done)
        done(result);
}

void TokenStoreFile::write(const std::optional<QString> &token, WriteDone done) {
    bool written;
    QString error;
    if (!token) {
        written = !QFile::exists(m_path) || QFile::remove(m_path);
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
