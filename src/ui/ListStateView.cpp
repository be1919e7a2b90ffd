#include "ui/ListStateView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

ListStateView::ListStateView(QAbstractScrollArea *list) : QWidget(list->viewport()), m_list(list) {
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
    setGeometry(list->viewport()->rect());
    hide();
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
        setGeometry(m_list->viewport()->rect());
    }
    show();
    raise();
}

void ListStateView::clearState() {
    if (isHidden() && m_headline->text().isEmpty())
        return;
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
    return isHidden() ? QString() : m_headline->text();
}

QString ListStateView::detail() const {
    return isHidden() ? QString() : m_detail->text();
}

bool ListStateView::eventFilter(QObject *watched, QEvent *event) {
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        setGeometry(m_list->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace velmor
