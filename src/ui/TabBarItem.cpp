/*
 * Maps three system items to a fixed Russian title and a named icon, and carries the tag through
 * unchanged; the others get an empty title and icon but keep their tag.
 */
#include "ui/TabBarItem.h"

#include "ui/Images.h"

#include <QCoreApplication>

namespace velmor {

TabBarItem TabBarItem::withSystemItem(SystemItem item, int tag) {
    switch (item) {
    case Featured:
        return {QStringLiteral("Подборка"),
                Images::themed(QStringLiteral("starred"), QStringLiteral("featured")), tag};
    case Search:
        return {QStringLiteral("Поиск"),
                Images::themed(QStringLiteral("edit-find"), QStringLiteral("search")), tag};
    case Favorites:
        return {QStringLiteral("Избранное"),
                Images::themed(QStringLiteral("emblem-favorite"), QStringLiteral("favorites")),
                tag};
    default:
        return {QString(), QIcon(), tag};
    }
}

} // namespace velmor
