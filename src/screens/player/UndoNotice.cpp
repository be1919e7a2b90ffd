/*
 * Shows a message with an undo button over the parent window. The frame is built once and reused:
 * showNotice() sets the text, positions the frame, and starts the single-shot timer that hides it.
 * Pressing the button hides it too, then runs the callback given at construction. The position
 * depends on the parent's height and toolbars, so the event filter recomputes it when the parent
 * resizes.
 */
#include "screens/player/UndoNotice.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace velmor {

UndoNotice::UndoNotice(std::function<void()> undo, QWidget *parent)
    : QFrame(parent), m_undo(std::move(undo)) {
    setObjectName(QStringLiteral("undoNotice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 6, 6);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(m_label);
    m_button = new QPushButton(tr("Отменить"), this);
    m_button->setToolTip(tr("Отменить (Ctrl+Z)"));
    m_button->setAccessibleName(tr("Отменить"));
    layout->addWidget(m_button);
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    m_hide->setInterval(kShownMs);
    connect(m_hide, &QTimer::timeout, this, &QWidget::hide);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Hidden before the callback runs, so a notice that the undo itself shows would stay up.
        hide();
        if (m_undo)
            m_undo();
    });
    // The parent is dereferenced here, so it must not be null.
    parent->installEventFilter(this);
    hide();
}

QString UndoNotice::text() const {
    return m_label->text();
}

void UndoNotice::showNotice(const QString &what) {
    m_label->setText(what);
    setAccessibleName(what);
    adjustSize();
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a second notice gets its full time.
    m_hide->start();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

bool UndoNotice::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

// Centred at the bottom of the window, clear of its edge and of the shown screen's toolbar
// (the Player tab's holds the queue's summary line, which the notice must not hide).
void UndoNotice::place() {
    // With a host 800x600 and a toolbar whose top is at 556, a 300x40 notice lands at x = 250, y =
    // 556 - 40 - 16 = 500.
    const QWidget *host = parentWidget();
    int bottom = host->height();
    for (const QToolBar *toolbar : host->findChildren<QToolBar *>()) {
        if (!toolbar->isVisibleTo(host))
            continue;
        const QRect area(toolbar->mapTo(host, QPoint(0, 0)), toolbar->size());
        if (area.bottom() >= host->height() - 2)
            bottom = std::min(bottom, area.top());
    }
    const QSize size = sizeHint();
    move((host->width() - size.width()) / 2, bottom - size.height() - 16);
    resize(size);
}

} // namespace velmor
