// ImageCache: decoded images kept in memory under a key, the least recently used going first
// once the cache holds more than its limit. The limit is a number of bytes (what the decoded
// pixels take) or a number of images, whichever the owner chose; a single image larger than a
// byte limit is not kept at all.
//
// Threads: every member from any thread (one lock around the cache).
#pragma once

#include <QCache>
#include <QImage>
#include <QString>

#include <mutex>
#include <optional>

namespace velmor {

class ImageCache {
  public:
    enum class Limit { Bytes, Images };

    ImageCache(Limit limit, qint64 amount);

    std::optional<QImage> image(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void remove(const QString &key);
    void clear();
    // A new limit, of the same kind; images beyond it go at once.
    void setAmount(qint64 amount);

    int count() const;
    qint64 bytes() const; // decoded bytes held

  private:
    static qint64 costOf(Limit limit, const QImage &image);

    const Limit m_limit;
    mutable std::mutex m_mutex; // guards m_cache (a lookup reorders it)
    QCache<QString, QImage> m_cache;
};

} // namespace velmor
