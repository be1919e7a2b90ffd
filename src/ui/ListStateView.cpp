#include "ui/ListStateView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmor {

namespace {

// Where the view lives: beside the list, not inside its viewport, and above any stack of pages
// the list is one of. A list's accessible children are its rows and a stack's are its pages, so
// a screen reader would find neither the texts nor the button inside them.
QWidget *hostFor(QAbstractScrollArea *list) {
    QWidget *host = list->parentWidget();
    while (host && qobject_cast<QStackedWidget *>(host))
        host = host->parentWidget();
    return host ? host : list->viewport();
}

} // namespace

ListStateView::ListStateView(QAbstractScrollArea *list)
    : QWidget(hostFor(list)), m_list(list), m_listObject(list) {
    setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);

    m_headline = new QLabel(this);
    QFont bold = m_headline->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_headline->setFont(bold);
    m_headline->setAlignment(Qt::AlignCenter);
    m_headline->setWordWrap(true);
    layout->addWidget(m_headline);

    m_detail = new QLabel(this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_detail);

    m_button = new QPushButton(this);
    m_button->setAutoDefault(false);
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    // The view lives beside the list, not inside it, so it goes when the list goes (a track list
    // popped from its stack would otherwise leave its state view behind in the stack's host).
    connect(list, &QObject::destroyed, this, &QObject::deleteLater);
    followList();
    hide();
}

void ListStateView::followList() {
    if (!m_list)
        return;
    QWidget *viewport = m_list->viewport();
    if (parentWidget() == viewport)
        setGeometry(viewport->rect());
    else
        setGeometry(QRect(viewport->mapTo(parentWidget(), QPoint(0, 0)), viewport->size()));
}

void ListStateView::showState(const QString &headline, const QString &detail,
                              const QString &buttonTitle, std::function<void()> action) {
    m_headline->setText(headline);
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    m_action = std::move(action);
    m_button->setText(buttonTitle);
    m_button->setAccessibleName(buttonTitle);
    m_button->setVisible(!buttonTitle.isEmpty());
    setAccessibleName(headline);
    setAccessibleDescription(detail);
    if (m_list) {
        m_list->setAccessibleDescription(
            detail.isEmpty() ? headline : headline + QStringLiteral(". ") + detail);
    }
    m_hasState = true;
    followList();
    showWithList();
}

// Shown while it has a state and the list itself shows (a screen pushed over the list hides it).
void ListStateView::showWithList() {
    const bool listShows =
        m_list && (parentWidget() == m_list->viewport() || m_list->isVisibleTo(parentWidget()));
    setVisible(m_hasState && listShows);
    if (isVisible())
        raise();
}

void ListStateView::clearState() {
    if (!m_hasState)
        return;
    m_hasState = false;
    hide();
    m_headline->clear();
    m_detail->clear();
    m_action = {};
    setAccessibleName(QString());
    setAccessibleDescription(QString());
    if (m_list)
        m_list->setAccessibleDescription(QString());
}

QString ListStateView::headline() const {
    return m_hasState ? m_headline->text() : QString();
}

QString ListStateView::detail() const {
    return m_hasState ? m_detail->text() : QString();
}

// Once the list's own destructor has run it is a plain widget while its children go: it must
// not be used as a list then (its viewport's events still arrive here).
bool ListStateView::isListWhole() const {
    return !m_list.isNull() && qobject_cast<QAbstractScrollArea *>(m_listObject);
}

bool ListStateView::eventFilter(QObject *watched, QEvent *event) {
    if (!isListWhole())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (m_list && (watched == m_list || watched == m_list->viewport()) &&
        (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show))
        followList();
    // The list finds its final place in the window after it is made (a stack, then a tab).
    if (m_list && watched == m_list && (type == QEvent::ParentChange || type == QEvent::Show) &&
        hostFor(m_list) != parentWidget()) {
        setParent(hostFor(m_list));
        followList();
    }
    if (m_list && watched == m_list &&
        (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange))
        showWithList();
    return QWidget::eventFilter(watched, event);
}

} // namespace velmor
