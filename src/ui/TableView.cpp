/*
 * Shows sections of rows from a data source as one flat list. Qt knows flat row numbers; the row
 * map turns them into section and row and back, with headers as rows of their own. The model and
 * the delegate both get a row's content through cellForFlatRow(), which asks the data source once
 * and keeps the cell until the row is well out of view, when it goes to a pool for reuse. The
 * table also remembers the current row by its item's identity, so that it survives reloads. A
 * change in the data must be followed by a reload, insert or delete call, because the row count is
 * held here.
 */
#include "ui/TableView.h"
#include "ui/PlainText.h"

#include "ui/ActivityIndicatorView.h"
#include "ui/TableViewAccessible.h"
#include "ui/TableViewCell.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace velmor {

namespace {
constexpr int kHeaderRowHeight = 32;
// What a row's texts keep beside a view embedded in it: a first word and "…".
constexpr int kTextsKeepWidth = 120;
// Sides of the square cover image in ordinary and compact rows. The space is kept even while the
// image is missing.
constexpr int kCoverSide = 48;
constexpr int kCompactCoverSide = 24;
// One switch for all tables. Change it through setCompactRows(), since tables already laid out
// need a new layout.
bool g_compactRows = false;
constexpr int kRecycleMargin = 10; // rows kept above and below the screen
} // namespace

// ---- model: flat rows, asking the table for cells -------------------------------------------

class TableModel : public QAbstractListModel {
  public:
    explicit TableModel(TableView *table) : QAbstractListModel(table), m_table(table) {}

    int rowCount(const QModelIndex &parent) const override {
        // The table's own count, not the data source's, so that the model and the row map agree
        // until the next reload or insert.
        return parent.isValid() ? 0 : m_table->m_rowCount;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        // Headers cannot be selected, and they have no index path, so clicks and keys on them
        // choose nothing.
        if (m_table->isHeaderRow(index.row()))
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid())
            return {};
        const int row = index.row();
        if (m_table->isHeaderRow(row)) {
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return m_table->headerText(row);
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole: {
            // Asking for a text may create the row's cell, so a screen reader or a tool tip can
            // reach rows that have not been painted.
            TableViewCell *cell = m_table->cellForFlatRow(row);
            if (!cell)
                return {};
            // Rows show the service's texts on one line; the tool tip shows them whole but
            // never as markup.
            const QString text = PlainText::oneLine(cell->text());
            if (role == Qt::DisplayRole)
                return text;
            const QString detail = PlainText::oneLine(cell->detailText());
            const QString column = PlainText::oneLine(cell->columnText());
            // A track with all its fields is spoken as "Title, Detail, Column, 3:45", while the
            // tool tip reads "Title — Detail — Column", without the length.
            QString spoken = detail.isEmpty() ? text : text + QStringLiteral(", ") + detail;
            QString shown = detail.isEmpty() ? text : text + QStringLiteral(" — ") + detail;
            if (!column.isEmpty()) {
                spoken += QStringLiteral(", ") + column;
                shown += QStringLiteral(" — ") + column;
            }
            if (!cell->trailingText().isEmpty())
                spoken += QStringLiteral(", ") + cell->trailingText();
            if (role == Qt::ToolTipRole)
                return PlainText::toolTip(shown);
            // A screen reader hears which row plays.
            if (cell->isMarkedPlaying())
                spoken += QStringLiteral(", ") + TableView::tr("играет");
            return spoken;
        }
        case Qt::AccessibleDescriptionRole: {
            TableViewCell *cell = m_table->cellForFlatRow(row);
            return cell ? PlainText::oneLine(cell->detailText()) : QString();
        }
        default:
            return {};
        }
    }

    void reset() {
        beginResetModel();
        endResetModel();
    }
    void insertFlatRows(int first, int last) {
        beginInsertRows({}, first, last);
        // The count must change between the begin and end calls, as Qt's models require. A caller
        // passes the old count as the first row and must not change the count itself.
        m_table->m_rowCount += last - first + 1;
        endInsertRows();
    }
    void removeFlatRows(int first, int last) {
        beginRemoveRows({}, first, last);
        m_table->m_rowCount -= last - first + 1;
        endRemoveRows();
    }
    void rowChanged(int row) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i);
    }
    void rowsChanged(int first, int last) { emit dataChanged(index(first), index(last)); }

  private:
    TableView *m_table;
};

// ---- painting: the subtitle style ----------------------------------------------------------

