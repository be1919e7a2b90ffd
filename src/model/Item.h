// Item: the application's one model of a catalogue entry (track, podcast, podcast episode,
// playlist or album), with the access token it was made with, its display texts, its thumbnail
// and the state of its cached files.
//
// Cache layout, under the caches directory: "images/<id>.png" (full-size cover), "tracks/<id>.mp3"
// (audio), where <id> is the item id made safe as a file name (ItemFileName.h); thumbnails are
// kept once per cover address, however many items share it (CoverStore.h). Files are only ever
// complete: every transfer goes to a temporary file that is renamed into place once whole. Nothing
// deletes them; any later item with the same id finds them.
//
// Fetches. Each first looks in the cache; a hit completes before the call returns, on the
// calling thread, without any request. A miss runs on one of the item's queues (the thumbnail on
// a queue of its own on the network lane) and completes on the main thread:
//   downloadSmallImage()      main thread: the thumbnail into the row's image view, through the
//                             cover store; coverImage() then reads the store's memory
//   prepareDownloadURL(done)  the remote audio address into downloadURL; calls every completion
//                             given while it was under way (a call during a resolution joins
//                             it: a prefetch never takes over the completion of a start)
//   downloadFile(done)        the audio file into the cache, then downloadURL is its file URL;
//                             calls this very call's done, also when the transfer failed (then
//                             hasFile stays false and downloadURL stays the remote address)
//   prepareImage(done)        the full-size cover into artImage; calls the stored completion.
//                             Decoded full-size covers are kept for the last few items only
//                             (kFullSizeCoversKept); artImage() reads an evicted one's file again
// A resolution that ends without any address (no connection, the service refused) calls the
// failure completion stored at that moment, if any, on the main thread, and drops the waiting
// completions; once the audio is in the cache meanwhile it calls them instead.
//
// Cache folders removed while the client runs are made again before the next file goes in.
//
// Files: the record here and in Item.cpp, the archived form in ItemArchive.cpp, the address and
// audio fetches in ItemAudioFetch.cpp, the thumbnail and full-size cover in ItemImageFetch.cpp.
//
// Threads: items are made on worker threads and used on the main thread and on their queues'
// workers. Every property access is atomic on its own (one lock per item around its fields);
// no group of properties changes as a unit.
#pragma once

#include "platform/OperationQueue.h"
#include "platform/Url.h"
#include "ui/ImageView.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct track_t;
struct album_t;
struct playlist_t;

namespace velmor {

class KeyedArchive;
struct Lyrics;

class Item : public std::enable_shared_from_this<Item> {
  public:
    enum ItemType { Track = 0, Podcast = 1, PodcastEpisode = 2, Playlist = 3, Album = 4 };
    // Decoded full-size covers kept in memory, the most recently set or read ones.
    static constexpr int kFullSizeCoversKept = 3;
    using Completion = std::function<void(const std::shared_ptr<Item> &)>;

    // The plain initialiser: defaults, three queues, the cache folders.
    static std::shared_ptr<Item> create();

    // Posted (object: the item) when an audio file could not be cached for lack of room on the
    // disk; the item plays from its remote address. Before the transfer's completion runs.
    static inline const QString kCacheFullNotification = QStringLiteral("VelmorCacheFull");
    // From library records. They only read the record; it stays the caller's. They fetch
    // nothing: a row that shows the item asks for its thumbnail.
    static std::shared_ptr<Item> withTrack(const track_t *track, const QString &token);
    static std::shared_ptr<Item> withPlaylist(const playlist_t *playlist, const QString &token);
    static std::shared_ptr<Item> withAlbum(const album_t *album, const QString &token);
    // The restoring initialiser: exactly these sixteen values, and nothing else (no queues, no
    // cache paths: its fetches do nothing and never call back).
    static std::shared_ptr<Item>
    restore(const std::optional<QString> &token, const std::optional<QString> &itemId, int itemType,
            const std::optional<QString> &title, const std::optional<QString> &subtitle,
            const std::optional<QString> &albumTitle, int albumId, int uid, int kind,
            const std::optional<Url> &coverUri, const std::optional<Url> &downloadURL,
            bool hasDownloadURL, bool hasFile, const std::optional<QImage> &coverImage,
            const std::optional<Url> &artImageURL, bool hasArtImage);

    // The archived form: the sixteen values under their keys.
    void encodeWithCoder(KeyedArchive &coder) const;
    static std::shared_ptr<Item> initWithCoder(const KeyedArchive &coder);
    // An item for the play queue from its archived form: the sixteen values, plus what the plain
    // initialiser gives beyond its defaults (cache folders and queues), so it can be played. An
    // address from an earlier run is dropped, since remote addresses expire: it plays from its
    // cached file, or resolves again.
    static std::shared_ptr<Item> withArchive(const KeyedArchive &coder);

    void downloadSmallImage();
    void prepareDownloadURL(Completion completion);
    void downloadFile(Completion completion);
    void prepareImage(Completion completion);
    // The audio the item was marked as holding is no longer in the cache (evicted, cleared, its
    // folder removed): from now on it resolves its address again. Does nothing otherwise.
    void forgetMissingFile();

