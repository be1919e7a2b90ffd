#include "model/ItemCacheFiles.h"

#include "platform/Files.h"
#include "platform/UrlFetch.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace velmor {

// The folders are made once per caches directory; one removed while the client runs (by the
// listener, or a cleaning tool) is made again before a file goes into it. A stat when it exists.
void makeFolderOf(const QString &path) {
    Files::createDirectory(QFileInfo(path).absolutePath());
}

std::optional<QImage> fetchImageInto(const Url &address, const QString &finalPath) {
    makeFolderOf(finalPath);
    const QString temporary = finalPath + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::Id128) +
                              QStringLiteral(".download");
    std::optional<QImage> image;
    if (UrlFetch::downloadToFile(address, temporary)) {
        QImage decoded(temporary);
        // rename() replaces a file another fetch of the same cover put there in one step, so a
        // reader never finds the name missing in between.
        if (!decoded.isNull() && std::rename(QFile::encodeName(temporary).constData(),
                                             QFile::encodeName(finalPath).constData()) == 0)
            image = decoded;
    }
    QFile::remove(temporary);
    return image;
}

std::optional<QImage> imageFromFile(const QString &path) {
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace velmor
