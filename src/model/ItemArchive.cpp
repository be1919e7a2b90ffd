// Item's archived form: the sixteen values under their keys, and the play queue's items made
// from it.
#include "model/Item.h"

#include "platform/KeyedArchive.h"

#include <QBuffer>

#include <algorithm>
#include <cstdint>

namespace velmor {

// ---- archived form ---------------------------------------------------------------------

namespace {

// No address stays no value rather than becoming an empty text, so encodeWithCoder() hands the
// coder the difference between the two.
std::optional<QString> urlText(const std::optional<Url> &url) {
    if (!url)
        return std::nullopt;
    return url->toString();
}

// Text that does not parse as an address gives none, just as a missing entry does, so a damaged
// address does not stop the rest of the item from being restored.
std::optional<Url> urlFromArchive(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    return Url::fromString(*text);
}

// A null image counts as no image. The buffer writes straight into bytes, so it has to be open for
// writing before the save.
std::optional<QByteArray> pngOf(const std::optional<QImage> &image) {
    if (!image || image->isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image->save(&buffer, "PNG");
    return bytes;
}

std::optional<QImage> imageFromArchive(const std::optional<QByteArray> &bytes) {
    if (!bytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    // QImage reports bytes it cannot decode as a null image; turning that into none keeps a
    // restored item from holding a cover that cannot be drawn.
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The archive's integers are 64-bit and the item's are int. A bare cast would wrap 4294967297 to
// 1; clamping gives 2147483647 instead.
int clampedInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The keys must match those in initWithCoder() letter for letter. Each getter takes the item's
// lock by itself, so a change made during encoding can show in some values and not in others.
void Item::encodeWithCoder(KeyedArchive &coder) const {
    coder.encodeString(QStringLiteral("token"), token());
    coder.encodeString(QStringLiteral("itemId"), itemId());
    coder.encodeInteger(QStringLiteral("itemType"), itemType());
    coder.encodeString(QStringLiteral("title"), title());
    coder.encodeString(QStringLiteral("subtitle"), subtitle());
    coder.encodeString(QStringLiteral("albumTitle"), albumTitle());
    coder.encodeInteger(QStringLiteral("albumId"), albumId());
    coder.encodeInteger(QStringLiteral("uid"), uid());
    coder.encodeInteger(QStringLiteral("kind"), kind());
    coder.encodeString(QStringLiteral("coverUri"), urlText(coverUri()));
    coder.encodeString(QStringLiteral("downloadURL"), urlText(downloadURL()));
    coder.encodeBool(QStringLiteral("hasDownloadURL"), hasDownloadURL());
    coder.encodeBool(QStringLiteral("hasFile"), hasFile());
    coder.encodeBytes(QStringLiteral("coverImage"), pngOf(coverImage()));
    coder.encodeString(QStringLiteral("artImageURL"), urlText(artImageURL()));
    coder.encodeBool(QStringLiteral("hasArtImage"), hasAtrImage());
}

std::shared_ptr<Item> Item::initWithCoder(const KeyedArchive &coder) {
    // restore() takes its values by position, and neighbours such as albumId, uid and kind share a
    // type, so a swapped pair would still compile.
    return restore(
        coder.decodeString(QStringLiteral("token")), coder.decodeString(QStringLiteral("itemId")),
        clampedInt(coder.decodeInteger(QStringLiteral("itemType"))),
        coder.decodeString(QStringLiteral("title")), coder.decodeString(QStringLiteral("subtitle")),
        coder.decodeString(QStringLiteral("albumTitle")),
        clampedInt(coder.decodeInteger(QStringLiteral("albumId"))),
        clampedInt(coder.decodeInteger(QStringLiteral("uid"))),
        clampedInt(coder.decodeInteger(QStringLiteral("kind"))),
        urlFromArchive(coder.decodeString(QStringLiteral("coverUri"))),
        urlFromArchive(coder.decodeString(QStringLiteral("downloadURL"))),
        coder.decodeBool(QStringLiteral("hasDownloadURL")),
        coder.decodeBool(QStringLiteral("hasFile")),
        imageFromArchive(coder.decodeBytes(QStringLiteral("coverImage"))),
        urlFromArchive(coder.decodeString(QStringLiteral("artImageURL"))),
        coder.decodeBool(QStringLiteral("hasArtImage")));
}

std::shared_ptr<Item> Item::withArchive(const KeyedArchive &coder) {
    auto item = initWithCoder(coder);
    // This has to come before trackPath(), which gives none without cache folders; every item
    // would then lose its file below.
    item->attachCache();
    std::optional<QString> file = item->trackPath();
    if (item->hasFile() && file) {
        // Where this profile keeps the file now; the archived address may name another folder.
        item->setDownloadURL(Url::fromFilePath(*file));
        item->setHasDownloadURL(true);
    } else {
        // All three are cleared together: an item archived with a remote address and
        // hasDownloadURL true would otherwise still claim an address that is gone.
        item->setHasFile(false);
        item->setHasDownloadURL(false);
        item->setDownloadURL(std::nullopt);
    }
    return item;
}

} // namespace velmor
