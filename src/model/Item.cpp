#include "model/Item.h"

#include "cVelmorMusic.h"
#include "model/ItemFileName.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UrlFetch.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace velmor {

namespace {

struct CacheFolders {
    QString thumbnails, images, tracks;
};

// The three cache folders, made once per caches directory rather than three times per item: a
// list of 10,000 items costs no directory requests beyond the first.
CacheFolders cacheFolders() {
    static std::mutex mutex;
    static QString madeFor;
    static CacheFolders folders;
    const QString caches = Files::cachesDirectory();
    std::lock_guard lock(mutex);
    if (madeFor != caches || madeFor.isEmpty()) {
        folders = {Files::appendingPathComponent(caches, QStringLiteral("thumbnails")),
                   Files::appendingPathComponent(caches, QStringLiteral("images")),
                   Files::appendingPathComponent(caches, QStringLiteral("tracks"))};
        // A folder that cannot be made is not reported; writes into it then fail quietly.
        Files::createDirectory(folders.thumbnails);
        Files::createDirectory(folders.images);
        Files::createDirectory(folders.tracks);
        madeFor = caches;
    }
    return folders;
}

std::optional<QString> textOf(const char *utf8) {
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

std::optional<Url> urlOf(const char *utf8) {
    if (!utf8)
        return std::nullopt;
    return Url::fromString(QString::fromUtf8(utf8));
}

// Artists' names joined with ", "; an artist without a name adds nothing, not even a separator.
template <typename Artist> QString joinedArtists(const Artist *artists, int count) {
    QString joined;
    for (int i = 0; i < count; ++i) {
        if (!artists[i].name)
            continue;
        joined += QString::fromUtf8(artists[i].name);
        if (i != count - 1)
            joined += QStringLiteral(", ");
    }
    return joined;
}

int itemTypeOfTrack(const char *type) {
    if (!type)
        return Item::Track;
    const QByteArray kind(type);
    if (kind == "podcast")
        return Item::Podcast;
    if (kind == "podcast-episode")
        return Item::PodcastEpisode;
    if (kind == "album")
        return Item::Album;
    return Item::Track;
}

// A track without any id still needs an id of its own. Texts from the service never hold a
// NUL character, so an id that starts with one can never be a real id.
QString idOfTrackWithoutId() {
    // Unique across runs too: cached files outlive the process, and a counter would start again.
    return QString(QChar(0)) + QStringLiteral("no-id-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The folders are made once per caches directory; one removed while the client runs (by the
// listener, or a cleaning tool) is made again before a file goes into it. A stat when it exists.
void makeFolderOf(const QString &path) {
    Files::createDirectory(QFileInfo(path).absolutePath());
}

// Downloads an image beside its final path and moves it into place only when it decodes: an
// error page or a broken file never becomes a cached image. Gives the image, or none.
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

} // namespace

// ---- construction ------------------------------------------------------------------------

void Item::initialise() {
    m_itemId = QStringLiteral("undefined");
    m_subtitle = QString();
    m_albumTitle = QString();
    attachCache();
}

void Item::attachCache() {
    CacheFolders folders = cacheFolders();
    std::lock_guard lock(m_mutex);
    m_hasQueues = true;
    m_thumbmailsCache = folders.thumbnails;
    m_imagesCache = folders.images;
    m_tracksCache = folders.tracks;
}

// Most items of a list never fetch anything but their thumbnail, so their three queues are made
// when the first fetch needs them rather than with the item.
std::shared_ptr<Item::Queues> Item::queues() {
    std::lock_guard lock(m_mutex);
    if (m_hasQueues && !m_queues)
        m_queues = std::make_shared<Queues>();
    return m_queues;
}

std::shared_ptr<Item> Item::create() {
    auto item = std::make_shared<Item>(PrivateTag{});
    item->initialise();
    return item;
}

std::shared_ptr<Item> Item::withTrack(const track_t *track, const QString &token) {
    auto item = create();
    if (!track)
        return item;
    item->setToken(token);
    if (track->realId)
        item->setItemId(textOf(track->realId));
    else if (track->id)
        item->setItemId(textOf(track->id));
    else
        item->setItemId(idOfTrackWithoutId());
    item->setItemType(itemTypeOfTrack(track->type));
    if (track->title)
        item->setTitle(textOf(track->title));
    if (track->artists)
        item->setSubtitle(joinedArtists(track->artists, track->artists_count));
    if (track->albums_count > 0 && track->albums) {
        if (track->albums[0].title)
            item->setAlbumTitle(textOf(track->albums[0].title));
        item->setAlbumId(track->albums[0].id);
    }
    item->takeCover(track->coverUri);
    return item;
}

std::shared_ptr<Item> Item::withPlaylist(const playlist_t *playlist, const QString &token) {
    auto item = create();
    item->setToken(token);
    item->setItemType(Playlist);
    if (!playlist)
        return item;
    item->setUid(playlist->uid);
    item->setKind(playlist->kind);
    item->setItemId(QStringLiteral("%1_%2").arg(playlist->uid).arg(playlist->kind));
    if (playlist->title)
        item->setTitle(textOf(playlist->title));
    if (playlist->description)
        item->setSubtitle(textOf(playlist->description));
    item->takeCover(playlist->ogImage);
    return item;
}

std::shared_ptr<Item> Item::withAlbum(const album_t *album, const QString &token) {
    auto item = create();
    item->setToken(token);
    item->setItemType(Album);
    item->setSubtitle(QString());
    if (!album)
        return item;
    item->setItemId(textOf(album->id_text));
    if (album->type && QByteArray(album->type) == "podcast")
        item->setItemType(Podcast);
    if (album->title)
        item->setTitle(textOf(album->title));
    if (album->artists)
        item->setSubtitle(joinedArtists(album->artists, album->artists_count));
    item->takeCover(album->coverUri);
    return item;
}

std::shared_ptr<Item> Item::restore(const std::optional<QString> &token,
                                    const std::optional<QString> &itemId, int itemType,
                                    const std::optional<QString> &title,
                                    const std::optional<QString> &subtitle,
                                    const std::optional<QString> &albumTitle, int albumId, int uid,
                                    int kind, const std::optional<Url> &coverUri,
                                    const std::optional<Url> &downloadURL, bool hasDownloadURL,
                                    bool hasFile, const std::optional<QImage> &coverImage,
                                    const std::optional<Url> &artImageURL, bool hasArtImage) {
    auto item = std::make_shared<Item>(PrivateTag{});
    item->setToken(token);
    item->setItemId(itemId);
    item->setItemType(itemType);
    item->setTitle(title);
    item->setSubtitle(subtitle);
    item->setAlbumTitle(albumTitle);
    item->setAlbumId(albumId);
    item->setUid(uid);
    item->setKind(kind);
    item->setCoverUri(coverUri);
    item->setDownloadURL(downloadURL);
    item->setHasDownloadURL(hasDownloadURL);
    item->setHasFile(hasFile);
    item->setCoverImage(coverImage);
    item->setArtImageURL(artImageURL);
    item->setHasAtrImage(hasArtImage);
    return item;
}

// A record's cover address becomes the thumbnail's address, and its fetch starts at once.
void Item::takeCover(const char *address) {
    if (!address)
        return;
    setCoverUri(urlOf(address));
    downloadSmallImage();
}

// ---- archived form ---------------------------------------------------------------------

namespace {

std::optional<QString> urlText(const std::optional<Url> &url) {
    if (!url)
        return std::nullopt;
    return url->toString();
}

std::optional<Url> urlFromArchive(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    return Url::fromString(*text);
}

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
    if (image.isNull())
        return std::nullopt;
    return image;
}

int clampedInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

} // namespace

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
    item->attachCache();
    std::optional<QString> file = item->trackPath();
    if (item->hasFile() && file) {
        // Where this profile keeps the file now; the archived address may name another folder.
        item->setDownloadURL(Url::fromFilePath(*file));
        item->setHasDownloadURL(true);
    } else {
        item->setHasFile(false);
        item->setHasDownloadURL(false);
        item->setDownloadURL(std::nullopt);
    }
    return item;
}

// ---- cached files ----------------------------------------------------------------------

std::optional<QString> Item::cachedFilePath(const std::optional<QString> &folder,
                                            const char *extension) const {
    std::optional<QString> id = itemId();
    if (!folder || !id)
        return std::nullopt;
    return Files::appendingPathComponent(*folder,
                                         fileNameForItemId(*id) + QLatin1String(extension));
}

std::optional<QString> Item::thumbnailPath() const {
    return cachedFilePath(thumbmailsCache(), ".png");
}
std::optional<QString> Item::imagePath() const {
    return cachedFilePath(imagesCache(), ".png");
}
std::optional<QString> Item::trackPath() const {
    return cachedFilePath(tracksCache(), ".mp3");
}

// ---- thumbnail ---------------------------------------------------------------------------

void Item::downloadSmallImage() {
    std::optional<QString> path = thumbnailPath();
    if (!path)
        return;
    auto self = shared_from_this();
    auto show = [self](std::optional<QImage> image) {
        runOnMainAndWait([&] {
            self->setCoverImage(image);
            if (auto view = self->imageView())
                view->setImage(image.value_or(QImage()));
        });
    };
    if (Files::fileExists(*path)) {
        show(imageFromFile(*path));
        return;
    }
    std::optional<Url> cover = coverUri();
    if (!cover)
        return;
    // A queue of its own on the network lane: a list of thousands of items waits its turn for
    // the lane's few transfers instead of opening thousands at once.
    OperationQueue(Lane::Network).addOperation([self, show, cover = *cover, path = *path] {
        show(fetchImageInto(cover, path));
    });
}

// ---- download address ------------------------------------------------------------------

namespace {

// One resolution's view of the library's deliveries: whether any address came.
struct Resolution {
    Item *item;
    bool resolved = false;
};

} // namespace

int getFileUrl(void *userData, const char *address, const char *error) {
    auto *resolution = static_cast<Resolution *>(userData);
    Item *item = resolution->item;
    if (error) {
        qCWarning(lcVelmor, "%s", error);
        return 0;
    }
    if (!address)
        return 0;
    std::optional<Url> url = Url::fromString(QString::fromUtf8(address));
    if (!url) {
        qCWarning(lcVelmor, "the service gave a download address that does not parse");
        return 0; // try the next encoding
    }
    resolution->resolved = true;
    item->onAddressResolved(*url);
    return 1;
}

void Item::onAddressResolved(const Url &address) {
    {
        // Here, on the resolving worker. A file that landed meanwhile (this item's transfer, or
        // another item's with the same id) stays what the item plays: a remote address expires.
        std::lock_guard lock(m_mutex);
        if (!m_hasFile)
            m_downloadURL = address;
    }
    auto self = shared_from_this();
    runOnMainAndWait([self] {
        self->setHasDownloadURL(true);
        if (Completion completion = self->onDownloadURLReady())
            completion(self);
    });
}

void Item::onResolutionFailed(unsigned generation) {
    auto self = shared_from_this();
    runOnMainAndWait([self, generation] {
        Completion failed;
        {
            std::lock_guard lock(self->m_mutex);
            // A later resolution is under way (it reports for itself), or the file landed
            // meanwhile: nothing failed that anyone waits for.
            if (generation != self->m_resolutionGeneration || self->m_hasFile)
                return;
            failed = self->m_onDownloadURLFailed;
        }
        if (failed)
            failed(self);
    });
}

void Item::prepareDownloadURL(Completion completion) {
    setOnDownloadURLReady(completion);
    std::optional<QString> file = trackPath();
    std::shared_ptr<Queues> queues = this->queues();
    if (!file || !queues)
        return; // a restored item has neither cache folders nor queues
    if (Files::fileExists(*file)) {
        markFileCached(*file);
        if (completion)
            completion(shared_from_this());
        return;
    }
    queues->downloadFile.cancelAllOperations();
    queues->prepareDownloadURL.cancelAllOperations();
    unsigned generation;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_resolutionGeneration;
    }
    auto self = shared_from_this();
    queues->prepareDownloadURL.addOperation([self, generation] {
        QByteArray token = self->token().value_or(QString()).toUtf8();
        QByteArray id = self->itemId().value_or(QString()).toUtf8();
        Resolution resolution{self.get()};
        c_velmor_music_get_download_url(token.constData(), id.constData(), &resolution, getFileUrl);
        if (!resolution.resolved)
            self->onResolutionFailed(generation);
    });
}

