/*
 * Looks up icons by name: a bundled SVG, or a null icon if absent, serves as fallback for the
 * theme's.
 */
#include "ui/Images.h"

#include <QFile>

namespace velmor {

QIcon Images::imageNamed(const QString &name) {
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

QIcon Images::themed(const QString &themeName, const QString &fallbackName) {
    return QIcon::fromTheme(themeName, imageNamed(fallbackName));
}

} // namespace velmor
