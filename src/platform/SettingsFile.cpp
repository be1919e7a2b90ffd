/*
 * Turns an INI settings file into a flat key-value map and back, with QSettings doing only the
 * encoding and decoding. Reading examines the path first, and only a regular file of acceptable
 * size reaches the parser. Writing uses two files in turn: QSettings fills a scratch one, and a
 * second carries the finished bytes to the real path.
 */
#include "platform/SettingsFile.h"

#include "platform/AtomicFile.h"
#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <sys/stat.h>

namespace velmor {

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

// The result is Damaged with no values whether or not the rename works; only the text differs. The
// rename replaces an earlier damaged file of that name.
SettingsFile::Contents SettingsFile::moveAside(const QString &problem) const {
    Contents contents;
    contents.status = Status::Damaged;
    // A rename, not a copy: a file of 100 MB costs nothing to keep this way.
    if (::rename(QFile::encodeName(m_path).constData(),
                 QFile::encodeName(damagedCopyPath()).constData()) == 0)
        contents.problem = QStringLiteral("%1; kept as %2").arg(problem, damagedCopyPath());
    else
        contents.problem = QStringLiteral("%1; could not keep it as %2: %3")
                               .arg(problem, damagedCopyPath(), qt_error_string(errno));
    return contents;
}

SettingsFile::Contents SettingsFile::read() const {
    Contents contents;
    struct stat st {};
    // lstat, since stat would follow a link and the S_ISLNK test below could never be true.
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return contents;
        contents.status = Status::Damaged;
        contents.problem = QStringLiteral("cannot be examined: %1").arg(qt_error_string(errno));
        return contents;
    }
    if (S_ISLNK(st.st_mode)) {
        contents.status = Status::Link;
        contents.problem = QStringLiteral("is a link; it is not read, and a file of its own "
                                          "replaces it (the link's target is left untouched)");
        return contents;
    }
    if (!S_ISREG(st.st_mode)) {
        contents.status = Status::NotAFile;
        contents.problem = QStringLiteral("is %1, not a file; settings are kept for this run only")
                               .arg(S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
                                                        : QStringLiteral("something else"));
        return contents;
    }
    // Exactly 1048576 bytes still passes; 1048577 is moved aside before QSettings loads anything.
    if (st.st_size > kMaxFileBytes)
        return moveAside(QStringLiteral("is %1 bytes, more than settings ever take")
                             .arg(static_cast<qint64>(st.st_size)));

    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() == QSettings::FormatError)
        return moveAside(QStringLiteral("does not parse as settings"));
    if (settings.status() == QSettings::AccessError)
        return moveAside(QStringLiteral("cannot be read"));
    // allKeys() gives keys inside groups in full, as "group/key", so a flat map is enough for
    // write() to rebuild the groups.
    for (const QString &key : settings.allKeys())
        contents.values.insert(key, settings.value(key));
    contents.status = Status::Read;
    return contents;
}

bool SettingsFile::write(const QVariantMap &values) const {
    Files::createDirectory(QFileInfo(m_path).absolutePath());
    // QSettings encodes into a scratch file of ours (made exclusively, so never a link), whose
    // bytes then go into place atomically.
    AtomicFile scratch(m_path + QStringLiteral(".encode"), AtomicFile::Access::Private);
    if (!scratch.open())
        return false;
    {
        QSettings encoder(scratch.temporaryPath(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            encoder.setValue(it.key(), it.value());
        // setValue() alone may change only memory; sync() forces the write, so that status() can
        // report its failure.
        encoder.sync();
        if (encoder.status() != QSettings::NoError)
            return false;
    }
    // Opened afresh by name once the encoder is destroyed: QSettings may have put a new file under
    // that name.
    QFile encoded(scratch.temporaryPath());
    if (!encoded.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = encoded.readAll();
    encoded.close();
    scratch.discard();

    AtomicFile file(m_path);
    return file.open() && file.write(bytes) && file.commit();
}

} // namespace velmor
