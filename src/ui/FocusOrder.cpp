#include "ui/FocusOrder.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace velmor {

namespace {

bool takesTab(const QWidget *widget) {
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() || widget->focusProxy())
        return false;
    // A scroll area around a field is the field's frame, not a stop of its own.
    if (auto *area = qobject_cast<const QScrollArea *>(widget))
        if (QWidget *content = area->widget())
            if (content->focusPolicy() & Qt::TabFocus)
                return false;
    return true;
}

// Where a widget sits among its siblings; a scroll area counts from its viewport, so a header
// laid over its top (a list's search bar) comes before the list.
QRect placeOf(const QWidget *widget) {
    QRect rect = widget->geometry();
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
        rect = QRect(widget->mapToParent(area->viewport()->geometry().topLeft()),
                     area->viewport()->size());
    return rect;
}

void collectLayout(QLayout *layout, QList<QWidget *> &children) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            children.append(widget);
        else if (QLayout *inner = item->layout())
            collectLayout(inner, children);
    }
}

void walk(QWidget *widget, QWidget *root, QList<QWidget *> &out) {
    if (widget != root && (widget->isWindow() || !widget->isVisible()))
        return;
    // Children in their layout's order, then those placed by hand, top to bottom, left to right.
    QList<QWidget *> laidOut;
    if (widget->layout())
        collectLayout(widget->layout(), laidOut);
    QList<QWidget *> placed;
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (childWidget && !laidOut.contains(childWidget))
            placed.append(childWidget);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget *a, const QWidget *b) {
        const QRect ra = placeOf(a), rb = placeOf(b);
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    // A focusable widget comes before its content; a scroll area after what is laid over the
    // top of its viewport.
    bool selfAdded = !takesTab(widget) || widget == root;
    const int selfTop = laidOut.isEmpty() ? placeOf(widget).top() - widget->geometry().top() : 0;
    for (QWidget *child : laidOut + placed) {
        if (!selfAdded && child->geometry().top() >= selfTop) {
            out.append(widget);
            selfAdded = true;
        }
        walk(child, root, out);
    }
    if (!selfAdded)
        out.append(widget);
}

} // namespace

QList<QWidget *> tabOrderByLayout(QWidget *root) {
    QList<QWidget *> out;
    if (root)
        walk(root, root, out);
    return out;
}

void orderFocusChainByLayout(QWidget *root) {
    const QList<QWidget *> order = tabOrderByLayout(root);
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace velmor
