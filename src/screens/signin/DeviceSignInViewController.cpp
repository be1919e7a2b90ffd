/*
 * Signs the listener in with a code confirmed on another device, as in the OAuth device flow.
 * requestCode asks for the code, showCode displays it and arms a timer, then startAttempt and
 * finishAttempt take turns, one token request each time, until a token comes, the code expires or
 * the screen closes. Library calls run on m_queue, while widgets, timer and state belong to the
 * main thread. Each code has its own shared Flow, and a result counts only while its Flow is still
 * m_flow and not cancelled.
 */
#include "screens/signin/DeviceSignInViewController.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "screens/signin/QrCodeView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/HeadingLabel.h"

#include "cVelmorOAuth.h"
#include "cVelmorSettings.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace velmor {

// What a flow's operations share with the screen. The texts are written on the main thread
// before the operation that reads them is queued (the queue orders the two) and never change
// afterwards; isCancelled is the one field both sides touch.
struct DeviceSignInViewController::Flow {
    // Goes from false to true and never back: a new code gets a new Flow, so a late result cannot
    // revive an old one.
    std::atomic<bool> isCancelled{false};
    QByteArray clientId;
    QByteArray clientSecret;
    QByteArray deviceName;
    QByteArray deviceCode;
    // Read on the main thread only, to time the next attempt; showCode replaces it with the
    // server's interval, at least 1.
    int intervalSeconds = 5;
};

// Filled on the worker's stack during the library call, then copied to the main thread. isAnswered
// stays false when the callback never ran, which tells silence from an answer that carries an
// error.
struct DeviceSignInViewController::CodeReply {
    bool isAnswered = false;
    QString deviceCode;
    QString userCode;
    QString address;
    int intervalSeconds = 0;
    int lifetimeSeconds = 0;
    QString error;
};

// Here isAnswered also decides how much of the interval finishAttempt still has to wait.
struct DeviceSignInViewController::TokenReply {
    bool isAnswered = false;
    QString token;
    QString error;
};

