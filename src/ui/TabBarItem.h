// A tab's entry in the side bar: a title, an icon and a tag. System items bring the desktop's
// own icon and a Russian title.
#pragma once

#include <QIcon>
#include <QString>

namespace velmor {

struct TabBarItem {
    // The phone's system items, with their numbering.
    enum SystemItem {
        More = 0,
        Favorites = 1,
        Featured = 2,
        TopRated = 3,
        Recents = 4,
        Contacts = 5,
        History = 6,
        Bookmarks = 7,
        Search = 8
    };

    QString title;
    QIcon image;
    int tag = 0;

    static TabBarItem withTitle(const QString &title, const QIcon &image, int tag) {
        return {title, image, tag};
    }
    static TabBarItem withSystemItem(SystemItem item, int tag);
};

} // namespace velmor
