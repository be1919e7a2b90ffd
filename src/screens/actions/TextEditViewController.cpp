#include "screens/actions/TextEditViewController.h"

#include "screens/actions/TextEditViewControllerDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"

#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmor {

namespace {

// What a title can be: one line, without the spaces around it.
QString oneLine(const QString &text) {
    QString line = text;
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line.trimmed();
}

} // namespace

TextEditViewController::TextEditViewController(QObject *parent) : ViewController(parent) {}

void TextEditViewController::viewDidLoad() {
    setRightBarButtonItems(
        {new BarButtonItem(BarButtonItem::Save, [this] { saveButtonPushed(); })});

    // A desktop has no on-screen keyboard to make room for, and a title is one line: the field
    // sits at the top with the reason for a refusal under it.
    QWidget *root = view();
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    auto *textView = new QLineEdit(root);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(18);
    textView->setFont(font);
    textView->setAccessibleName(tr("Название"));
    textView->setPlaceholderText(tr("Название"));
    textView->setClearButtonEnabled(true);
    layout->addWidget(textView);
    m_textView = textView;
    if (m_text)
        textView->setText(oneLine(*m_text));

    auto *reason = new QLabel(root);
    reason->setTextFormat(Qt::PlainText);
    reason->setWordWrap(true);
    reason->hide();
    layout->addWidget(reason);
    m_reason = reason;
    layout->addStretch(1);

    // Whoever gives this screen the keys gives them to the field.
    root->setFocusProxy(textView);
    connect(textView, &QLineEdit::returnPressed, this, [this] { saveButtonPushed(); });
    connect(textView, &QLineEdit::textEdited, this, [this] { showReason(QString()); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close(); });
}

void TextEditViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_textView)
        m_textView->setFocus(Qt::OtherFocusReason);
}

void TextEditViewController::showReason(const QString &reason) {
    if (!m_reason)
        return;
    m_reason->setText(reason);
    m_reason->setAccessibleName(reason);
    m_reason->setVisible(!reason.isEmpty());
    // Said again where the keys are, for a screen reader.
    if (m_textView)
        m_textView->setAccessibleDescription(reason);
}

void TextEditViewController::saveButtonPushed() {
    const QString text = oneLine(m_textView ? m_textView->text() : QString());
    if (text.isEmpty()) {
        showReason(tr("Введите название: пустое название не сохраняется"));
        if (m_textView)
            m_textView->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_delegate)
        m_delegate->textEditViewControllerSaveText(text);
    close();
}

void TextEditViewController::close() {
    if (NavigationController *navigation = navigationController())
        navigation->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

} // namespace velmor
