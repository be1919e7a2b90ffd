// ActionSheetView: a menu of choices (the phone's action sheet). The other buttons have the
// indices 0, 1, 2, … in their order and the cancel button the index after them; the chosen index
// goes to clickedButtonAtIndex(). It pops up over the tab bar's window; arrows move, Return
// chooses, Escape (or a click beside the menu) is the cancel button.
//
// Threads: main thread only.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace velmor {

class ActionSheetView : public QObject {
    Q_OBJECT

  public:
    ActionSheetView(const QString &title, const QString &cancelButtonTitle,
                    const QStringList &otherButtonTitles);
    ~ActionSheetView() override;

    int cancelButtonIndex() const { return int(m_otherButtonTitles.size()); }
    int numberOfButtons() const { return int(m_otherButtonTitles.size()) + 1; }
    QString buttonTitleAtIndex(int index) const;

    // Shows the menu over the window of the given widget (the tab bar).
    void showFromTabBar(QWidget *tabBar);
    // What a choice does: closes the menu and reports the index once.
    void dismissWithClickedButtonIndex(int index);
    QMenu *menu() const { return m_menu; }
    bool isVisible() const;

    // The sheet on screen now, if any (for the tour and tests).
    static ActionSheetView *visibleSheet();

  protected:
    virtual void clickedButtonAtIndex(int index) = 0;

  private:
    QString m_title;
    QString m_cancelButtonTitle;
    QStringList m_otherButtonTitles;
    QPointer<QMenu> m_menu;
    bool m_done = false;
};

} // namespace velmor
