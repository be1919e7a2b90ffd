#include "ui/AlertView.h"
#include "ui/ElidingLabel.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {

namespace {
QList<AlertView *> &alertsShown() {
    static QList<AlertView *> alerts;
    return alerts;
}

QWidget *dialogParent(QWidget *parent) {
    if (parent)
        return parent->window();
    return QApplication::activeWindow();
}
} // namespace

AlertView::AlertView(const QString &title, const QString &message, Clicked clicked,
                     const QString &cancelButtonTitle, const QStringList &otherButtonTitles,
                     QWidget *parent)
    : m_title(title), m_message(message), m_clicked(std::move(clicked)) {
    m_dialog = new QDialog(dialogParent(parent));
    // The texts may carry a playlist's name: shown as they are, never as markup.
    m_dialog->setWindowTitle(PlainText::oneLine(title));
    m_dialog->setModal(true);
    m_dialog->setAccessibleName(title);
    m_dialog->setAccessibleDescription(message);
    auto *layout = new QVBoxLayout(m_dialog);
    // A title wider than the widest dialog is cut with "…"; the window's name keeps all of it.
    auto *heading = new ElidingLabel(m_dialog);
    heading->setFullText(PlainText::oneLine(title));
    heading->setAccessibleName(PlainText::oneLine(title));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (!message.isEmpty()) {
        auto *text = new QLabel(message, m_dialog);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    auto *buttons = new QDialogButtonBox(m_dialog);
    QPushButton *first = nullptr;
    QPushButton *cancel = nullptr;
    for (int i = 0; i < otherButtonTitles.size(); ++i) {
        QPushButton *button =
            buttons->addButton(otherButtonTitles[i], QDialogButtonBox::AcceptRole);
        button->setAccessibleName(otherButtonTitles[i]);
        connect(button, &QPushButton::clicked, this,
                [this, i] { dismissWithClickedButtonIndex(i + 1); });
        if (!first)
            first = button;
    }
    if (!cancelButtonTitle.isEmpty()) {
        cancel = buttons->addButton(cancelButtonTitle, QDialogButtonBox::RejectRole);
        cancel->setAccessibleName(cancelButtonTitle);
        connect(cancel, &QPushButton::clicked, this, [this] { dismissWithClickedButtonIndex(0); });
    }
    // The safe answer is the default and has the focus, so Return never deletes by surprise;
    // the listener moves to the other button on purpose.
    if (QPushButton *defaultButton = cancel ? cancel : first) {
        defaultButton->setDefault(true);
        defaultButton->setFocus();
    }
    // Wide enough for the title, in the heading and in the window's title bar (whose buttons
    // take room of their own).
    // The title bar shows "title — Velmor" beside the icon and three buttons.
    const int headingWidth = QFontMetrics(bold).horizontalAdvance(title) + 60;
    const int titleBarWidth =
        QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" — Velmor")) + 200;
    m_dialog->setMinimumWidth(std::min(std::max(headingWidth, titleBarWidth), 900));
    layout->addWidget(buttons);
    // Escape and the window's close button are the cancel button.
    connect(m_dialog, &QDialog::rejected, this, [this] { dismissWithClickedButtonIndex(0); });
}

AlertView::~AlertView() {
    alertsShown().removeAll(this);
    if (m_dialog)
        m_dialog->deleteLater();
}

void AlertView::show() {
    alertsShown().append(this);
    m_dialog->open();
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    if (m_done)
        return;
    m_done = true;
    alertsShown().removeAll(this);
    if (m_dialog)
        m_dialog->hide();
    Clicked clicked = std::move(m_clicked);
    emit dismissed(index);
    if (clicked)
        clicked(index);
    deleteLater();
}

QList<AlertView *> AlertView::visibleAlerts() {
    return alertsShown();
}

} // namespace velmor
