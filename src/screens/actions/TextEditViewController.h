// TextEditViewController: a screen for entering one free text, such as the title of a new
// playlist: a text field filling the screen, scrollable, and a save button in its navigation
// bar (Ctrl+S). Saving hands the text to the delegate and closes the screen; Escape closes it
// without saving. Pushed onto a navigation stack it pops itself, presented it is dismissed.
//
// Threads: main thread only.
#pragma once

#include "ui/ViewController.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include <optional>

namespace velmor {

class TextEditViewControllerDelegate;

class TextEditViewController : public ViewController {
    Q_OBJECT

  public:
    explicit TextEditViewController(QObject *parent = nullptr);

    // The delegate is not owned; the creator keeps it alive while the screen is shown.
    TextEditViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextEditViewControllerDelegate *delegate) { m_delegate = delegate; }
    // The text shown when the view loads.
    const std::optional<QString> &text() const { return m_text; }
    void setText(const std::optional<QString> &text) { m_text = text; }

    QPlainTextEdit *textView() const { return m_textView; }
    QScrollArea *scrollView() const { return m_scrollView; }

    void saveButtonPushed();
    // Closes the screen without handing anything over (Escape).
    void close();

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    TextEditViewControllerDelegate *m_delegate = nullptr;
    std::optional<QString> m_text;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QScrollArea> m_scrollView;
};

} // namespace velmor
