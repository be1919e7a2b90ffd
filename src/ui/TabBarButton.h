// TabBarButton and TabStrip: the side bar's tab buttons and the strip that holds them, as a
// screen reader knows tabs: each button a page tab (selected while its tab shows, pressed by
// Return or Space), the strip a page tab list.
//
// Threads: main thread only.
#pragma once

#include <QToolButton>
#include <QWidget>

namespace velmor {

class TabBarButton : public QToolButton {
    Q_OBJECT

  public:
    explicit TabBarButton(QWidget *parent = nullptr);
};

class TabStrip : public QWidget {
    Q_OBJECT

  public:
    explicit TabStrip(QWidget *parent = nullptr) : QWidget(parent) {}
};

// Makes the accessible objects of the two classes above; installed once by the first button.
void installTabAccessibility();

} // namespace velmor
