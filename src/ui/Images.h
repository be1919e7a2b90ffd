// Icons: the desktop theme's icon of a name, with the application's own SVG as the fallback, so
// a bare machine still shows every icon.
//
// Threads: main thread only.
#pragma once

#include <QIcon>
#include <QString>

namespace velmor {

class Images {
  public:
    // The image resource of the application by name ("player", "playlist", "heart", …).
    static QIcon imageNamed(const QString &name);
    // The theme's icon of themeName, or the application's image named fallbackName.
    static QIcon themed(const QString &themeName, const QString &fallbackName);
};

} // namespace velmor
