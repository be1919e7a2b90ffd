/*
 * Holds a row's content and announces changes to it. The setters store a value and emit
 * contentChanged() only when it differs, so setting the same content again costs no update. Images
 * take a longer way: the image view, which others may share, reports to its cell through a plain
 * pointer that must be cut by detach() before the cell dies or is reused.
 */
#include "ui/TableViewCell.h"

#include "ui/ActivityIndicatorView.h"

namespace velmor {

// Does not compare, so each call on an attached view is announced. After detach() the image is
// kept but no cell hears of it.
void CellImageView::setImage(const QImage &image) {
    m_image = image;
    if (m_cell)
        emit m_cell->contentChanged(m_cell);
}

TableViewCell::TableViewCell(int style, const QString &reuseIdentifier)
    : m_style(style), m_reuseIdentifier(reuseIdentifier),
      m_imageView(std::make_shared<CellImageView>(this)) {}

TableViewCell::~TableViewCell() {
    // A holder of the shared image view may outlive the cell; without this a late setImage() would
    // reach a destroyed object.
    m_imageView->detach();
    delete m_accessoryView.data();
}

void TableViewCell::setText(const QString &text) {
    if (m_text == text)
        return;
    m_text = text;
    emit contentChanged(this);
}

void TableViewCell::setDetailText(const QString &text) {
    if (m_detailText == text)
        return;
    m_detailText = text;
    emit contentChanged(this);
}

void TableViewCell::setTrailingText(const QString &text) {
    if (m_trailingText == text)
        return;
    m_trailingText = text;
    emit contentChanged(this);
}

void TableViewCell::setColumnText(const QString &text) {
    if (m_columnText == text)
        return;
    m_columnText = text;
    emit contentChanged(this);
}

void TableViewCell::setAccessoryType(int type) {
    if (m_accessoryType == type)
        return;
    m_accessoryType = type;
    emit contentChanged(this);
}

void TableViewCell::setAccessoryView(ActivityIndicatorView *view) {
    if (m_accessoryView == view)
        return;
    // A done action may still hold the old indicator (a guarded pointer): deleteLater keeps a
    // call already on its way safe.
    if (m_accessoryView)
        m_accessoryView->deleteLater();
    m_accessoryView = view;
    // Null just removes the accessory. A given view stays hidden itself; its animation reaches the
    // row as one contentChanged() per frame.
    if (view) {
        view->hide();
        connect(view, &ActivityIndicatorView::animatingChanged, this,
                [this] { emit contentChanged(this); });
        connect(view, &ActivityIndicatorView::frameAdvanced, this,
                [this] { emit contentChanged(this); });
    }
    emit contentChanged(this);
}

void TableViewCell::setEmbeddedView(QWidget *view) {
    if (m_embeddedView == view)
        return;
    // The old view is hidden, not deleted, as the cell does not own it.
    if (m_embeddedView && m_embeddedView->parentWidget())
        m_embeddedView->hide();
    m_embeddedView = view;
    emit contentChanged(this);
}

void TableViewCell::setMarkedPlaying(bool marked) {
    if (m_markedPlaying == marked)
        return;
    m_markedPlaying = marked;
    emit contentChanged(this);
}

// Whoever still holds the old image view now writes into one without a cell. Texts, accessory,
// embedded view and playing mark stay as they were, so the next user of the cell has to set each
// of them.
void TableViewCell::prepareForReuse() {
    m_imageView->detach();
    m_imageView = std::make_shared<CellImageView>(this);
}

} // namespace velmor