void Item::forgetMissingFile() {
    std::optional<QString> file = trackPath();
    if (!hasFile() || !file || Files::fileExists(*file))
        return;
    std::lock_guard lock(m_mutex);
    m_hasFile = false;
    m_hasDownloadURL = false;
    m_downloadURL.reset();
}

// ---- audio file ------------------------------------------------------------------------

// The audio is in the cache: play it from there from now on.
void Item::markFileCached(const QString &file) {
    setHasFile(true);
    setHasDownloadURL(true);
    setDownloadURL(Url::fromFilePath(file));
}

void Item::downloadFile(Completion completion) {
    std::optional<QString> file = trackPath();
    std::shared_ptr<Queues> queues = this->queues();
    if (!file || !queues)
        return;
    if (Files::fileExists(*file)) {
        markFileCached(*file);
        if (completion)
            completion(shared_from_this());
        return;
    }
    prepareDownloadURL([completion, file = *file, queues](const std::shared_ptr<Item> &item) {
        queues->downloadFile.cancelAllOperations();
        queues->downloadFile.addOperation([item, completion, file] {
            makeFolderOf(file);
            std::optional<Url> remote = item->downloadURL();
            // Only a whole transfer lands at the final name; a failed one leaves the item
            // playing from the remote address, and the prefetch chain still goes on.
            bool complete =
                remote && !remote->isFileUrl() && UrlFetch::downloadToFile(*remote, file);
            // An empty reply is no audio, and a cached file is never fetched again: drop it.
            if (complete && QFileInfo(file).size() == 0) {
                QFile::remove(file);
                complete = false;
            }
            if (!complete)
                qCWarning(lcVelmor, "audio transfer for a queued track did not complete");
            runOnMainAndWait([&] {
                if (complete)
                    item->markFileCached(file);
                if (completion)
                    completion(item);
            });
        });
    });
}

