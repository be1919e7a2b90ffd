#include "ui/Images.h"

#include "ui/SvgIconEngine.h"

#include <QFile>

namespace velmor {

QIcon Images::imageNamed(const QString &name) {
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    return QIcon(new SvgIconEngine(path));
}

// Where the desktop names no icon theme, Qt falls back to hicolor, which holds applications' own
// icons and none of the action icons asked for here: looking there finds nothing, and its first
// lookup parses the theme's index, some milliseconds before the first window.
QIcon Images::themed(const QString &themeName, const QString &fallbackName) {
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        return imageNamed(fallbackName);
    return QIcon::fromTheme(themeName, imageNamed(fallbackName));
}

} // namespace velmor
