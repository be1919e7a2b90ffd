/*
 * Wraps a QCache, which does the eviction, in a lock and a choice of cost. Each image costs either
 * 1 or its size in KiB, and the limit is converted to the same unit, so the two can be compared
 * directly.
 */
#include "model/ImageCache.h"

namespace velmor {

namespace {
// QCache counts in int; bytes are counted in KiB so that limits past 2 GiB still fit.
constexpr qint64 kBytesPerUnit = 1024;

qsizetype unitsOf(ImageCache::Limit limit, qint64 amount) {
    if (limit == ImageCache::Limit::Images)
        return qsizetype(std::max<qint64>(0, amount));
    return qsizetype(std::max<qint64>(0, amount / kBytesPerUnit));
}
} // namespace

ImageCache::ImageCache(Limit limit, qint64 amount) : m_limit(limit) {
    m_cache.setMaxCost(unitsOf(limit, amount));
}

// Rounded up, and at least 1, so no image is free: 100 x 100 pixels at 4 bytes are 40,000 bytes
// and cost 40.
qint64 ImageCache::costOf(Limit limit, const QImage &image) {
    if (limit == Limit::Images)
        return 1;
    return std::max<qint64>(1, (image.sizeInBytes() + kBytesPerUnit - 1) / kBytesPerUnit);
}

std::optional<QImage> ImageCache::image(const QString &key) const {
    std::lock_guard lock(m_mutex);
    // A lookup marks the entry as the most recently used.
    const QImage *found = m_cache.object(key);
    if (!found)
        return std::nullopt;
    // The copy shares its pixels with the cached image and stays valid after an eviction.
    return *found;
}

void ImageCache::insert(const QString &key, const QImage &image) {
    // A null image leaves whatever the key already holds.
    if (image.isNull())
        return;
    std::lock_guard lock(m_mutex);
    m_cache.insert(key, new QImage(image), qsizetype(costOf(m_limit, image)));
}

void ImageCache::remove(const QString &key) {
    std::lock_guard lock(m_mutex);
    m_cache.remove(key);
}

void ImageCache::clear() {
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

void ImageCache::setAmount(qint64 amount) {
    std::lock_guard lock(m_mutex);
    m_cache.setMaxCost(unitsOf(m_limit, amount));
}

int ImageCache::count() const {
    std::lock_guard lock(m_mutex);
    return int(m_cache.count());
}

// Sums real pixel sizes, not costs, so it also works under a limit in images.
qint64 ImageCache::bytes() const {
    std::lock_guard lock(m_mutex);
    qint64 total = 0;
    for (const QString &key : m_cache.keys())
        if (const QImage *image = m_cache.object(key))
            total += image->sizeInBytes();
    return total;
}

} // namespace velmor