class TableRowDelegate : public QStyledItemDelegate {
  public:
    explicit TableRowDelegate(TableView *table) : QStyledItemDelegate(table), m_table(table) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        // With uniform sizes on, Qt measures one row and uses its height for the whole list, so
        // the two heights returned here work only because rebuildRowMap() turns that off when
        // there may be headers.
        return {100, m_table->isHeaderRow(index.row()) ? kHeaderRowHeight : m_table->rowHeight()};
    }

    // Paints from the back forwards: tint, style background, focus ring, then the content. The
    // content works with a left and a right text edge. The delete control, cover and playing mark
    // push the left edge in; the accessory, embedded view, length and column push in the right
    // one. The title and detail get what is left, so the order of these steps decides the layout.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const int row = index.row();
        const QRect rect = option.rect;
        const QPalette &palette = option.palette;
        if (m_table->isHeaderRow(row)) {
            painter->save();
            painter->fillRect(rect, palette.color(QPalette::AlternateBase));
            QFont font = option.font;
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::WindowText));
            painter->drawText(rect.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              m_table->headerText(row));
            painter->restore();
            return;
        }
        // A copy without text and icon, as those are drawn below and the style should give the
        // background alone.
        QStyleOptionViewItem background = option;
        background.text.clear();
        background.icon = QIcon();
        TableViewCell *cell = m_table->cellForFlatRow(row);
        const bool selected = option.state & QStyle::State_Selected;
        // The playing row keeps a tint of the highlight while another row is selected.
        if (cell && cell->isMarkedPlaying() && !selected) {
            QColor tint = palette.color(QPalette::Highlight);
            tint.setAlphaF(0.18);
            painter->fillRect(rect, tint);
        }
        QStyle *style = m_table->style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, m_table);
        if (option.state & QStyle::State_HasFocus) {
            // The current row of a focused list, chosen or not.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
            painter->restore();
        }
        // A row without a cell still has its background and focus ring.
        if (!cell)
            return;
        const QColor textColor =
            palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor detailColor =
            palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        if (selected)
            detailColor.setAlphaF(0.75);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        int left = rect.left() + 8;
        if (m_table->isEditing() && m_table->m_dataSource) {
            // Here the control takes the place at the left edge and moves the content along: in a
            // row starting at 0 it covers 10 to 31, and the cover starts at 41 instead of 8. The
            // data source is asked for each row, so rows that cannot be edited stay where they
            // were.
            std::optional<IndexPath> path = m_table->indexPathOfFlatRow(row);
            if (path && m_table->m_dataSource->canEditRowAtIndexPath(*path)) {
                const QRect control = m_table->deleteControlRect(rect);
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor(0xd9, 0x30, 0x25));
                painter->drawEllipse(control);
                painter->setPen(QPen(Qt::white, 2));
                painter->drawLine(control.left() + 5, control.center().y(), control.right() - 5,
                                  control.center().y());
                left = control.right() + 10;
            }
        }

        // Cover, or a neutral placeholder until it arrives, so the text never jumps. A row of the
        // default style (a plain text row, such as a summary) has no image.
        const bool compact = TableView::hasCompactRows();
        const int coverSide = compact ? kCompactCoverSide : kCoverSide;
        // Without a cover the rectangle has no width but keeps its place, so the text starts from
        // the same left edge plus the gap: at 19 in an ordinary row starting at 0, against 67 with
        // a 48-pixel cover.
        const bool hasCover = cell->style() != TableViewCell::StyleDefault;
        const QRect cover(left, rect.top() + (rect.height() - coverSide) / 2,
                          hasCover ? coverSide : 0, coverSide);
        QPainterPath rounded;
        rounded.addRoundedRect(cover, compact ? 4 : 6, compact ? 4 : 6);
        const QImage &image = cell->imageView()->image();
        if (hasCover && !image.isNull()) {
            painter->setClipPath(rounded);
            painter->drawImage(cover, image);
            // The clip must end here, or the texts and the accessory would be cut to the cover's
            // outline.
            painter->setClipping(false);
        } else if (hasCover) {
            painter->fillPath(rounded, palette.color(QPalette::Mid));
            QFont glyph = option.font;
            glyph.setPixelSize(compact ? 12 : 22);
            painter->setFont(glyph);
            painter->setPen(palette.color(QPalette::Base));
            painter->drawText(cover, Qt::AlignCenter, QString(QChar(0x266A)));
        }

        // The same rectangle mouseReleaseEvent() tests clicks against, so the mark and its
        // clickable area move together.
        const QRect accessory = m_table->accessoryRect(rect);
        int textLeft = cover.right() + (compact ? 8 : 12);
        int textRight =
            cell->accessoryType() != TableViewCell::AccessoryNone || cell->accessoryView()
                ? accessory.left() - 8
                : rect.right() - 12;
        QWidget *embedded = cell->embeddedView();
        if (embedded) {
            // The texts keep about half the row; the embedded view takes the rest up to the
            // accessory, so both are seen. In a narrow list the view shrinks to what it needs
            // before the texts go below a title's first word cut with "…".
            const int available = textRight - textLeft;
            // With 600 pixels available, 11/20 gives 330, more than the roomy 220, so the view
            // gets 330. With 300, 11/20 gives 165 and roomy is min(220, 180) = 180, so it gets
            // 180, or its minimum width if that is larger. With 1200 the share of 660 is capped at
            // 560.
            const int least = std::min(available, embedded->minimumSizeHint().width());
            const int roomy = std::min(220, available - kTextsKeepWidth);
            const int width = std::max({std::min(available * 11 / 20, 560), roomy, least});
            const QRect place(textRight - width, rect.top(), width, rect.height());
            // The view is a real widget, so painting is what puts it in its row. It is hidden
            // again when the cell is recycled.
            m_table->placeEmbeddedView(embedded, place);
            textRight = place.left() - 8;
        }
        if (cell->isMarkedPlaying()) {
            // The playing mark: a small triangle before the title, in the accent colour.
            const QColor accent =
                palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
            const int side = 10;
            const QPointF top(textLeft, rect.center().y() - side / 2.0);
            QPainterPath mark;
            mark.moveTo(top);
            mark.lineTo(top + QPointF(side * 0.9, side / 2.0));
            mark.lineTo(top + QPointF(0, side));
            mark.closeSubpath();
            painter->fillPath(mark, accent);
            // The mark and its gap take 18 pixels from the title alone; the right edge is not
            // touched, so lengths and columns stay lined up.
            textLeft += side + 8;
        }
        // The embedded transport shows the length itself.
        if (!cell->trailingText().isEmpty() && !embedded) {
            // Even-width digits, so that the lengths of a list line up.
            QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // The floor of 6 also covers a font set in pixels, whose point size reads as -1; Qt
            // takes no size of zero or less.
            digits.setPointSizeF(std::max(6.0, option.font.pointSizeF() - 1));
            const QFontMetrics digitMetrics(digits, painter->device());
            const int width = digitMetrics.horizontalAdvance(cell->trailingText());
            painter->setFont(digits);
            painter->setPen(detailColor);
            painter->drawText(QRect(textRight - width, rect.top(), width, rect.height()),
                              Qt::AlignRight | Qt::AlignVCenter, cell->trailingText());
            // A row without a length keeps this space for its texts.
            textRight -= width + 12;
        }
        QFont titleFont = option.font;
        if (cell->isMarkedPlaying())
            titleFont.setBold(true);
        QFont detailFont = option.font;
        detailFont.setPointSizeF(std::max(6.0, titleFont.pointSizeF() - 1));
        // Measured for the device drawn on, so an elided text is cut where the painter needs it.
        const QFontMetrics titleMetrics(titleFont, painter->device());
        const QFontMetrics detailMetrics(detailFont, painter->device());
        if (!cell->columnText().isEmpty() && !cell->embeddedView() &&
            rect.width() >= TableView::kWideRowWidth) {
            // The album's column: a quarter of the row, on its middle line; measured from the
            // row alone, so the column lines up down the list (the playing mark included).
            const int width = std::clamp(rect.width() / 4, 120, 320);
            painter->setFont(detailFont);
            painter->setPen(detailColor);
            painter->drawText(QRect(textRight - width, rect.top(), width, rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              detailMetrics.elidedText(PlainText::oneLine(cell->columnText()),
                                                       Qt::ElideRight, width));
            textRight -= width + 16;
        }
        // In a very narrow row the two edges can cross; zero keeps the widths below from going
        // negative.
        const int textWidth = std::max(0, textRight - textLeft);
        // Other styles may hold a detail text, but only the subtitle style draws it.
        const bool hasDetail =
            cell->style() == TableViewCell::StyleSubtitle && !cell->detailText().isEmpty();
        if (compact) {
            // One line: the title, then the detail in what room it leaves (at least two fifths
            // of the line when the title is long).
            const int gap = 16;
            // The width a text is elided at is measured in fractions of a pixel: a whole-pixel
            // advance can be a hair short of it, so the title gets a pixel to spare.
            const int titleRoom =
                QFontMetricsF(titleFont, painter->device()).horizontalAdvance(cell->text()) + 2;
            // With a text width of 316, 300 is left after the gap and a long title gets 180. The
            // detail then starts 196 in and has 120, two fifths of the 300. A short title takes
            // just its own width and the detail gets the rest.
            const int titleWidth =
                hasDetail ? std::min(titleRoom, std::max(0, (textWidth - gap) * 3 / 5)) : textWidth;
            painter->setFont(titleFont);
            painter->setPen(textColor);
            painter->drawText(QRect(textLeft, rect.top(), titleWidth, rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              titleMetrics.elidedText(cell->text(), Qt::ElideRight, titleWidth));
            if (hasDetail) {
                const int detailLeft = textLeft + titleWidth + gap;
                const int detailWidth = std::max(0, textLeft + textWidth - detailLeft);
                painter->setFont(detailFont);
                painter->setPen(detailColor);
                painter->drawText(
                    QRect(detailLeft, rect.top(), detailWidth, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    detailMetrics.elidedText(cell->detailText(), Qt::ElideRight, detailWidth));
            }
        } else {
            // The lines are centred as one block. In a row 60 high, a title line of 20 and a
            // detail line of 16 make 38 with the gap of 2: the title starts 11 down and the detail
            // 22 below it.
            const int block = titleMetrics.height() + (hasDetail ? detailMetrics.height() + 2 : 0);
            int y = rect.top() + (rect.height() - block) / 2;
            painter->setFont(titleFont);
            painter->setPen(textColor);
            painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              titleMetrics.elidedText(cell->text(), Qt::ElideRight, textWidth));
            if (hasDetail) {
                y += titleMetrics.height() + 2;
                painter->setFont(detailFont);
                painter->setPen(detailColor);
                painter->drawText(
                    QRect(textLeft, y, textWidth, detailMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    detailMetrics.elidedText(cell->detailText(), Qt::ElideRight, textWidth));
            }
        }

        // A spinner takes the accessory's place whatever the type says. While it stands still the
        // place is left empty.
        if (ActivityIndicatorView *spinner = cell->accessoryView()) {
            if (spinner->isAnimating())
                spinner->paintFrame(*painter, accessory);
        } else if (cell->accessoryType() == TableViewCell::AccessoryDetailDisclosureButton) {
            const QColor accent = palette.color(QPalette::Highlight);
            // On a selected row the accent is the background colour, so the text colour is used
            // instead.
            painter->setPen(QPen(selected ? textColor : accent, 1.6));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(QRectF(accessory).adjusted(2.5, 2.5, -2.5, -2.5));
            QFont info = option.font;
            info.setBold(true);
            info.setPixelSize(14);
            painter->setFont(info);
            painter->drawText(accessory, Qt::AlignCenter, QStringLiteral("i"));
        } else if (cell->accessoryType() == TableViewCell::AccessoryDisclosureIndicator) {
            painter->setPen(QPen(detailColor, 2));
            const QPoint c = accessory.center();
            painter->drawLine(c + QPoint(-3, -6), c + QPoint(3, 0));
            painter->drawLine(c + QPoint(3, 0), c + QPoint(-3, 6));
        } else if (cell->accessoryType() == TableViewCell::AccessoryCheckmark) {
            painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
            const QPoint c = accessory.center();
            painter->drawLine(c + QPoint(-6, 0), c + QPoint(-2, 5));
            painter->drawLine(c + QPoint(-2, 5), c + QPoint(6, -5));
        }
        painter->restore();
    }

  private:
    TableView *m_table;
};

// ---- the table -----------------------------------------------------------------------------

TableView::TableView(QWidget *parent) : QListView(parent) {
    installTableViewAccessibility();
    m_model = new TableModel(this);
    setModel(m_model);
    setItemDelegate(new TableRowDelegate(this));
    // A starting value: rebuildRowMap() sets it again according to whether the list may have
    // headers.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Moves without a pressed button must reach the viewport, so that the row under the pointer
    // can be marked.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
}

TableView::~TableView() = default;

bool TableView::hasCompactRows() {
    return g_compactRows;
}

// Applies to the whole application. Setting the value already in force costs nothing: no table is
// laid out again.
void TableView::setCompactRows(bool compact) {
    if (g_compactRows == compact)
        return;
    g_compactRows = compact;
    // Every table lays its rows out again at the new height and fills the rows that came into
    // view.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *table = qobject_cast<TableView *>(widget)) {
            table->doItemsLayout();
            table->viewport()->update();
            table->scheduleRecycle();
        }
    }
}

