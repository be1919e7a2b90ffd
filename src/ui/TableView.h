// TableView: the phone's table over Qt's list view. It asks its data source for sections, rows,
// header texts and cells, and tells its delegate what the listener did with a row.
//
// Rows have one fixed height, so a list of 10,000 rows scrolls without measuring each; only the
// rows on screen (and a margin) hold a cell, the others' cells wait in the reuse pool. Rows are
// drawn in the subtitle style: the cover on the left, the title over the detail text, the
// accessory on the right (detail disclosure button, disclosure indicator or accessory view); a
// wide row adds the cell's column text (the album) in a column before its length. Compact rows,
// a choice for every table at once, are half as high: a smaller cover, the title and the detail
// side by side on one line.
//
// Keys while the list has the focus: arrows, Page Up/Down, Home and End move; Return chooses the
// row (a tap); Ctrl+I presses the row's detail disclosure button; Delete commits the delete style
// on a row that can be edited. Space and Backspace are left to the window (play/pause, back).
//
// A list with the focus always has a current row, framed: the first one until the listener
// moves, and the one they chose after Return, after a menu closes and after a reload that still
// has its item; when that item is gone, the row that took its place.
//
// Threads: main thread only.
#pragma once

#include "ui/IndexPath.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor {

class TableView;
class TableViewCell;
class TableModel;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView() { return 1; }
    virtual int numberOfRowsInSection(int section) = 0;
    virtual TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) = 0;
    virtual QString titleForHeaderInSection(int) { return {}; }
    virtual bool canEditRowAtIndexPath(const IndexPath &) { return false; }
    virtual void commitEditingStyle(int /*style*/, const IndexPath &) {}
    // What the row stands for, so that its row stays the current one through reloads (the same
    // item at another place, or loaded again); empty: the row number is kept instead.
    virtual QString identityOfRowAtIndexPath(const IndexPath &) { return {}; }
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    virtual void didSelectRowAtIndexPath(const IndexPath &) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(const IndexPath &) {}
    virtual void scrollViewWillBeginDragging() {}
};

class TableView : public QListView {
    Q_OBJECT

  public:
    enum EditingStyle { EditingStyleNone = 0, EditingStyleDelete = 1, EditingStyleInsert = 2 };
    static constexpr int kRowHeight = 60;
    static constexpr int kCompactRowHeight = kRowHeight / 2;
    // Rows at least this wide show the column text.
    static constexpr int kWideRowWidth = 840;

    // Compact rows in every table, those that exist and those to come.
    static void setCompactRows(bool compact);
    static bool hasCompactRows();
    int rowHeight() const { return hasCompactRows() ? kCompactRowHeight : kRowHeight; }

    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource *dataSource) { m_dataSource = dataSource; }
    void setTableDelegate(TableViewDelegate *delegate) { m_delegate = delegate; }

    // Asks the data source again for the counts and the cells of the rows on screen.
    void reloadData();
    // Asks the data source again for the cells of the rows on screen only (the counts stay):
    // for a change of what the rows show, such as which of them plays.
    void reloadVisibleRows();
    // Rows added at the end of a section (or anywhere): the rows on screen keep their cells.
    void insertRowsAtIndexPaths(const std::vector<IndexPath> &indexPaths);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath> &indexPaths);

    // A spare cell of that identifier, or null when there is none.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    // The cell of a row on screen, or null.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    void selectRowAtIndexPath(const IndexPath &indexPath);

    // The table's header (a search bar): stays above the rows.
    void setTableHeaderView(QWidget *view);
    QWidget *tableHeaderView() const { return m_headerView; }
    // Scrolls the rows; (0, 44) is "first row at the top, search bar just above it".
    void setContentOffset(const QPoint &offset, bool animated);
    // A child shown over the rows (the screen's spinner).
    void addSubview(QWidget *view);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = true);

    // The line shown in the middle of an empty list.
    void setEmptyText(const QString &text);
    const QString &emptyText() const { return m_emptyText; }
    int numberOfRows() const; // over all sections, headers not counted

    // The first and last flat rows on screen; none while the list is empty.
    std::optional<std::pair<int, int>> flatRowsInView() const;

    // Flat model row of an index path, and back (-1 / none for header rows).
    int flatRowOf(const IndexPath &indexPath) const;
    std::optional<IndexPath> indexPathOfFlatRow(int flatRow) const;

    // Acting on the current row as a click would (used by keys, the tour and tests).
    void chooseRow(const IndexPath &indexPath);
    void tapAccessoryButton(const IndexPath &indexPath);
    void commitDelete(const IndexPath &indexPath);

  signals:
    // The rows on screen may have changed (scrolled, resized, rows added or reloaded); at most
    // once per turn of the event loop.
    void rowsInViewChanged();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    friend class TableModel;
    friend class TableRowDelegate;

    struct FlatRow {
        int section;
        int row; // -1: the section's header
    };

    TableViewCell *cellForFlatRow(int flatRow);
    void placeEmbeddedView(QWidget *view, const QRect &rowRect);
    void hideEmbeddedView(TableViewCell *cell);
    void rebuildRowMap();
    void recycleAllCells();
    void scheduleRecycle();
    void recycleOffscreenCells();
    void cellChanged(TableViewCell *cell);
    void layoutHeader();
    bool singlePlainSection() const { return m_rowMap.empty(); }
    QRect accessoryRect(const QRect &rowRect) const;
    QRect deleteControlRect(const QRect &rowRect) const;
    bool isHeaderRow(int flatRow) const;
    QString headerText(int flatRow) const;
    QString identityOfFlatRow(int flatRow) const;
    int firstItemRowFrom(int flatRow) const;
    void setCurrentFlatRow(int flatRow, bool keepIdentity);
    void restoreCurrentRow();

    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    TableModel *m_model = nullptr;
    QPointer<QWidget> m_headerView;
    QString m_emptyText;
    bool m_editing = false;
    bool m_recycleScheduled = false;
    bool m_dragNotified = false;
    int m_rowCount = 0;              // flat rows, headers included
    std::vector<FlatRow> m_rowMap;   // empty for one section without a header
    std::vector<int> m_sectionStart; // flat row of each section's first row (after its header)
    std::unordered_map<int, std::unique_ptr<TableViewCell>> m_visibleCells; // by flat row
    std::unordered_multimap<QString, std::unique_ptr<TableViewCell>> m_reusePool;
    std::vector<std::unique_ptr<TableViewCell>> m_handedOut; // dequeued, not yet placed in a row
    // The current row the listener chose: what it stood for and where it was. While the row
    // shown as current is a stand-in (its item went away), the identity is still the chosen one.
    QString m_currentIdentity;
    int m_currentFlatRow = -1;
    bool m_currentIsStandIn = false;
    bool m_settingCurrent = false;
};

} // namespace velmor