// ---- full-size cover -------------------------------------------------------------------

int getTrackWithImage(void *userData, track_t *track, const char *error) {
    auto *item = static_cast<Item *>(userData);
    if (error)
        qCWarning(lcVelmor, "%s", error);
    else if (track && track->coverUri)
        item->fetchArtImage(track->coverUri);
    // A record without a cover address has nothing to fetch: the completion is not called.
    c_velmor_music_track_free(track);
    return 0;
}

void Item::fetchArtImage(const char *coverAddress) {
    std::optional<Url> cover = Url::fromString(QString::fromUtf8(coverAddress));
    std::optional<QString> path = imagePath();
    std::optional<QImage> image;
    if (cover && path)
        image = fetchImageInto(*cover, *path);
    auto self = shared_from_this();
    runOnMainAndWait([&] {
        self->setArtImage(image);
        self->setHasAtrImage(true);
        if (Completion completion = self->onImageReady())
            completion(self);
    });
}

void Item::prepareImage(Completion completion) {
    setOnImageReady(completion);
    std::optional<QString> path = imagePath();
    std::shared_ptr<Queues> queues = this->queues();
    if (!path || !queues)
        return;
    setArtImageURL(Url::fromFilePath(*path));
    if (Files::fileExists(*path)) {
        setArtImage(imageFromFile(*path));
        if (Completion stored = onImageReady())
            stored(shared_from_this());
        return;
    }
    queues->prepareImage.cancelAllOperations();
    auto self = shared_from_this();
    queues->prepareImage.addOperation([self] {
        QByteArray token = self->token().value_or(QString()).toUtf8();
        QByteArray id = self->itemId().value_or(QString()).toUtf8();
        c_velmor_music_get_track_by_id(token.constData(), nullptr, id.constData(), self.get(),
                                       getTrackWithImage);
    });
}