int TableView::numberOfRows() const {
    if (singlePlainSection())
        return m_rowCount;
    // Headers are not counted: the map's entries for them have row -1.
    return int(std::count_if(m_rowMap.begin(), m_rowMap.end(),
                             [](const FlatRow &r) { return r.row >= 0; }));
}

// Asks the data source for its shape and fills the row count and the map. One section without a
// title needs no map: flat row and row number are the same. Otherwise each section adds a header
// entry, if it has a title, and then its rows. Cells are kept by flat row, so they must be
// recycled before the numbers change.
void TableView::rebuildRowMap() {
    m_rowMap.clear();
    m_sectionStart.clear();
    if (!m_dataSource) {
        m_rowCount = 0;
        return;
    }
    // A negative count from the data source is taken as none, here and for the rows.
    const int sections = std::max(0, m_dataSource->numberOfSectionsInTableView());
    bool plain = sections == 1 && m_dataSource->titleForHeaderInSection(0).isEmpty();
    if (plain) {
        m_rowCount = std::max(0, m_dataSource->numberOfRowsInSection(0));
        m_sectionStart.push_back(0);
        setUniformItemSizes(true);
        return;
    }
    for (int section = 0; section < sections; ++section) {
        const int rows = std::max(0, m_dataSource->numberOfRowsInSection(section));
        if (!m_dataSource->titleForHeaderInSection(section).isEmpty())
            m_rowMap.push_back({section, -1});
        // Where the section's first item stands, after its header. A titled section of 2 rows
        // followed by an untitled one of 3 gives starts 1 and 3 and a count of 6.
        m_sectionStart.push_back(int(m_rowMap.size()));
        for (int row = 0; row < rows; ++row)
            m_rowMap.push_back({section, row});
    }
    m_rowCount = int(m_rowMap.size());
    // Header rows are lower than item rows.
    setUniformItemSizes(false);
}

