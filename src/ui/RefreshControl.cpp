/*
 * Signals only real changes of the refreshing flag; a pull sets it before running the action, so
 * an action may end the refresh at once.
 */
#include "ui/RefreshControl.h"

namespace velmor {

void RefreshControl::beginRefreshing() {
    if (m_refreshing)
        return;
    m_refreshing = true;
    emit refreshingChanged(true);
}

void RefreshControl::endRefreshing() {
    if (!m_refreshing)
        return;
    m_refreshing = false;
    emit refreshingChanged(false);
}

void RefreshControl::pull() {
    if (m_refreshing)
        return;
    beginRefreshing();
    if (m_action)
        m_action();
}

} // namespace velmor
