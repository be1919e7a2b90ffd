/*
 * Creates the table when the view is first loaded and makes this object both its data source and
 * its delegate. The table is held by a guarded pointer, and methods that can be called before
 * loading or after its deletion check it first. Focus and refresh requests return false when there
 * is nothing to act on.
 */
#include "ui/TableViewController.h"

#include "ui/RefreshControl.h"
#include "ui/SearchBar.h"

namespace velmor {

TableViewController::TableViewController(QObject *parent) : ViewController(parent) {}

TableViewController::~TableViewController() {
    // The table outlives nothing of the screen: stop it asking a screen that is going away.
    if (m_tableView) {
        // The base destructor only schedules the view's deletion, so the table is still alive for
        // a while after this object.
        m_tableView->setDataSource(nullptr);
        m_tableView->setTableDelegate(nullptr);
    }
}

QWidget *TableViewController::loadView() {
    m_tableView = new TableView;
    m_tableView->setDataSource(this);
    m_tableView->setTableDelegate(this);
    return m_tableView;
}

TableView *TableViewController::tableView() {
    // Loading the view is what fills m_tableView, so this call must come first.
    view();
    return m_tableView;
}

void TableViewController::setRefreshControl(RefreshControl *control) {
    if (control)
        control->setParent(this);
    m_refreshControl = control;
    emit barButtonItemsChanged();
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    if (m_tableView)
        m_tableView->setEditing(editing, animated);
}

bool TableViewController::focusSearchField() {
    // A missing header and one that is not a search bar both end as null here.
    auto *searchBar =
        m_tableView ? qobject_cast<SearchBar *>(m_tableView->tableHeaderView()) : nullptr;
    if (!searchBar)
        return false;
    searchBar->setFocus(Qt::ShortcutFocusReason);
    searchBar->selectAll();
    return true;
}

bool TableViewController::focusContent() {
    // Unlike the base method, this does not load the view.
    if (!m_tableView || !m_tableView->isVisible())
        return false;
    m_tableView->setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool TableViewController::refreshByListener() {
    if (!m_refreshControl)
        return false;
    m_refreshControl->pull();
    return true;
}

} // namespace velmor
