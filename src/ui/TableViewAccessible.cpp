/*
 * Answers Qt's accessibility queries for a TableView with one object for the table and one for
 * each row that has been asked for. The table numbers its children: the model's rows first, then
 * the header and the widgets lying in the viewport. A row object holds just its view and its row
 * number and reads text, place and state from the model and view at each call. Model signals make
 * the table drop the row objects whose number may now mean another row; the next request makes new
 * ones. A press on a row ends in TableView::chooseRow().
 */
#include "ui/TableViewAccessible.h"

#include "ui/AccessibleRole.h"
#include "ui/TableView.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>

#include <map>

namespace velmor {

namespace {

class AccessibleTable;

// Has no QObject behind it, so object() is null and Qt knows it by the id it gets in
// AccessibleTable::child(). That registration also decides its lifetime: forgetRows() deletes it
// through the id.
class AccessibleRow : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    AccessibleRow(TableView *view, int row) : m_view(view), m_row(row) {}

    // The guarded view pointer covers a destroyed view, the count a shrunken list: with 10 rows,
    // row 9 is valid and row 10 is not. The methods that read the model go through index(), which
    // is invalid whenever this is false.
    bool isValid() const override {
        return m_view && m_view->model() && m_row < m_view->model()->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QModelIndex index() const {
        return isValid() ? m_view->model()->index(m_row, 0) : QModelIndex();
    }
    // A header is told by the model not letting it be selected. An invalid index has no flags at
    // all, so a row that is gone also counts as a heading and offers no action.
    bool isHeading() const { return !(index().flags() & Qt::ItemIsSelectable); }

    QString text(QAccessible::Text t) const override {
        const QModelIndex i = index();
        if (!i.isValid())
            return {};
        if (t == QAccessible::Name)
            return i.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description && !isHeading())
            return i.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        const QModelIndex i = index();
        if (!i.isValid())
            return {};
        const QRect local = m_view->visualRect(i);
        // visualRect() is in viewport coordinates, while accessibility asks for screen
        // coordinates.
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        return isHeading() ? QAccessible::Heading : QAccessible::ListItem;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex i = index();
        if (!i.isValid()) {
            s.invalid = true;
            return s;
        }
        // Rows scrolled out still have a rectangle, just outside the viewport's: in a viewport 300
        // pixels high, a row starting at y 240 shows and one starting at y 300 does not.
        const QRect shown = m_view->viewport()->rect();
        if (!m_view->isVisible() || !m_view->visualRect(i).intersects(shown)) {
            s.invisible = true;
            s.offscreen = true;
        }
        if (isHeading())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = m_view->selectionModel()->isSelected(i);
        s.focused = m_view->hasFocus() && m_view->currentIndex() == i;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base class and lies at another
        // address than the object, which a plain void pointer to this would lose.
        if (type == QAccessible::ActionInterface && !isHeading())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override {
        if (name != pressAction() || !isValid())
            return;
        // Header rows have no index path, so a press on one does nothing even if it gets here.
        if (std::optional<IndexPath> path = m_view->indexPathOfFlatRow(m_row))
            m_view->chooseRow(*path);
    }

  private:
    QPointer<TableView> m_view;
    // Flat model row, headers included. It never changes; a row that moves gets a new object.
    int m_row;
};

class AccessibleTable : public QAccessibleWidget {
  public:
    explicit AccessibleTable(TableView *view) : QAccessibleWidget(view, QAccessible::List) {
        // The view needs its model before this object is made, as the connections are to that
        // model.
        QAbstractItemModel *model = view->model();
        // Rows are made as they are asked for and forgotten when the rows change.
        QObject::connect(model, &QAbstractItemModel::modelReset, view, [this] { forgetRows(0); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view,
                         [this] { forgetRows(0); });
        // Rows before the change keep their numbers and objects: an insertion at 5 leaves 0 to 4
        // alone. A reset or new layout can move any row, so those drop them all.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                         [this](const QModelIndex &, int first, int) { forgetRows(first); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view,
                         [this](const QModelIndex &, int first, int) { forgetRows(first); });
    }
    ~AccessibleTable() override { forgetRows(0); }

    TableView *table() const { return static_cast<TableView *>(widget()); }

    // What is not a row: the header over the rows and views embedded in rows, in that order.
    QList<QWidget *> extraWidgets() const {
        // Collected anew at each call, so the numbers after the rows shift when one of these is
        // shown or hidden. isHidden() looks at the widget's own flag, not at its parents.
        QList<QWidget *> widgets;
        if (QWidget *header = table()->tableHeaderView(); header && !header->isHidden())
            widgets.append(header);
        for (QObject *child : table()->viewport()->children()) {
            auto *embedded = qobject_cast<QWidget *>(child);
            if (embedded && !embedded->isHidden() && !embedded->isWindow())
                widgets.append(embedded);
        }
        return widgets;
    }

    int rowCount() const { return table()->model() ? table()->model()->rowCount() : 0; }

    int childCount() const override { return rowCount() + int(extraWidgets().size()); }

    QAccessibleInterface *child(int index) const override {
        const int rows = rowCount();
        if (index < 0)
            return nullptr;
        // With 10 rows, child 10 is the first extra widget, child 11 the second.
        if (index >= rows) {
            const QList<QWidget *> extras = extraWidgets();
            return index - rows < extras.size()
                       ? QAccessible::queryAccessibleInterface(extras[index - rows])
                       : nullptr;
        }
        // The map holds ids, not pointers: if Qt no longer knows the id, the lookup gives null and
        // a new row object takes its place below.
        auto found = m_rows.find(index);
        if (found != m_rows.end())
            if (QAccessibleInterface *row = QAccessible::accessibleInterface(found->second))
                return row;
        auto *row = new AccessibleRow(table(), index);
        m_rows[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child)
            return -1;
        for (const auto &[row, id] : m_rows)
            if (QAccessible::accessibleInterface(id) == child)
                return row;
        const QList<QWidget *> extras = extraWidgets();
        // A row object missing from the map has a null object(), which is not among the extras, so
        // the answer is -1.
        const int at = int(extras.indexOf(qobject_cast<QWidget *>(child->object())));
        return at < 0 ? -1 : rowCount() + at;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        const QPoint local = table()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = table()->indexAt(local);
        return index.isValid() ? child(index.row()) : QAccessibleWidget::childAt(x, y);
    }

  private:
    void forgetRows(int first) {
        // The map is ordered, so with rows 0, 3 and 7 known, forgetting from 3 keeps just 0.
        // Pointers handed out for the others are dead afterwards.
        for (auto it = m_rows.lower_bound(first); it != m_rows.end();) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = m_rows.erase(it);
        }
    }

    // Row number to Qt's id, for rows asked for so far; mutable because child() is const and fills
    // it.
    mutable std::map<int, QAccessible::Id> m_rows;
};

} // namespace

void installTableViewAccessibility() {
    registerAccessible<TableView, AccessibleTable>();
}

} // namespace velmor
