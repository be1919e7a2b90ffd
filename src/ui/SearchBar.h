// SearchBar: the filter field at the top of a list (the phone's search bar), a line edit with a
// placeholder. It tells its delegate of each text change, of the search button (Return) and of
// the end of editing (Return, Escape or the focus leaving it).
//
// Threads: main thread only.
#pragma once

#include <QLineEdit>

class QAction;

namespace velmor {

class SearchBarDelegate {
  public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidChange(const QString &) {}
    virtual void searchBarSearchButtonClicked() {}
    virtual void searchBarTextDidEndEditing() {}
};

class SearchBar : public QLineEdit {
    Q_OBJECT

  public:
    explicit SearchBar(QWidget *parent = nullptr);

    void setDelegate(SearchBarDelegate *delegate) { m_delegate = delegate; }
    void setPlaceholder(const QString &placeholder);
    // Gives up the keyboard: the text and the filter stay.
    void resignFirstResponder();

    QSize sizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    SearchBarDelegate *m_delegate = nullptr;
    QAction *m_clear = nullptr; // shown while there is text
};

} // namespace velmor