    // Properties.
    std::optional<QString> token() const;
    void setToken(const std::optional<QString> &token);
    std::optional<QString> itemId() const;
    void setItemId(const std::optional<QString> &itemId);
    int itemType() const;
    void setItemType(int itemType);
    std::optional<QString> title() const;
    void setTitle(const std::optional<QString> &title);
    std::optional<QString> subtitle() const;
    void setSubtitle(const std::optional<QString> &subtitle);
    std::optional<QString> albumTitle() const;
    void setAlbumTitle(const std::optional<QString> &albumTitle);
    int albumId() const;
    void setAlbumId(int albumId);
    int uid() const;
    void setUid(int uid);
    int kind() const;
    void setKind(int kind);
    std::optional<Url> coverUri() const;
    void setCoverUri(const std::optional<Url> &coverUri);
    std::optional<Url> downloadURL() const;
    void setDownloadURL(const std::optional<Url> &downloadURL);
    bool hasDownloadURL() const;
    void setHasDownloadURL(bool has);
    bool hasFile() const;
    void setHasFile(bool has);
    std::optional<QImage> coverImage() const;
    void setCoverImage(const std::optional<QImage> &image);
    std::shared_ptr<ImageView> imageView() const;
    void setImageView(const std::shared_ptr<ImageView> &view);
    std::optional<QImage> artImage() const;
    void setArtImage(const std::optional<QImage> &image);
    std::optional<Url> artImageURL() const;
    void setArtImageURL(const std::optional<Url> &url);
    // The track's length from the catalogue, 0 when not known; and whether the service has its
    // lyrics. Neither is among the archived values.
    int durationMs() const;
    void setDurationMs(int durationMs);
    bool lyricsAvailable() const;
    void setLyricsAvailable(bool available);
    // The lyrics once they were asked for (none before), kept with the item for its next play.
    std::shared_ptr<const Lyrics> lyrics() const;
    void setLyrics(const std::shared_ptr<const Lyrics> &lyrics);
    // "hasAtrImage" (archived under "hasArtImage") and "thumbmailsCache" are misspelt on
    // purpose: they are the names this system has always given them, and other parts of it use
    // them as they are.
    bool hasAtrImage() const;
    void setHasAtrImage(bool has);
    std::optional<QString> thumbmailsCache() const;
    std::optional<QString> imagesCache() const;
    std::optional<QString> tracksCache() const;
    Completion onImageReady() const;
    void setOnImageReady(Completion completion);
    Completion onDownloadURLFailed() const;
    void setOnDownloadURLFailed(Completion completion);

    // Paths of the item's cached files; none for an item without cache folders.
    std::optional<QString> thumbnailPath() const;
    std::optional<QString> imagePath() const;
    std::optional<QString> trackPath() const;

    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

  private:
    struct PrivateTag {};

  public:
    explicit Item(PrivateTag) {}

  private:
    struct Queues {
        OperationQueue prepareDownloadURL;
        OperationQueue downloadFile;
        OperationQueue prepareImage;
    };

    void initialise();
    void attachCache(); // cache folders and queues, as the plain initialiser gives them
    void takeCover(const char *address);
    std::shared_ptr<Queues> queues(); // made at the first fetch; none for a restored item
    std::optional<QString> cachedFilePath(const std::optional<QString> &folder,
                                          const char *extension) const;
    void onAddressResolved(const Url &address);
    void onResolutionFailed();
    std::vector<Completion> endResolution(); // main thread: the waiters, the resolution over
    void markFileCached(const QString &file);
    void fetchArtImage(const char *coverAddress);
    QString artImageKey() const;
    bool hasArtImageSet() const;

    friend int getFileUrl(void *, const char *, const char *);
    friend int getTrackWithImage(void *, track_t *, const char *);

    mutable std::mutex m_mutex; // guards every field below
    std::optional<QString> m_token;
    std::optional<QString> m_itemId;
    int m_itemType = 0;
    std::optional<QString> m_title;
    std::optional<QString> m_subtitle;
    std::optional<QString> m_albumTitle;
    int m_albumId = 0;
    int m_uid = 0;
    int m_kind = 0;
    std::optional<Url> m_coverUri;
    std::optional<Url> m_downloadURL;
    bool m_hasDownloadURL = false;
    bool m_hasFile = false;
    std::optional<QImage> m_coverImage;
    std::weak_ptr<ImageView> m_imageView;
    bool m_hasArtImageSet = false; // the image itself is in a small shared cache
    std::optional<Url> m_artImageURL;
    int m_durationMs = 0;
    bool m_lyricsAvailable = false;
    std::shared_ptr<const Lyrics> m_lyrics;
    bool m_hasAtrImage = false;               // the system's own spelling (see hasAtrImage())
    std::optional<QString> m_thumbmailsCache; // the system's own spelling (see thumbmailsCache())
    std::optional<QString> m_imagesCache;
    std::optional<QString> m_tracksCache;
    bool m_hasQueues = false; // the plain initialiser gives an item its queues
    std::shared_ptr<Queues> m_queues;
    // Whether a resolution is under way, and who waits for its address.
    bool m_resolving = false;
    std::vector<Completion> m_downloadURLWaiters;
    Completion m_onImageReady;
    Completion m_onDownloadURLFailed;
};

} // namespace velmor
