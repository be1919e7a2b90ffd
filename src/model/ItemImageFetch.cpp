// Item's image fetches: the list row's thumbnail and the full-size cover.
#include "model/Item.h"

#include "cVelmorMusic.h"
#include "model/CoverStore.h"
#include "model/ItemCacheFiles.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

namespace velmor {

// ---- thumbnail ---------------------------------------------------------------------------

// The cover store keeps one file and one decoded image per cover address; the item keeps none.
void Item::downloadSmallImage() {
    std::optional<Url> cover = coverUri();
    if (!cover || !thumbmailsCache())
        return; // a restored item has no cache folders
    if (!isMainThread()) {
        runOnMain([self = shared_from_this()] { self->downloadSmallImage(); });
        return;
    }
    std::weak_ptr<Item> weak = weak_from_this();
    CoverStore &store = CoverStore::shared();
    store.fetch(*cover, &store, [weak](const QImage &image) {
        if (std::shared_ptr<Item> self = weak.lock())
            if (auto view = self->imageView())
                view->setImage(image);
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

} // namespace velmor
