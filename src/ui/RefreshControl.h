// RefreshControl: the desktop's pull-down. A refresh action (F5, Ctrl+R, or the refresh button
// of the navigation bar) starts refreshing and fires the value-changed action; the screen ends
// it with endRefreshing(). While refreshing, the button shows a busy mark.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace velmor {

class RefreshControl : public QObject {
    Q_OBJECT

  public:
    explicit RefreshControl(QObject *parent = nullptr) : QObject(parent) {}

    void setAttributedTitle(const QString &title) { m_title = title; }
    QString attributedTitle() const { return m_title; }
    // The value-changed action.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    bool isRefreshing() const { return m_refreshing; }
    void beginRefreshing();
    void endRefreshing();
    // What the listener's pull does: start refreshing and fire the action. Ignored while a
    // refresh is already showing, as a second pull would be.
    void pull();

  signals:
    void refreshingChanged(bool refreshing);

  private:
    QString m_title;
    std::function<void()> m_action;
    bool m_refreshing = false;
};

} // namespace velmor
