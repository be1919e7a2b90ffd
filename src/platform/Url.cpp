/*
 * Builds Url values by two routes: text must pass QUrl's strict parser, while a path is made
 * absolute first.
 */
#include "platform/Url.h"

#include <QFileInfo>

namespace velmor {

std::optional<Url> Url::fromString(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return Url(std::move(url));
}

Url Url::fromFilePath(const QString &path) {
    return Url(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace velmor
