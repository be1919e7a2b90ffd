// ListStateView: what a list says in place of its rows when it has none to show: why (a load
// that failed, nothing there, not signed in), in a headline and a line of detail, with an
// optional button (say "Войти"). It lies over the list's viewport and follows its place and size.
//
// A screen reader finds it as a group named by the headline and described by the detail; the
// list it covers takes the same texts as its description, so a listener whose keys are in the
// list hears why it is empty.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QLabel;
class QPushButton;

namespace velmor {

class ListStateView : public QWidget {
    Q_OBJECT

  public:
    // Lies over the list's viewport, hidden until show() is asked for.
    explicit ListStateView(QAbstractScrollArea *list);

    // Shows the texts, and the button when it has a title (its action runs on a click).
    void showState(const QString &headline, const QString &detail,
                   const QString &buttonTitle = QString(), std::function<void()> action = {});
    // Hides the view and takes its texts off the list.
    void clearState();

    // Whether a state is set (it is on screen whenever the list is).
    bool isShowing() const { return m_hasState; }
    QString headline() const;
    QString detail() const;
    QPushButton *button() const { return m_button; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void followList();
    void showWithList();

    bool isListWhole() const;

    QPointer<QAbstractScrollArea> m_list;
    QObject *m_listObject = nullptr; // the same object, asked what it still is while it goes
    QLabel *m_headline = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_button = nullptr;
    std::function<void()> m_action;
    bool m_hasState = false;
};

} // namespace velmor