bool TableView::isHeaderRow(int flatRow) const {
    return !singlePlainSection() && flatRow >= 0 && flatRow < int(m_rowMap.size()) &&
           m_rowMap[flatRow].row < 0;
}

QString TableView::headerText(int flatRow) const {
    if (!m_dataSource || !isHeaderRow(flatRow))
        return {};
    return m_dataSource->titleForHeaderInSection(m_rowMap[flatRow].section);
}

// Gives -1 for a path that names no row, which callers must check before they use the result.
int TableView::flatRowOf(const IndexPath &indexPath) const {
    if (singlePlainSection())
        return indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < m_rowCount
                   ? indexPath.row
                   : -1;
    if (indexPath.section < 0 || indexPath.section >= int(m_sectionStart.size()) ||
        indexPath.row < 0)
        return -1;
    // With starts 1 and 3 and six entries, section 1 row 2 is flat row 5. Section 0 row 2 also
    // adds up to a valid number, 3, but that entry belongs to section 1, so the section is
    // compared too.
    const int flat = m_sectionStart[indexPath.section] + indexPath.row;
    if (flat >= int(m_rowMap.size()) || m_rowMap[flat].section != indexPath.section)
        return -1;
    return flat;
}

// Empty for a header as well as for a number out of range, so callers need no separate test for
// headers.
std::optional<IndexPath> TableView::indexPathOfFlatRow(int flatRow) const {
    if (flatRow < 0 || flatRow >= m_rowCount)
        return std::nullopt;
    if (singlePlainSection())
        return IndexPath{0, flatRow};
    const FlatRow &r = m_rowMap[flatRow];
    if (r.row < 0)
        return std::nullopt;
    return IndexPath{r.section, r.row};
}

