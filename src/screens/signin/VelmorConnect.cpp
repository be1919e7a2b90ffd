#include "screens/signin/VelmorConnect.h"

#include "platform/Log.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/signin/DeviceSignInViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/WebView.h"

#include "cVelmorSettings.h"
#include "oauth.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdlib>

namespace velmor {

namespace {

// The library's texts are malloc'ed for the caller.
QString takeText(char *text) {
    // fromUtf8 makes its own copy, so the buffer can be freed before the result is returned. The
    // pointer must not be used after this call.
    QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

} // namespace

QString VelmorConnect::webStorageDirectory() {
    if (std::optional<QString> profile = Profile::directory())
        return *profile + QStringLiteral("/web");
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/web");
}

VelmorConnect::VelmorConnect(const QRect &frame, AppServices &app) : m_app(app), m_frame(frame) {
    setTitle(QStringLiteral("Вход"));
}

VelmorConnect *VelmorConnect::initWithFrame(const QRect &frame, AppServices &app) {
    auto *screen = new VelmorConnect(frame, app);
    // Touching the view loads it: frame is stored first.
    if (frame.isValid())
        screen->view()->resize(frame.size().boundedTo(QSize(900, 720)));
    else
        screen->view();
    return screen;
}

void VelmorConnect::viewDidLoad() {
    QWidget *root = view();
    root->setAccessibleName(QStringLiteral("Вход в Velmor"));
    // However small the window is made, the page's form and the code button keep their room.
    root->setMinimumSize(480, 360);
    // Escape closes the screen wherever the keys are: the page's fields keep Escape to
    // themselves otherwise, and a listener who does not want to sign in now would be stuck.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    close->setContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QShortcut::activated, this, [this] {
        if (!presentedViewController())
            dismissViewControllerAnimated(true);
    });
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);

    QString error;
    WebView::Options options;
    options.storageDirectory = webStorageDirectory();
    options.caFile = QString::fromUtf8(c_velmor_get_setting(C_VELMOR_CA_FILE));
    m_webView = WebView::create(options, &error, root);
    if (m_webView) {
        layout->addWidget(m_webView, 1);
        m_webView->setDelegate(
            {[this] { webViewDidStartLoad(); },
             [this](const QUrl &url, bool verified) { webViewDidFinishLoad(url, verified); },
             [this](const QString &why) { webViewDidFailLoadWithError(why); }});
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(12, 8, 12, 10);
        bar->addStretch();
        auto *byCode = new QPushButton(QStringLiteral("Войти по коду"), root);
        byCode->setAccessibleName(byCode->text());
        byCode->setAutoDefault(false);
        connect(byCode, &QPushButton::clicked, this,
                [this] { presentViewController(makeDeviceSignIn(), true); });
        bar->addWidget(byCode);
        layout->addLayout(bar);
    } else {
        // Without a browser engine the code is the one way in.
        qCWarning(lcVelmor, "no web sign-in: %s", qPrintable(error));
        DeviceSignInViewController *device = makeDeviceSignIn();
        device->setParent(this);
        QWidget *deviceView = device->view(); // makes its controls, the cancel button among them
        device->cancelButton()->hide();
        layout->addWidget(deviceView);
    }

    auto *spinner = new ActivityIndicatorView(ActivityIndicatorView::StyleGray, root);
    spinner->setTag(12);
    m_spinner = spinner;
    placeSpinner();
    spinner->startAnimating();
    if (!m_webView) {
        spinner->stopAnimating();
        return;
    }

    char *address = c_velmor_oauth_url();
    if (!address)
        return;
    const QString text = takeText(address);
    if (m_webView)
        m_webView->loadRequest(QUrl(text));
}

DeviceSignInViewController *VelmorConnect::makeDeviceSignIn() {
    auto *device = new DeviceSignInViewController(m_app);
    // A token from the code closes the sign-in as one from the web page does.
    connect(device, &DeviceSignInViewController::signedIn, this,
            [this] { dismissViewControllerAnimated(true); });
    return device;
}

// Centres on the view's current size. The call in viewDidLoad comes before initWithFrame resizes
// the view, so each load start places the spinner again.
void VelmorConnect::placeSpinner() {
    if (!m_spinner)
        return;
    const QRect bounds = view()->rect();
    m_spinner->setCenter(QPointF(bounds.width() * 0.5, bounds.height() * 0.5));
}

void VelmorConnect::webViewDidStartLoad() {
    placeSpinner();
    if (m_spinner)
        m_spinner->startAnimating();
}

// Compares host and port without regard to case; a missing port counts as 443. A setting of
// "host:8443" matches only that port, while "host" and "host:443" both match a page on the default
// port. The empty-host test matters because an empty setting would otherwise equal an empty host.
bool VelmorConnect::isOAuthPage(const QUrl &url) {
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString configured =
        QString::fromUtf8(c_velmor_get_setting(C_VELMOR_OAUTH_HOST)).toLower();
    const QString host = url.host().toLower();
    const int port = url.port(443);
    const QString withPort = host + QLatin1Char(':') + QString::number(port);
    return !host.isEmpty() && (configured == withPort || (port == 443 && configured == host));
}

void VelmorConnect::webViewDidFinishLoad(const QUrl &url, bool isVerifiedHttps) {
    if (m_spinner)
        m_spinner->stopAnimating();
    if (!m_webView)
        return;
    // The keys go to the page's first field (login, code) unless the page chose one itself.
    if (QWidget *window = m_webView->window(); window && window->isActiveWindow())
        m_webView->setFocus(Qt::ActiveWindowFocusReason);
    m_webView->evaluateJavaScript(
        QStringLiteral("(function(){var a=document.activeElement;"
                       "if(a&&a!==document.body)return 'kept';"
                       "var f=document.querySelector('input:not([type=hidden]),button');"
                       "if(f){f.focus();return 'focused';}return 'none';})()"),
        [](std::optional<QString>) {});
    QPointer<VelmorConnect> self(this);
    const bool mayHoldToken = isVerifiedHttps && isOAuthPage(url);
    m_webView->evaluateJavaScript(
        QStringLiteral("document.body.innerHTML"),
        [self, mayHoldToken, url](std::optional<QString> html) {
            if (!self || !html)
                return;
            char *found = c_velmor_oauth_token_from_html(html->toUtf8().constData());
            if (!found)
                return;
            const QString token = takeText(found);
            if (!mayHoldToken) {
                qCWarning(lcVelmor,
                          "a token on a page that is not the sign-in server's (%s) was ignored",
                          qPrintable(url.host()));
                return;
            }
            UserDefaults::standard().setValue(token, QStringLiteral("token"));
            AppServices &app = self->m_app; // the closing may take the screen
            self->dismissViewControllerAnimated(true);
            app.didSignIn();
        });
}

void VelmorConnect::webViewDidFailLoadWithError(const QString &error) {
    if (m_spinner)
        m_spinner->stopAnimating();
    qCWarning(lcVelmor, "sign-in page: %s", qPrintable(error));
    // The alert has no click handler: closing it leaves the sign-in screen open and does not
    // reload the page. It deletes itself once dismissed, so no pointer is kept.
    auto *alert = new AlertView(QStringLiteral("error"),
                                QStringLiteral("Can't connect to Velmor OAuth Server"), {},
                                QStringLiteral("Закрыть"), {}, view());
    alert->show();
}

} // namespace velmor