// ---- properties ------------------------------------------------------------------------

#define VELMOR_ITEM_PROPERTY(Type, getter, setter, member)                                         \
    Type Item::getter() const {                                                                    \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void Item::setter(const Type &value) {                                                         \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }
#define VELMOR_ITEM_VALUE_PROPERTY(Type, getter, setter, member)                                   \
    Type Item::getter() const {                                                                    \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void Item::setter(Type value) {                                                                \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

VELMOR_ITEM_PROPERTY(std::optional<QString>, token, setToken, m_token)
VELMOR_ITEM_PROPERTY(std::optional<QString>, itemId, setItemId, m_itemId)
VELMOR_ITEM_VALUE_PROPERTY(int, itemType, setItemType, m_itemType)
VELMOR_ITEM_PROPERTY(std::optional<QString>, title, setTitle, m_title)
VELMOR_ITEM_PROPERTY(std::optional<QString>, subtitle, setSubtitle, m_subtitle)
VELMOR_ITEM_PROPERTY(std::optional<QString>, albumTitle, setAlbumTitle, m_albumTitle)
VELMOR_ITEM_VALUE_PROPERTY(int, albumId, setAlbumId, m_albumId)
VELMOR_ITEM_VALUE_PROPERTY(int, uid, setUid, m_uid)
VELMOR_ITEM_VALUE_PROPERTY(int, kind, setKind, m_kind)
VELMOR_ITEM_PROPERTY(std::optional<Url>, coverUri, setCoverUri, m_coverUri)
VELMOR_ITEM_PROPERTY(std::optional<Url>, downloadURL, setDownloadURL, m_downloadURL)
VELMOR_ITEM_VALUE_PROPERTY(bool, hasDownloadURL, setHasDownloadURL, m_hasDownloadURL)
VELMOR_ITEM_VALUE_PROPERTY(bool, hasFile, setHasFile, m_hasFile)
VELMOR_ITEM_PROPERTY(std::optional<QImage>, coverImage, setCoverImage, m_coverImage)
VELMOR_ITEM_PROPERTY(std::optional<QImage>, artImage, setArtImage, m_artImage)
VELMOR_ITEM_PROPERTY(std::optional<Url>, artImageURL, setArtImageURL, m_artImageURL)
VELMOR_ITEM_VALUE_PROPERTY(bool, hasAtrImage, setHasAtrImage, m_hasAtrImage)

std::shared_ptr<ImageView> Item::imageView() const {
    std::lock_guard lock(m_mutex);
    return m_imageView.lock();
}
void Item::setImageView(const std::shared_ptr<ImageView> &view) {
    std::lock_guard lock(m_mutex);
    m_imageView = view;
}
std::optional<QString> Item::thumbmailsCache() const {
    std::lock_guard lock(m_mutex);
    return m_thumbmailsCache;
}
std::optional<QString> Item::imagesCache() const {
    std::lock_guard lock(m_mutex);
    return m_imagesCache;
}
std::optional<QString> Item::tracksCache() const {
    std::lock_guard lock(m_mutex);
    return m_tracksCache;
}
Item::Completion Item::onDownloadURLReady() const {
    std::lock_guard lock(m_mutex);
    return m_onDownloadURLReady;
}
void Item::setOnDownloadURLReady(Completion completion) {
    std::lock_guard lock(m_mutex);
    m_onDownloadURLReady = std::move(completion);
}
Item::Completion Item::onImageReady() const {
    std::lock_guard lock(m_mutex);
    return m_onImageReady;
}
void Item::setOnImageReady(Completion completion) {
    std::lock_guard lock(m_mutex);
    m_onImageReady = std::move(completion);
}
Item::Completion Item::onDownloadURLFailed() const {
    std::lock_guard lock(m_mutex);
    return m_onDownloadURLFailed;
}
void Item::setOnDownloadURLFailed(Completion completion) {
    std::lock_guard lock(m_mutex);
    m_onDownloadURLFailed = std::move(completion);
}

} // namespace velmor