// Returns the row's cell, asking the data source if the table holds none. The cell belongs to the
// table and the pointer is good for immediate use: a later recycle may give the cell to another
// row. Null for a header, a row out of range, or when the data source has nothing.
TableViewCell *TableView::cellForFlatRow(int flatRow) {
    auto found = m_visibleCells.find(flatRow);
    if (found != m_visibleCells.end())
        return found->second.get();
    std::optional<IndexPath> path = indexPathOfFlatRow(flatRow);
    if (!path || !m_dataSource)
        return nullptr;
    TableViewCell *cell = m_dataSource->cellForRowAtIndexPath(*path);
    std::unique_ptr<TableViewCell> owned;
    // The data source returns either a cell it dequeued, which is already owned in m_handedOut, or
    // a new one, which the table takes over. It must not return a cell another row still holds, or
    // the cell would have two owners.
    auto handed = std::find_if(m_handedOut.begin(), m_handedOut.end(),
                               [&](auto &c) { return c.get() == cell; });
    if (handed != m_handedOut.end()) {
        owned = std::move(*handed);
        m_handedOut.erase(handed);
    } else {
        owned.reset(cell);
    }
    // Cells dequeued and not used go back to the pool.
    for (auto &spare : m_handedOut)
        m_reusePool.emplace(spare->reuseIdentifier(), std::move(spare));
    m_handedOut.clear();
    if (!owned)
        return nullptr;
    // A reused cell is already connected; the unique connection keeps one change from being
    // handled several times.
    connect(owned.get(), &TableViewCell::contentChanged, this, &TableView::cellChanged,
            Qt::UniqueConnection);
    TableViewCell *raw = owned.get();
    m_visibleCells.emplace(flatRow, std::move(owned));
    // Each new cell may be one too many: the recycle that follows returns those out of view.
    scheduleRecycle();
    return raw;
}

// Finds the row by searching the held cells, since a cell does not know its row. A cell waiting in
// the pool is not found and causes no repaint.
void TableView::cellChanged(TableViewCell *cell) {
    for (const auto &[row, owned] : m_visibleCells) {
        if (owned.get() == cell) {
            update(m_model->index(row));
            return;
        }
    }
}

// Null when the pool has no cell of this kind; the data source then makes its own. A cell given
// out stays owned by the table in m_handedOut until cellForFlatRow() claims it or puts it back in
// the pool.
TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier) {
    auto found = m_reusePool.find(identifier);
    if (found == m_reusePool.end())
        return nullptr;
    std::unique_ptr<TableViewCell> cell = std::move(found->second);
    m_reusePool.erase(found);
    // Cleared before it is handed over, so the data source starts without what the previous row
    // left.
    cell->prepareForReuse();
    TableViewCell *raw = cell.get();
    m_handedOut.push_back(std::move(cell));
    return raw;
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &indexPath) const {
    // Looks among the held cells without asking the data source, so a row far out of view gives
    // null. So does a bad path: flatRowOf() returns -1, which is not the number of any held cell.
    auto found = m_visibleCells.find(flatRowOf(indexPath));
    return found == m_visibleCells.end() ? nullptr : found->second.get();
}

// Runs during painting, so it changes the widget only where something differs; needless changes
// would ask for more painting. The order matters: setParent() hides a widget, so showing it comes
// last.
void TableView::placeEmbeddedView(QWidget *view, const QRect &rowRect) {
    if (view->parentWidget() != viewport())
        view->setParent(viewport());
    if (view->geometry() != rowRect)
        view->setGeometry(rowRect);
    if (view->isHidden())
        view->show();
}

void TableView::hideEmbeddedView(TableViewCell *cell) {
    // A view that has since been given another parent is no longer this table's to hide.
    if (QWidget *view = cell->embeddedView(); view && view->parentWidget() == viewport())
        view->hide();
}

void TableView::recycleAllCells() {
    for (auto &[row, cell] : m_visibleCells) {
        // Embedded views are children of the viewport, not of the cell, so without this they would
        // stay on screen over other rows.
        hideEmbeddedView(cell.get());
        m_reusePool.emplace(cell->reuseIdentifier(), std::move(cell));
    }
    m_visibleCells.clear();
}

// Many calls in one turn of the event loop lead to one recycle. Waiting for the loop also keeps a
// cell in its row while the painting or data call that fetched it is still using it.
void TableView::scheduleRecycle() {
    if (m_recycleScheduled)
        return;
    m_recycleScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a request made while recycling or by a listener of the signal is
        // scheduled anew.
        m_recycleScheduled = false;
        recycleOffscreenCells();
        emit rowsInViewChanged();
    });
}

// The first and last flat rows on screen, headers included; empty for a list without rows. Just
// inside the edges is tested, since the very edge may belong to no row.
std::optional<std::pair<int, int>> TableView::flatRowsInView() const {
    if (m_rowCount == 0)
        return std::nullopt;
    const QModelIndex top = indexAt(QPoint(1, 1));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 2));
    const int first = top.isValid() ? top.row() : 0;
    // No more rows than fit: before the view has laid its rows out, the point at its bottom can
    // name any row.
    const int fitting = std::min(
        m_rowCount - 1, first + viewport()->height() / std::min(kHeaderRowHeight, rowHeight()));
    const int last = bottom.isValid() ? std::min(bottom.row(), fitting) : fitting;
    // Keeps the pair in order even if the point at the bottom gives a row above the first.
    return std::make_pair(first, std::max(first, last));
}

