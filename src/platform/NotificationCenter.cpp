/*
 * Delivers named notifications to observers on the main thread, whichever thread posts them.
 * Registrations live in one list guarded by m_mutex and leave it by id or when their context
 * object is destroyed. Posting ends in deliver(), which copies the matching observers out under
 * the lock and then calls them in order of registration.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainThread.h"

#include <algorithm>

namespace velmor {

NotificationCenter &NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter() {
    // The watches capture this center, so a context that outlives it must not call back into it.
    for (Registration &r : m_registrations)
        QObject::disconnect(r.contextWatch);
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString &name,
                                                               const void *object, QObject *context,
                                                               Observer observer) {
    std::lock_guard lock(m_mutex);
    const ObserverId id = m_nextId++;
    // Shared ownership lets deliver() keep the function alive while it runs, even when an observer
    // removes itself.
    Registration registration{
        id, name, object, std::make_shared<Observer>(std::move(observer)), {}};
    if (context)
        // Direct: the registration goes while the context is destroyed, on whichever thread.
        registration.contextWatch = QObject::connect(
            context, &QObject::destroyed, context, [this, id] { removeObserver(id); },
            Qt::DirectConnection);
    m_registrations.push_back(std::move(registration));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [id](const Registration &r) { return r.id == id; });
    // An id already removed, by hand or with its context, is ignored.
    if (it == m_registrations.end())
        return;
    QObject::disconnect(it->contextWatch);
    m_registrations.erase(it);
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo) {
    post(name, nullptr, userInfo);
}

void NotificationCenter::post(const QString &name, const void *object,
                              const QVariantMap &userInfo) {
    // The lambda below may run after the caller's name and map are gone, so it carries copies. The
    // object is kept as a bare pointer and used only for comparison.
    Notification notification{name, object, userInfo};
    if (isMainThread())
        deliver(notification);
    else
        runOnMain([this, notification] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification &notification) {
    // Observers run without the lock, so that they may add or remove observers; one removed
    // by an earlier observer of the same notification is skipped.
    std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> matching;
    {
        std::lock_guard lock(m_mutex);
        // An empty name or a null object in a registration matches anything. A post without an
        // object therefore reaches only observers registered without one. Observers added during
        // the delivery miss this notification, as the matches are gathered beforehand.
        for (const Registration &r : m_registrations)
            if ((r.name.isEmpty() || r.name == notification.name) &&
                (!r.object || r.object == notification.object))
                matching.emplace_back(r.id, r.observer);
    }
    for (auto &[id, observer] : matching) {
        {
            // The lock is taken for the check alone and released before the call: std::mutex is
            // not recursive, so an observer calling removeObserver() under it would deadlock.
            std::lock_guard lock(m_mutex);
            if (std::none_of(m_registrations.begin(), m_registrations.end(),
                             [wanted = id](const Registration &r) { return r.id == wanted; }))
                continue;
        }
        (*observer)(notification);
    }
}

} // namespace velmor