namespace {

// A code the server gives without a lifetime is taken to live as long as the usual one.
constexpr int kAssumedLifetimeSeconds = 300;

// Library callbacks: they run on the worker inside the library call and copy the lent texts.
void got_device_code(void *user_data, const char *device_code, const char *user_code,
                     const char *verification_url, int interval, int expires_in,
                     const char *error) {
    auto *reply = static_cast<DeviceSignInViewController::CodeReply *>(user_data);
    reply->isAnswered = true;
    // fromUtf8 turns a null pointer into an empty string, so a text that is left out needs no
    // check here and is caught later by isEmpty.
    reply->deviceCode = QString::fromUtf8(device_code);
    reply->userCode = QString::fromUtf8(user_code);
    reply->address = QString::fromUtf8(verification_url);
    reply->intervalSeconds = interval;
    reply->lifetimeSeconds = expires_in;
    reply->error = QString::fromUtf8(error);
}

void got_token(void *user_data, const char *access_token, int, const char *, const char *error) {
    auto *reply = static_cast<DeviceSignInViewController::TokenReply *>(user_data);
    reply->isAnswered = true;
    reply->token = QString::fromUtf8(access_token);
    reply->error = QString::fromUtf8(error);
}

// The name sent with the code request. A host called "office" gives "Velmor на office"; without a
// host name a general wording stands in.
QString deviceName() {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Velmor на компьютере")
                          : QStringLiteral("Velmor на %1").arg(host);
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // A palette role instead of a fixed colour lets the caption follow a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

DeviceSignInViewController::DeviceSignInViewController(AppServices &app, QObject *parent)
    : ViewController(parent), m_app(app) {
    setTitle(QStringLiteral("Вход по коду"));
}

DeviceSignInViewController::~DeviceSignInViewController() {
    // Covers a screen destroyed without having disappeared first. Stopping twice does no harm.
    stopFlow();
}

// Empty until showCode has stored a code. It keeps its value after stopFlow, which leaves m_flow
// in place; only requestCode drops it.
QString DeviceSignInViewController::deviceCode() const {
    return m_flow ? QString::fromUtf8(m_flow->deviceCode) : QString();
}

void DeviceSignInViewController::viewDidLoad() {
    QWidget *root = view();
    root->setMinimumSize(560, 400);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(14);

    auto *heading = new HeadingLabel(title(), root);
    layout->addWidget(heading);

    m_codePanel = new QWidget(root);
    auto *panel = new QVBoxLayout(m_codePanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(14);
    auto *explanation = new QLabel(
        QStringLiteral("Откройте адрес на телефоне или другом компьютере (или наведите камеру на "
                       "QR-код), войдите в Velmor и введите код. Это окно закроется само."),
        m_codePanel);
    explanation->setWordWrap(true);
    panel->addWidget(explanation);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(28);
    m_qrCode = new QrCodeView(m_codePanel);
    row->addWidget(m_qrCode, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(caption(QStringLiteral("Адрес"), m_codePanel));
    m_address = new QLabel(m_codePanel);
    // Rich text, because showCode writes the address as a link, which then opens outside the
    // application.
    m_address->setTextFormat(Qt::RichText);
    m_address->setOpenExternalLinks(true);
    m_address->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_address->installEventFilter(this);
    column->addWidget(m_address);
    column->addSpacing(14);
    column->addWidget(caption(QStringLiteral("Код"), m_codePanel));
    m_code = new QLabel(m_codePanel);
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized from the heading, so the two scale together: a 20-point heading gives a 32-point code.
    // The fixed pitch and the 112 percent spacing keep the characters apart for someone copying
    // them by eye.
    codeFont.setPointSizeF(heading->font().pointSizeF() * 1.6);
    codeFont.setBold(true);
    codeFont.setLetterSpacing(QFont::PercentageSpacing, 112);
    m_code->setFont(codeFont);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_code);
    m_copy = new QPushButton(QStringLiteral("Скопировать код"), m_codePanel);
    m_copy->setAccessibleName(m_copy->text());
    // In a Qt dialog an auto-default button can take over Enter. This one and the cancel button
    // give that up, leaving Enter to m_newCode, which setState makes the default.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_userCode); });
    column->addWidget(m_copy, 0, Qt::AlignLeft);
    column->addStretch();
    row->addLayout(column, 1);
    panel->addLayout(row);
    layout->addWidget(m_codePanel);

    auto *statusRow = new QHBoxLayout;
    m_spinner = new ActivityIndicatorView(ActivityIndicatorView::StyleGray, root);
    m_spinner->setAccessibleName(QStringLiteral("Ожидание"));
    statusRow->addWidget(m_spinner);
    m_status = new QLabel(root);
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    layout->addLayout(statusRow);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_newCode = new QPushButton(QStringLiteral("Получить новый код"), root);
    m_newCode->setAccessibleName(m_newCode->text());
    connect(m_newCode, &QPushButton::clicked, this, [this] { requestCode(); });
    buttons->addWidget(m_newCode);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), root);
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setAutoDefault(false);
    // The flow is not touched here: closing leads to viewWillDisappear, which stops it.
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismissViewControllerAnimated(true); });
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // Must come last, since setState uses the status label, the spinner, the panel and the button
    // made above.
    requestCode();
}

// Tab into the address lands on its link at once. A label with links takes a first Tab for
// itself and only the second for the link, so a screen reader read the address twice over.
// The event's type is asked first: the filter also sees the label's last events while it is
// destroyed, when it is no longer a QLabel and comparing it through its QPointer<QLabel> is
// undefined.
bool DeviceSignInViewController::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn && watched == m_address) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const bool forward = reason == Qt::TabFocusReason;
            QPointer<QLabel> address = m_address;
            // Put off to the next turn of the event loop, so the label has finished with its own
            // FocusIn. By then the focus may have moved on or the label may be gone, and either
            // ends the lambda.
            QTimer::singleShot(0, address, [address, forward] {
                if (!address || !address->hasFocus())
                    return;
                // The key follows the direction the focus came from, so going backwards with
                // Shift+Tab enters the link too and does not turn the listener around.
                QKeyEvent toLink(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                                 forward ? Qt::NoModifier : Qt::ShiftModifier);
                QCoreApplication::sendEvent(address, &toLink);
            });
        }
    }
    return ViewController::eventFilter(watched, event);
}

void DeviceSignInViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // finishAttempt sets SignedIn before it dismisses the screen, and that result must survive the
    // closing. The field is written directly because the widgets need no update any more.
    if (m_state != State::SignedIn)
        m_state = State::Closed;
    stopFlow();
}

// Stops the next step wherever it may be waiting: the flag drops a running call's result or one
// already posted to the main thread, the timer holds the coming attempt, and the queue holds
// operations not yet started. May be called repeatedly and without a flow.
void DeviceSignInViewController::stopFlow() {
    if (m_flow)
        m_flow->isCancelled = true;
    if (m_nextAttempt)
        m_nextAttempt->invalidate();
    m_nextAttempt.reset();
    // An attempt under way runs to its end on its worker; its result is dropped.
    m_queue.cancelAllOperations();
}

