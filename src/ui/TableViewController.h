// TableViewController: a screen made of one table (the phone's table view controller). The
// screen is the table's data source and delegate; subclasses answer the counts and cells and
// act on rows. Its refresh control, once set, is the pull-down the navigation bar offers
// (F5, Ctrl+R); Ctrl+F puts the keyboard into the table's search bar, if it has one.
//
// Threads: main thread only.
#pragma once

#include "ui/RefreshControl.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

#include <QPointer>

namespace velmor {

class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
    Q_OBJECT

  public:
    explicit TableViewController(QObject *parent = nullptr);
    ~TableViewController() override;

    TableView *tableView();

    RefreshControl *refreshControl() const override { return m_refreshControl; }
    void setRefreshControl(RefreshControl *control);

    void setEditing(bool editing, bool animated) override;
    bool focusSearchField() override;
    bool refreshByListener() override;
    // The list itself, with its current row marked.
    bool focusContent() override;

  protected:
    QWidget *loadView() override;

  private:
    QPointer<TableView> m_tableView;
    QPointer<RefreshControl> m_refreshControl;
};

} // namespace velmor