void TableView::recycleOffscreenCells() {
    if (m_visibleCells.empty())
        return;
    // With rows 20 to 28 in view, the cells of rows 10 to 38 stay. With no rows the range is
    // empty, and the test against the row count lets go of all cells.
    const auto [first, last] = flatRowsInView().value_or(std::make_pair(0, -1));
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (it->first < first - kRecycleMargin || it->first > last + kRecycleMargin ||
            it->first >= m_rowCount) {
            // A row's spinner that is still turning keeps its cell: its done action will stop it.
            if (it->second->accessoryView() && it->second->accessoryView()->isAnimating() &&
                it->first < m_rowCount) {
                ++it;
                continue;
            }
            hideEmbeddedView(it->second.get());
            m_reusePool.emplace(it->second->reuseIdentifier(), std::move(it->second));
            // erase() gives the next position, so this branch must not step forward as well.
            it = m_visibleCells.erase(it);
        } else {
            ++it;
        }
    }
}

// For any change in the data. The order counts: cells go first, as they are filed under the old
// numbers; the map is rebuilt before the model is reset, so the view reads the new count; and the
// current row is looked up last, in the new map.
void TableView::reloadData() {
    recycleAllCells();
    rebuildRowMap();
    m_model->reset();
    restoreCurrentRow();
    viewport()->update();
    scheduleRecycle();
}

// Fetches the content again but keeps the rows, the selection and the scroll position. It suits
// changes inside rows only: if rows were added or removed, the count held here would be wrong, and
// reloadData() is needed.
void TableView::reloadVisibleRows() {
    recycleAllCells();
    if (m_rowCount > 0)
        m_model->rowsChanged(0, m_rowCount - 1);
    viewport()->update();
}

QString TableView::identityOfFlatRow(int flatRow) const {
    std::optional<IndexPath> path = indexPathOfFlatRow(flatRow);
    // Empty for headers and rows out of range. An empty identity means that the row can be
    // remembered by its number alone.
    return path && m_dataSource ? m_dataSource->identityOfRowAtIndexPath(*path) : QString();
}

// The first row at or after flatRow that is an item (not a section header), else the last item
// row before it; -1 in a list without items.
int TableView::firstItemRowFrom(int flatRow) const {
    // Brings in numbers left from a longer list and the -1 of a list without a current row. In an
    // empty list it gives 0, both loops are skipped and the result is -1.
    flatRow = std::clamp(flatRow, 0, std::max(0, m_rowCount - 1));
    for (int row = flatRow; row < m_rowCount; ++row)
        if (!isHeaderRow(row))
            return row;
    // Reached when only headers follow: from a last row that is an empty section's header, the
    // search goes back to the item before it.
    for (int row = flatRow - 1; row >= 0; --row)
        if (!isHeaderRow(row))
            return row;
    return -1;
}

void TableView::setCurrentFlatRow(int flatRow, bool keepIdentity) {
    m_settingCurrent = keepIdentity;
    selectionModel()->setCurrentIndex(m_model->index(flatRow), QItemSelectionModel::NoUpdate);
    m_settingCurrent = false;
    // Set after the move, because currentChanged() clears the mark when it records a row.
    m_currentIsStandIn = keepIdentity;
}

// Puts the current row back after a reset has dropped it. It tries the same item at the same
// number, then the same item anywhere, then whatever row is now in that place. An empty list
// changes nothing, so the memory lasts until rows come back.
void TableView::restoreCurrentRow() {
    if (m_rowCount == 0)
        return;
    if (m_currentFlatRow < 0) {
        // No row was current before: a list with the focus gets one, so that the keys have
        // something to act on, and other lists are left alone.
        if (hasFocus())
            if (const int first = firstItemRowFrom(0); first >= 0)
                setCurrentFlatRow(first, false);
        return;
    }
    if (!m_currentIdentity.isEmpty()) {
        if (m_currentFlatRow < m_rowCount &&
            identityOfFlatRow(m_currentFlatRow) == m_currentIdentity) {
            setCurrentFlatRow(m_currentFlatRow, false);
            return;
        }
        // If two rows share an identity, the one at the old number has already won above; here the
        // first match does.
        for (int row = 0; row < m_rowCount; ++row) {
            if (!isHeaderRow(row) && identityOfFlatRow(row) == m_currentIdentity) {
                setCurrentFlatRow(row, false);
                return;
            }
        }
    }
    // Its item is gone (deleted, or not loaded again yet): the row now in its place.
    if (const int row = firstItemRowFrom(m_currentFlatRow); row >= 0)
        setCurrentFlatRow(row, !m_currentIdentity.isEmpty());
}

void TableView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    // An invalid current row, as when the list is emptied, is not recorded either. That is how the
    // last row and its identity are still known after a reload.
    if (!current.isValid() || isHeaderRow(current.row()) || m_settingCurrent)
        return;
    m_currentFlatRow = current.row();
    m_currentIdentity = identityOfFlatRow(current.row());
    m_currentIsStandIn = false;
}

void TableView::focusInEvent(QFocusEvent *event) {
    QListView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    // A header may be current here, as Qt lets the current row be any enabled one; the first item
    // from there on takes over.
    if (!current.isValid() || isHeaderRow(current.row()))
        if (const int first = firstItemRowFrom(current.isValid() ? current.row() : 0); first >= 0)
            setCurrentFlatRow(first, false);
    // The list's own focus is announced after this handler; the row comes after it, so a
    // screen reader reads the row the keys act on, not just the list.
    QTimer::singleShot(0, this, [this] {
        const QModelIndex row = currentIndex();
        // Checked again because the focus or the row may have changed by the time this runs.
        if (!hasFocus() || !row.isValid() || !QAccessible::isActive())
            return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(row.row());
        QAccessible::updateAccessibility(&focus);
    });
}