void DeviceSignInViewController::requestCode() {
    // Called for its effect: the widgets that setState uses are made in viewDidLoad, so the view
    // has to be loaded first.
    view();
    stopFlow();
    m_flow.reset();
    m_userCode.clear();
    m_verificationAddress.clear();
    m_lastError.clear();
    // Only the token request uses the secret, yet it is checked before a code is asked for, so the
    // listener never gets a code that could not be exchanged for a token.
    const QByteArray secret(c_velmor_get_setting(C_VELMOR_CLIENT_SECRET));
    if (secret.isEmpty()) {
        setState(State::NoSecret,
                 QStringLiteral(
                     "Вход по коду недоступен: не задан секрет клиента. Укажите его в переменной "
                     "окружения VELMOR_CLIENT_SECRET и запустите Velmor снова."),
                 false);
        m_newCode->hide();
        return;
    }
    auto flow = std::make_shared<Flow>();
    flow->clientId = c_velmor_get_setting(C_VELMOR_CLIENT_ID);
    flow->clientSecret = secret;
    flow->deviceName = deviceName().toUtf8();
    m_flow = flow;
    setState(State::Requesting, QStringLiteral("Запрашиваем код…"), true);

    QPointer<DeviceSignInViewController> self(this);
    // The lambda shares ownership of the Flow, so the text pointers stay valid through the whole
    // library call even if the screen drops it. The screen is held weakly and used on the main
    // thread only.
    m_queue.addOperation([self, flow] {
        CodeReply reply;
        c_velmor_oauth_code_from_user(flow->clientId.constData(), flow->deviceName.constData(),
                                      &reply, &got_device_code);
        if (flow->isCancelled)
            return;
        runOnMain([self, flow, reply] {
            // Asked again here, because the flow can be cancelled or replaced between the worker's
            // check and this call.
            if (self && !flow->isCancelled && self->m_flow == flow)
                self->showCode(reply);
        });
    });
}

// The caller has made sure that m_flow is set and current. All three texts are required: without
// the device code no token can be requested, and without the user code or the address the listener
// has nothing to enter or nowhere to enter it.
void DeviceSignInViewController::showCode(const CodeReply &reply) {
    if (!reply.isAnswered || !reply.error.isEmpty() || reply.deviceCode.isEmpty() ||
        reply.userCode.isEmpty() || reply.address.isEmpty()) {
        if (!reply.isAnswered)
            qCWarning(lcVelmor, "the sign-in server gave no device code");
        else if (!reply.error.isEmpty())
            qCWarning(lcVelmor, "%s", qPrintable(reply.error));
        else
            qCWarning(lcVelmor,
                      "the sign-in server's device code came without a user code or an address");
        showEnded(State::Failed,
                  QStringLiteral(
                      "Не удалось получить код: сервер входа не ответил. Проверьте соединение и "
                      "попробуйте ещё раз."));
        return;
    }
    m_flow->deviceCode = reply.deviceCode.toUtf8();
    // A reply with interval 5 and lifetime 600 is taken as it is: the first attempt comes after 5
    // seconds and the code lapses after 10 minutes. With 0 for both, the values become 1 and 300.
    m_flow->intervalSeconds = std::max(1, reply.intervalSeconds);
    const int lifetime =
        reply.lifetimeSeconds > 0 ? reply.lifetimeSeconds : kAssumedLifetimeSeconds;
    // Counted from the moment the reply is handled and kept in UTC, so a change of time zone or to
    // summer time does not move it. Only the message converts it to local time.
    m_expiresAt = QDateTime::currentDateTimeUtc().addSecs(lifetime);
    m_userCode = reply.userCode;
    m_verificationAddress = reply.address;

    m_code->setText(m_userCode);
    // A screen reader reads the name, so the name carries the value as well.
    m_code->setAccessibleName(QStringLiteral("Код для входа: %1").arg(m_userCode));
    m_address->setAccessibleName(QStringLiteral("Адрес для входа: %1").arg(m_verificationAddress));
    // The address comes from the server and lands in HTML twice, so it is escaped to keep a quote
    // or an angle bracket from breaking the link. Both values go into one arg call: with two
    // chained calls, a percent code such as %2F inside the address would be taken for the second
    // placeholder.
    m_address->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(m_verificationAddress.toHtmlEscaped(), m_verificationAddress.toHtmlEscaped()));
    m_address->setToolTip(m_verificationAddress);
    // The description follows the picture: if the view does not accept the address, the earlier
    // description is cleared, so a screen reader does not announce an address that is not drawn.
    if (!m_qrCode->setText(m_verificationAddress))
        m_qrCode->setAccessibleDescription(QString());
    else
        m_qrCode->setAccessibleDescription(m_verificationAddress);
    setState(State::Waiting,
             QStringLiteral("Ждём подтверждения. Код действует до %1.")
                 .arg(m_expiresAt.toLocalTime().toString(QStringLiteral("HH:mm"))),
             true);
    scheduleAttempt(m_flow->intervalSeconds);
}

