// DeviceSignInViewController: signing in with a code, for a machine without a browser engine or
// a listener who would rather confirm on a phone. It asks the OAuth server for a device code,
// shows the user code and the address where it is entered (as text and as a QR code), and polls
// the server until the listener has confirmed; the token then goes under "token", as the web
// sign-in stores it, and the screen closes.
//
// States: requesting a code → waiting for the listener → signed in (the screen closes). A code
// that outlives its lifetime, or a server that gives none, ends in expired or failed, from where
// "Получить новый код" starts over. Without a client secret the flow cannot end in a token, so
// the screen says so and asks for nothing.
//
// Closing the screen (Escape, "Отмена", or the screen that holds it going away) ends the flow:
// no new attempt starts, and an attempt under way finishes on its worker without reaching the
// screen.
//
// Threads: main thread only; the requests run on the screen's operation queue.
#pragma once

#include "platform/OperationQueue.h"
#include "screens/AppServices.h"
#include "screens/signin/QrCodeView.h"
#include "ui/ViewController.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace velmor {

class ActivityIndicatorView;
class Timer;

class DeviceSignInViewController : public ViewController {
    Q_OBJECT

  public:
    enum class State { NoSecret, Requesting, Waiting, Expired, Failed, SignedIn, Closed };

    explicit DeviceSignInViewController(AppServices &app, QObject *parent = nullptr);
    ~DeviceSignInViewController() override;

    State state() const { return m_state; }
    QString userCode() const { return m_userCode; }
    QString verificationAddress() const { return m_verificationAddress; }
    // The device code being polled for: the tests claim it themselves to see that polling ended.
    QString deviceCode() const;

    QLabel *statusLabel() const { return m_status; }
    QrCodeView *qrCodeView() const { return m_qrCode; }
    QPushButton *newCodeButton() const { return m_newCode; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Asks for a fresh code (what "Получить новый код" does).
    void requestCode();
    // Ends the flow without closing the screen.
    void stopFlow();

    void viewWillDisappear(bool animated) override;

    // What the library's callbacks hand back from the worker (defined with them).
    struct CodeReply;
    struct TokenReply;

  signals:
    // The token is stored; the screen is closing.
    void signedIn();

  protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Flow;

    void showCode(const CodeReply &reply);
    void scheduleAttempt(double delaySeconds);
    void startAttempt();
    void finishAttempt(const TokenReply &reply);
    void showEnded(State state, const QString &message);
    void setState(State state, const QString &message, bool isBusy);

    AppServices &m_app;
    State m_state = State::Requesting;
    OperationQueue m_queue;
    std::shared_ptr<Flow> m_flow; // the flow in progress; shared with its operations
    std::shared_ptr<Timer> m_nextAttempt;
    QDateTime m_expiresAt;
    QString m_userCode;
    QString m_verificationAddress;
    QString m_lastError;

    QPointer<QWidget> m_codePanel; // the QR code, the address and the code, shown while waiting
    QPointer<QLabel> m_code;
    QPointer<QLabel> m_address;
    QPointer<QLabel> m_status;
    QPointer<QrCodeView> m_qrCode;
    QPointer<ActivityIndicatorView> m_spinner;
    QPointer<QPushButton> m_copy;
    QPointer<QPushButton> m_newCode;
    QPointer<QPushButton> m_cancel;
};

} // namespace velmor
