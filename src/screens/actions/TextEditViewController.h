// TextEditViewController: a screen for entering one short text, such as the title of a new
// playlist: a one-line field that has the keys from the moment the screen opens, and a save
// button in its navigation bar (Ctrl+S). Return saves, Escape closes it without saving. Saving
// hands the text (one line, trimmed) to the delegate and closes the screen; an empty text is not
// saved: the screen says why under the field and keeps the keys in it. Pushed onto a navigation
// stack it pops itself, presented it is dismissed.
//
// Threads: main thread only.
#pragma once

#include "ui/ViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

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

    QLineEdit *textView() const { return m_textView; }
    // Why the text was not saved; hidden while there is nothing to say.
    QLabel *reasonLabel() const { return m_reason; }

    void saveButtonPushed();
    // Closes the screen without handing anything over (Escape).
    void close();

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void showReason(const QString &reason);

    TextEditViewControllerDelegate *m_delegate = nullptr;
    std::optional<QString> m_text;
    QPointer<QLineEdit> m_textView;
    QPointer<QLabel> m_reason;
};

} // namespace velmor
