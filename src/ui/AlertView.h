// AlertView: a modal dialog with a title, a message and buttons (the phone's alert view). The
// cancel button has the index 0 and the other buttons follow from 1, in their order; the
// chosen index goes to the clicked handler. Return presses the default button (the first other
// button, else cancel), Escape the cancel button.
//
// Threads: main thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QPushButton;

namespace velmor {

class AlertView : public QObject {
    Q_OBJECT

  public:
    using Clicked = std::function<void(int buttonIndex)>;

    AlertView(const QString &title, const QString &message, Clicked clicked,
              const QString &cancelButtonTitle, const QStringList &otherButtonTitles,
              QWidget *parent = nullptr);
    ~AlertView() override;

    // Shows the dialog without blocking; the alert deletes itself once a button was chosen.
    void show();
    void dismissWithClickedButtonIndex(int index);
    QDialog *dialog() const { return m_dialog; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }

    // The alerts on screen now, newest last (for the tour and tests).
    static QList<AlertView *> visibleAlerts();

  signals:
    void dismissed(int buttonIndex);

  private:
    QString m_title;
    QString m_message;
    Clicked m_clicked;
    QPointer<QDialog> m_dialog;
    bool m_done = false;
};

} // namespace velmor
