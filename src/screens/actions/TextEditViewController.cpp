#include "screens/actions/TextEditViewController.h"

#include "screens/actions/TextEditViewControllerDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmor {

TextEditViewController::TextEditViewController(QObject *parent) : ViewController(parent) {}

void TextEditViewController::viewDidLoad() {
    // A desktop has no on-screen keyboard to make room for: the text field fills the screen and
    // the scroll area scrolls it when the window is too small.
    setRightBarButtonItems(
        {new BarButtonItem(BarButtonItem::Save, [this] { saveButtonPushed(); })});

    QWidget *root = view();
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scrollView = new QScrollArea(root);
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setAccessibleName(tr("Текст"));
    layout->addWidget(scrollView);
    m_scrollView = scrollView;

    auto *textView = new QPlainTextEdit;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(18);
    textView->setFont(font);
    textView->setAccessibleName(tr("Название"));
    textView->setPlaceholderText(tr("Название"));
    textView->setTabChangesFocus(true);
    scrollView->setWidget(textView);
    m_textView = textView;
    if (m_text)
        textView->setPlainText(*m_text);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close(); });
}

void TextEditViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_textView)
        m_textView->setFocus(Qt::OtherFocusReason);
}

void TextEditViewController::saveButtonPushed() {
    if (m_delegate)
        m_delegate->textEditViewControllerSaveText(m_textView ? m_textView->toPlainText()
                                                              : QString());
    close();
}

void TextEditViewController::close() {
    if (NavigationController *navigation = navigationController())
        navigation->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

} // namespace velmor
