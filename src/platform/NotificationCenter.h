#pragma once

// Notifications by name, delivered on the main thread.
//
// An observer names the notification it wants (an empty name: every notification) and,
// optionally, the object that posts it (null: any sender). A notification posted on the main
// thread reaches its observers before post() returns; one posted on a worker is queued to the
// main thread and keeps its order among that worker's other hand-overs. An observer registered
// with a context object is removed when the context is destroyed.
//
// Threads: post, addObserver and removeObserver from any thread; observers run on the main
// thread only.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace velmor {

struct Notification {
    QString name;
    const void *object = nullptr; // the sender, compared by address only
    QVariantMap userInfo;
};

class NotificationCenter {
  public:
    using ObserverId = quint64;
    using Observer = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();
    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    ObserverId addObserver(const QString &name, const void *object, QObject *context,
                           Observer observer);
    void removeObserver(ObserverId id);

    void post(const QString &name, const QVariantMap &userInfo = {});
    void post(const QString &name, const void *object, const QVariantMap &userInfo = {});

  private:
    struct Registration {
        ObserverId id;
        QString name;
        const void *object;
        std::shared_ptr<Observer> observer;
        QMetaObject::Connection contextWatch; // ends with the registration
    };
    void deliver(const Notification &notification);

    std::mutex m_mutex; // guards m_registrations and m_nextId
    std::vector<Registration> m_registrations;
    ObserverId m_nextId = 1;
};

} // namespace velmor