// The data source must already hold the new rows when this is called. A plain append tells the
// model of the new rows alone, which keeps the scroll position and the cells.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath> &indexPaths) {
    if (!m_dataSource)
        return;
    // Appending to the one plain section keeps every row's cell; anything else reloads.
    const bool appendsAtEnd =
        singlePlainSection() && m_dataSource->numberOfSectionsInTableView() == 1 &&
        m_dataSource->titleForHeaderInSection(0).isEmpty() &&
        std::all_of(indexPaths.begin(), indexPaths.end(),
                    [&](const IndexPath &p) { return p.section == 0 && p.row >= m_rowCount; });
    const int newCount = m_dataSource->numberOfRowsInSection(0);
    // A last check that the numbers agree: with 50 rows shown and 10 paths, the data source must
    // now report 60. Any other total means that something else changed too, and the list is
    // reloaded.
    if (!appendsAtEnd || indexPaths.empty() || newCount != m_rowCount + int(indexPaths.size())) {
        reloadData();
        return;
    }
    const int firstNew = m_rowCount;
    m_model->insertFlatRows(m_rowCount, newCount - 1);
    // The chosen row's item loaded again, or a first row for a list that has the focus.
    if (!currentIndex().isValid() || m_currentIsStandIn) {
        // Say item 120 was current and a reload brought back only 50 rows: row 49 stands in.
        // Appending 50 to 99 finds nothing and leaves it there; appending 100 to 149 finds the
        // item, and the current row returns to it. Just the new rows need searching, as the others
        // were searched before.
        int found = -1;
        if (!m_currentIdentity.isEmpty())
            for (int row = firstNew; row < m_rowCount && found < 0; ++row)
                if (identityOfFlatRow(row) == m_currentIdentity)
                    found = row;
        if (found >= 0)
            setCurrentFlatRow(found, false);
        else if (!currentIndex().isValid() && (hasFocus() || m_currentFlatRow >= 0))
            setCurrentFlatRow(firstItemRowFrom(std::min(m_currentFlatRow, m_rowCount - 1)),
                              m_currentFlatRow >= 0 && !m_currentIdentity.isEmpty());
    }
    viewport()->update();
    scheduleRecycle();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath> &) {
    // The paths are not used: the data source, which must have dropped the rows already, is read
    // afresh. Later rows change their numbers and a section may lose its header, so no held cell
    // could be kept as it is.
    reloadData();
}

void TableView::deselectRowAtIndexPath(const IndexPath &indexPath, bool) {
    const int flat = flatRowOf(indexPath);
    // Clears the selection but not the current row, so the arrow keys go on from here.
    if (flat >= 0)
        selectionModel()->select(m_model->index(flat), QItemSelectionModel::Deselect);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    // Single selection is set in the constructor, so the first is the only one.
    return indexPathOfFlatRow(rows.first().row());
}

// Selects the row and scrolls to it without telling the delegate, unlike chooseRow(). A path that
// names no row is ignored.
void TableView::selectRowAtIndexPath(const IndexPath &indexPath) {
    const int flat = flatRowOf(indexPath);
    if (flat < 0)
        return;
    const QModelIndex index = m_model->index(flat);
    setCurrentIndex(index);
    scrollTo(index);
}

void TableView::setTableHeaderView(QWidget *view) {
    // The table owns its header and disposes of the old one, later rather than at once, as the
    // change may come from one of its own handlers. Passing null takes the header away and gives
    // its space back to the rows.
    if (m_headerView && m_headerView != view)
        m_headerView->deleteLater();
    m_headerView = view;
    if (view) {
        // A child of the table, not of the viewport, so the header does not scroll with the rows.
        view->setParent(this);
        view->show();
    }
    layoutHeader();
}

void TableView::layoutHeader() {
    const int height = m_headerView ? m_headerView->sizeHint().height() : 0;
    // The margin comes first: the header's place is then read from the viewport as it stands after
    // the change.
    setViewportMargins(0, height, 0, 0);
    if (m_headerView) {
        // As wide as the rows: the vertical scroll bar runs down the whole list, over the header
        // too, and would hide the field's clear button. The viewport narrows when the bar shows,
        // which calls resizeEvent, so the header follows.
        const QRect inner = contentsRect();
        m_headerView->setGeometry(viewport()->x(), inner.top(), viewport()->width(), height);
    }
}

void TableView::setContentOffset(const QPoint &offset, bool) {
    // The search bar never scrolls away here; an offset of one bar's height is the first row at
    // the top, just below it.
    verticalScrollBar()->setValue(std::max(0, offset.y() - 44));
}

void TableView::addSubview(QWidget *view) {
    view->setParent(viewport());
    if (!view->isHidden())
        view->show();
}

void TableView::setEditing(bool editing, bool) {
    if (m_editing == editing)
        return;
    m_editing = editing;
    // A repaint is enough: the delegate draws the delete controls and mouseReleaseEvent() tests
    // for them according to this flag.
    viewport()->update();
}

void TableView::setEmptyText(const QString &text) {
    m_emptyText = text;
    viewport()->update();
}

QRect TableView::accessoryRect(const QRect &rowRect) const {
    // For a row 400 wide and 60 high at the origin this is a square of 26 at (363, 17).
    return QRect(rowRect.right() - 36, rowRect.top() + (rowRect.height() - 26) / 2, 26, 26);
}

QRect TableView::deleteControlRect(const QRect &rowRect) const {
    // Shared by the painting and the click test, so that both mean the same place.
    return QRect(rowRect.left() + 10, rowRect.top() + (rowRect.height() - 22) / 2, 22, 22);
}

