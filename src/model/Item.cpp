// Item's record: construction from library records, the restoring initialiser, its cache paths
// and its properties. The archived form is in ItemArchive.cpp, the fetches in ItemAudioFetch.cpp
// and ItemImageFetch.cpp.
#include "model/Item.h"

#include "cVelmorMusic.h"
#include "model/CoverStore.h"
#include "model/ImageCache.h"
#include "model/ItemCacheFiles.h"
#include "model/ItemFileName.h"
#include "platform/Files.h"

#include <QUuid>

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
    item->setDurationMs(std::max(0, track->durationMs));
    item->setLyricsAvailable(track->lyricsAvailable);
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

// A record's cover address becomes the thumbnail's address. It is fetched when a row shows the
// item (CoverStore), not for every item of a list.
void Item::takeCover(const char *address) {
    if (!address)
        return;
    setCoverUri(urlOf(address));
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

// One file per cover address, shared by every item with that cover.
std::optional<QString> Item::thumbnailPath() const {
    std::optional<Url> cover = coverUri();
    if (!cover || !thumbmailsCache())
        return std::nullopt;
    return CoverStore::filePathFor(*cover);
}
std::optional<QString> Item::imagePath() const {
    return cachedFilePath(imagesCache(), ".png");
}
std::optional<QString> Item::trackPath() const {
    return cachedFilePath(tracksCache(), ".mp3");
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
VELMOR_ITEM_VALUE_PROPERTY(int, durationMs, setDurationMs, m_durationMs)
VELMOR_ITEM_VALUE_PROPERTY(bool, lyricsAvailable, setLyricsAvailable, m_lyricsAvailable)
VELMOR_ITEM_PROPERTY(std::shared_ptr<const Lyrics>, lyrics, setLyrics, m_lyrics)
VELMOR_ITEM_VALUE_PROPERTY(int, uid, setUid, m_uid)
VELMOR_ITEM_VALUE_PROPERTY(int, kind, setKind, m_kind)
VELMOR_ITEM_PROPERTY(std::optional<Url>, coverUri, setCoverUri, m_coverUri)
VELMOR_ITEM_PROPERTY(std::optional<Url>, downloadURL, setDownloadURL, m_downloadURL)
VELMOR_ITEM_VALUE_PROPERTY(bool, hasDownloadURL, setHasDownloadURL, m_hasDownloadURL)
VELMOR_ITEM_VALUE_PROPERTY(bool, hasFile, setHasFile, m_hasFile)

// An image of its own (a restored item's, one set by hand), else the store's decoded cover of its
// address while the store's memory holds it.
std::optional<QImage> Item::coverImage() const {
    std::optional<Url> cover;
    {
        std::lock_guard lock(m_mutex);
        if (m_coverImage)
            return m_coverImage;
        cover = m_coverUri;
    }
    if (!cover)
        return std::nullopt;
    return CoverStore::memoryCache().image(cover->toString());
}
void Item::setCoverImage(const std::optional<QImage> &image) {
    std::lock_guard lock(m_mutex);
    m_coverImage = image;
}

namespace {
// Full-size covers are large (a megabyte or more decoded): only the last few asked for stay in
// memory, which covers the playing item and the next. One evicted comes back from its file.
ImageCache &fullSizeCovers() {
    // Never destroyed: workers may still fill it while the process exits.
    static ImageCache *cache = new ImageCache(ImageCache::Limit::Images, Item::kFullSizeCoversKept);
    return *cache;
}
} // namespace

QString Item::artImageKey() const {
    std::lock_guard lock(m_mutex);
    return m_itemId.value_or(QString());
}
std::optional<QImage> Item::artImage() const {
    if (!hasArtImageSet())
        return std::nullopt;
    if (std::optional<QImage> image = fullSizeCovers().image(artImageKey()))
        return image;
    std::optional<Url> file = artImageURL();
    if (!file || !file->isFileUrl())
        return std::nullopt;
    std::optional<QImage> image = imageFromFile(file->toLocalFile());
    if (image)
        fullSizeCovers().insert(artImageKey(), *image);
    return image;
}
void Item::setArtImage(const std::optional<QImage> &image) {
    {
        std::lock_guard lock(m_mutex);
        m_hasArtImageSet = image.has_value();
    }
    if (image)
        fullSizeCovers().insert(artImageKey(), *image);
}
bool Item::hasArtImageSet() const {
    std::lock_guard lock(m_mutex);
    return m_hasArtImageSet;
}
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
