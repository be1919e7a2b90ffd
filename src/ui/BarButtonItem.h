// BarButtonItem: a button of a navigation bar or toolbar (the phone's bar button item), a Qt
// action with a title or a system look, and the callable it runs.
//
// Threads: main thread only.
#pragma once

#include <QAction>
#include <QWidgetAction>

#include <functional>

namespace velmor {

class BarButtonItem : public QAction {
    Q_OBJECT

  public:
    // The system items the screens use, with the phone's numbering.
    enum SystemItem {
        Done = 0,
        Cancel = 1,
        Edit = 2,
        Save = 3,
        Add = 4,
        FlexibleSpace = 5,
        Action = 9,
        Trash = 16,
        Refresh = 13
    };

    BarButtonItem(const QString &title, std::function<void()> action, QObject *parent = nullptr);
    BarButtonItem(SystemItem item, std::function<void()> action, QObject *parent = nullptr);

    bool isFlexibleSpace() const { return m_flexibleSpace; }
    // A custom widget in a toolbar instead of a button (a label, a transport row); the item
    // owns it.
    QWidget *customView() const;
    void setCustomView(QWidget *view);
    QWidgetAction *widgetAction() const { return m_widgetAction; }

  private:
    bool m_flexibleSpace = false;
    QWidgetAction *m_widgetAction = nullptr;
};

} // namespace velmor