// Does for the keyboard what a click does: the row becomes current and selected before the
// delegate hears of it, so the delegate can already ask for the selected row.
void TableView::chooseRow(const IndexPath &indexPath) {
    const int flat = flatRowOf(indexPath);
    if (flat < 0)
        return;
    setCurrentIndex(m_model->index(flat));
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(indexPath);
}

void TableView::tapAccessoryButton(const IndexPath &indexPath) {
    // A path that names no row gives -1 and so no cell. A row whose button is replaced by a
    // spinner does not respond, just as with the mouse.
    TableViewCell *cell = cellForFlatRow(flatRowOf(indexPath));
    if (cell && cell->accessoryType() == TableViewCell::AccessoryDetailDisclosureButton &&
        !cell->accessoryView() && m_delegate)
        m_delegate->accessoryButtonTappedForRowWithIndexPath(indexPath);
}

void TableView::commitDelete(const IndexPath &indexPath) {
    // The right to edit is asked for here because the Delete key works outside editing mode too.
    // The table removes nothing itself; the data source acts and then reports the change.
    if (m_dataSource && m_dataSource->canEditRowAtIndexPath(indexPath))
        m_dataSource->commitEditingStyle(EditingStyleDelete, indexPath);
}

void TableView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    // Empty on a header or without a current row; the keys below are then taken but do nothing.
    std::optional<IndexPath> path =
        current.isValid() ? indexPathOfFlatRow(current.row()) : std::nullopt;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (path)
            chooseRow(*path);
        // Accepted even with nothing to choose, so that Return does not go on to the window.
        event->accept();
        return;
    case Qt::Key_I:
        if (event->modifiers() & Qt::ControlModifier) {
            if (path)
                tapAccessoryButton(*path);
            event->accept();
            return;
        }
        // A plain "i" is a letter like any other and is passed on by the test below.
        break;
    case Qt::Key_Delete:
        if (path)
            commitDelete(*path);
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Backspace:
        event->ignore(); // the window's: play/pause and back
        return;
    default:
        break;
    }
    // The list's own keys, but no type-ahead search: letters belong to the window's shortcuts.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
        !(event->modifiers() & Qt::ControlModifier)) {
        // An ignored key goes on to the parent widgets. Arrows, Home and Page Down carry no
        // printable text, so they reach the list.
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

void TableView::mousePressEvent(QMouseEvent *event) {
    // A press starts a new gesture: the next turn of the wheel tells the delegate again.
    m_dragNotified = false;
    QListView::mousePressEvent(event);
}

// The place of the release decides what was clicked: the delete control first, then the detail
// button, then the row itself. Each ends the handling, so one click has one effect.
void TableView::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Taken by value before any handler runs, since a handler may reload the list and change what
    // the flat number means.
    std::optional<IndexPath> path = indexPathOfFlatRow(index.row());
    if (!path)
        return;
    const QRect rect = visualRect(index);
    const QPoint at = event->position().toPoint();
    // The area is 6 pixels larger on each side than what is drawn: 34 across for the delete
    // control of 22 and 38 for the detail button of 26.
    if (m_editing && m_dataSource && m_dataSource->canEditRowAtIndexPath(*path) &&
        deleteControlRect(rect).adjusted(-6, -6, 6, 6).contains(at)) {
        commitDelete(*path);
        return;
    }
    TableViewCell *cell = cellForFlatRow(index.row());
    if (cell && cell->accessoryType() == TableViewCell::AccessoryDetailDisclosureButton &&
        !cell->accessoryView() && accessoryRect(rect).adjusted(-6, -6, 6, 6).contains(at)) {
        // The detail button takes its own click: the row is not selected.
        selectionModel()->clearSelection();
        if (m_delegate)
            m_delegate->accessoryButtonTappedForRowWithIndexPath(*path);
        return;
    }
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(*path);
}

// The header follows the new width, and the recycle afterwards reports the rows that a new height
// brings into view.
void TableView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    layoutHeader();
    scheduleRecycle();
}

void TableView::paintEvent(QPaintEvent *event) {
    QListView::paintEvent(event);
    if (m_rowCount != 0 || m_emptyText.isEmpty())
        return;
    // A spinner laid over the list is a direct child of the viewport; while one turns, the empty
    // text would be wrong.
    for (QObject *child : viewport()->children()) {
        auto *spinner = qobject_cast<ActivityIndicatorView *>(child);
        if (spinner && spinner->isAnimating())
            return; // loading, not empty
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap,
                     m_emptyText);
}

void TableView::scrollContentsBy(int dx, int dy) {
    // The rows move first; the recycle scheduled after it then works with the new position.
    QListView::scrollContentsBy(dx, dy);
    scheduleRecycle();
}

void TableView::wheelEvent(QWheelEvent *event) {
    // The desktop's drag of the list: the search bar gives up the keyboard, as it does on a swipe.
    if (!m_dragNotified && m_delegate) {
        // A wheel turn has no end, so one notice stands for 600 ms: ticks at 0, 100 and 500 ms
        // give one, and a tick at 700 ms gives the next. The flag is set before the call, so a
        // delegate that causes more scrolling is not called again.
        m_dragNotified = true;
        m_delegate->scrollViewWillBeginDragging();
        QTimer::singleShot(600, this, [this] { m_dragNotified = false; });
    }
    QListView::wheelEvent(event);
}

} // namespace velmor
