// Item's audio fetches: the download address from the service, and the audio file into the
// cache.
#include "model/Item.h"

#include "cVelmorMusic.h"
#include "model/ItemCacheFiles.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlFetch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

namespace velmor {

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
        for (const Completion &waiter : self->endResolution())
            waiter(self);
    });
}

void Item::onResolutionFailed() {
    auto self = shared_from_this();
    runOnMainAndWait([self] {
        std::vector<Completion> waiters = self->endResolution();
        // The file landed meanwhile: nothing failed, and whoever waits can play it.
        if (self->hasFile()) {
            for (const Completion &waiter : waiters)
                waiter(self);
            return;
        }
        if (Completion failed = self->onDownloadURLFailed())
            failed(self);
    });
}

std::vector<Item::Completion> Item::endResolution() {
    std::lock_guard lock(m_mutex);
    m_resolving = false;
    return std::exchange(m_downloadURLWaiters, {});
}

void Item::prepareDownloadURL(Completion completion) {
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
    // A transfer still waiting would fetch from an address about to be replaced.
    queues->downloadFile.cancelAllOperations();
    {
        // One resolution at a time: a call while one is under way waits for its address too,
        // so a prefetch and the start of the same item both get theirs.
        std::lock_guard lock(m_mutex);
        if (completion)
            m_downloadURLWaiters.push_back(std::move(completion));
        if (std::exchange(m_resolving, true))
            return;
    }
    auto self = shared_from_this();
    queues->prepareDownloadURL.addOperation([self] {
        QByteArray token = self->token().value_or(QString()).toUtf8();
        QByteArray id = self->itemId().value_or(QString()).toUtf8();
        Resolution resolution{self.get()};
        c_velmor_music_get_download_url(token.constData(), id.constData(), &resolution, getFileUrl);
        if (!resolution.resolved)
            self->onResolutionFailed();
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
            int fileError = 0;
            bool complete = remote && !remote->isFileUrl() &&
                            UrlFetch::downloadToFile(*remote, file, {}, &fileError);
            // An empty reply is no audio, and a cached file is never fetched again: drop it.
            if (complete && QFileInfo(file).size() == 0) {
                QFile::remove(file);
                complete = false;
            }
            // A full disk is told once, by whoever waits for the cache (the player), not here
            // for every transfer; the post reaches the main thread before the completion.
            if (fileError == ENOSPC || fileError == EDQUOT)
                NotificationCenter::defaultCenter().post(kCacheFullNotification, item.get());
            else if (!complete)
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

} // namespace velmor
