#pragma once

// Addresses: remote ones from their text, local files from their path.
//
// fromString() gives none for a text that does not parse as an address (strictly: spaces,
// stray percent signs and the like are refused, not repaired) and for an empty text.
// fromFilePath() always succeeds; a relative path is taken from the working directory.
//
// Threads: a value type; any thread.
#include <QString>
#include <QUrl>

#include <optional>

namespace velmor {

class Url {
  public:
    static std::optional<Url> fromString(const QString &text);
    static Url fromFilePath(const QString &path);

    const QUrl &qUrl() const { return m_url; }
    QString toString() const { return m_url.toString(QUrl::FullyEncoded); }
    QString scheme() const { return m_url.scheme(); }
    bool isFileUrl() const { return m_url.isLocalFile(); }
    QString toLocalFile() const { return m_url.toLocalFile(); }

    friend bool operator==(const Url &a, const Url &b) { return a.m_url == b.m_url; }

  private:
    explicit Url(QUrl url) : m_url(std::move(url)) {}
    QUrl m_url;
};

} // namespace velmor
