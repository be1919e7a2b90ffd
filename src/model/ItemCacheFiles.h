// Cached image files shared by the item's fetches: folders made again when removed, images that
// reach their final name only once whole and decodable.
#pragma once

#include "platform/Url.h"

#include <QImage>
#include <QString>

#include <optional>

namespace velmor {

// Makes the folder of a cache file unless it is there (a stat when it is).
void makeFolderOf(const QString &path);
// Downloads an image beside its final path and moves it into place only when it decodes: an
// error page or a broken file never becomes a cached image. Gives the image, or none.
std::optional<QImage> fetchImageInto(const Url &address, const QString &finalPath);
// The image in a file, or none when there is none or it does not decode.
std::optional<QImage> imageFromFile(const QString &path);

} // namespace velmor