// Fires once. Each finished attempt arms the next, so attempts of one flow never overlap, however
// long a request takes.
void DeviceSignInViewController::scheduleAttempt(double delaySeconds) {
    QPointer<DeviceSignInViewController> self(this);
    m_nextAttempt = Timer::scheduledTimer(
        delaySeconds,
        [self] {
            if (self)
                self->startAttempt();
        },
        false);
}

void DeviceSignInViewController::startAttempt() {
    m_nextAttempt.reset();
    if (!m_flow || m_flow->isCancelled)
        return;
    // The deadline is checked only before a request. A token from an attempt that began in time is
    // accepted even if it arrives a little late.
    if (QDateTime::currentDateTimeUtc() >= m_expiresAt) {
        showEnded(State::Expired, QStringLiteral("Код устарел. Получите новый, чтобы войти."));
        return;
    }
    std::shared_ptr<Flow> flow = m_flow;
    QPointer<DeviceSignInViewController> self(this);
    m_queue.addOperation([self, flow] {
        // One attempt per call, with a lifetime of one second: the library's own loop cannot be
        // stopped from outside, so the screen keeps the schedule and can end it between attempts.
        TokenReply reply;
        c_velmor_oauth_get_token_from_user(flow->deviceCode.constData(), flow->clientId.constData(),
                                           flow->clientSecret.constData(), 1, 1, &reply,
                                           &got_token);
        if (flow->isCancelled)
            return;
        runOnMain([self, flow, reply] {
            if (self && !flow->isCancelled && self->m_flow == flow)
                self->finishAttempt(reply);
        });
    });
}

void DeviceSignInViewController::finishAttempt(const TokenReply &reply) {
    if (!reply.token.isEmpty()) {
        // Ends the flow before anything else, so nothing that happens during the closing can
        // continue it.
        m_flow->isCancelled = true;
        setState(State::SignedIn, QStringLiteral("Готово: вход выполнен."), false);
        // Stored before signedIn and didSignIn, so whoever reacts to them finds the token in
        // place.
        UserDefaults::standard().setValue(reply.token, QStringLiteral("token"));
        AppServices &app = m_app; // the closing may take the screen
        QPointer<DeviceSignInViewController> self(this);
        dismissViewControllerAnimated(true);
        // The signal needs a living screen and is skipped if the closing destroyed it; the
        // application is told in either case.
        if (self)
            emit signedIn();
        app.didSignIn();
        return;
    }
    // "Not confirmed yet" comes back at every attempt: logged once, not at each.
    if (!reply.error.isEmpty() && reply.error != m_lastError)
        qCInfo(lcVelmor, "%s", qPrintable(reply.error));
    // Remembers the latest text only, so a different error is logged, and so is the old one when
    // it returns after that.
    m_lastError = reply.error;
    // After an answer without a token the library has already waited one second.
    const int waited = reply.isAnswered ? 1 : 0;
    scheduleAttempt(std::max(0, m_flow->intervalSeconds - waited));
}

// Shared end for a failed request and an expired code. The flow stops first, then the dead code is
// wiped from the members and widgets, so it can no longer be copied or scanned. Both states show
// m_newCode as the way on.
void DeviceSignInViewController::showEnded(State state, const QString &message) {
    stopFlow();
    m_userCode.clear();
    m_verificationAddress.clear();
    m_code->clear();
    m_address->clear();
    m_qrCode->setText(QString());
    setState(state, message, false);
}

void DeviceSignInViewController::setState(State state, const QString &message, bool isBusy) {
    m_state = state;
    m_status->setText(message);
    if (isBusy)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    // The code panel shows only while a code can be confirmed, and the button for a new one only
    // after the old attempt has ended.
    m_codePanel->setVisible(state == State::Waiting);
    m_newCode->setVisible(state == State::Expired || state == State::Failed);
    // isVisible is true only if the parents are shown as well, so Enter goes to the button only
    // when the listener can see it.
    if (m_newCode->isVisible())
        m_newCode->setDefault(true);
}

} // namespace velmor
