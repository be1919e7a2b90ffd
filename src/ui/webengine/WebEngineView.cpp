// The web view over the browser engine, built as a module that WebView::create() opens.
#include "ui/WebView.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace velmor {
namespace {

// Puts a browser page, its profile and its display widget behind the WebView interface. An address
// given to loadRequest() goes to the engine, the page judges a certificate the engine distrusts,
// and the end of the load reaches the delegate as success or failure. WebView::create() finds the
// C function at the end by its name and calls it for each view.
Q_LOGGING_CATEGORY(lcWeb, "velmor")

// The page checks each certificate the engine does not trust against the configured CA: the
// server's chain must verify for the host it was asked for. Nothing else is ever accepted.
class SignInPage : public QWebEnginePage {
  public:
    SignInPage(QWebEngineProfile *profile, QList<QSslCertificate> trusted, QObject *parent)
        : QWebEnginePage(profile, parent), m_trusted(std::move(trusted)) {
        connect(this, &QWebEnginePage::certificateError, this, &SignInPage::judgeCertificate);
    }

  private:
    // With no CA loaded the chain is not examined and the certificate is refused. Both paths
    // answer the error before returning, so the load is not left waiting.
    void judgeCertificate(QWebEngineCertificateError error) {
        const QString host = error.url().host();
        if (!m_trusted.isEmpty() && chainVerifies(error.certificateChain(), host)) {
            error.acceptCertificate();
            return;
        }
        // Logged under "velmor", the category LoggedLines keeps, so a test can count refusals as
        // warnings.
        qCWarning(lcWeb, "sign-in page: refused the certificate of %s (%s)", qPrintable(host),
                  qPrintable(error.description()));
        error.rejectCertificate();
    }

    // True when verifying gives no error at all. A chain that leads to the CA but was issued for
    // a.example, when b.example was asked for, gives a host name mismatch, so the answer is false.
    bool chainVerifies(const QList<QSslCertificate> &chain, const QString &host) const {
        if (chain.isEmpty())
            return false;
        // Verify against the configured CA only: the default configuration's CA set is swapped
        // for it while verifying.
        QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        // A copy, so only the CA set differs. The default belongs to the whole process: keep
        // nothing but the verify between the two setDefaultConfiguration() calls, and restore the
        // saved one before any return.
        QSslConfiguration only = saved;
        only.setCaCertificates(m_trusted);
        QSslConfiguration::setDefaultConfiguration(only);
        const QList<QSslError> errors = QSslCertificate::verify(chain, host);
        QSslConfiguration::setDefaultConfiguration(saved);
        return errors.isEmpty();
    }

    QList<QSslCertificate> m_trusted;
};

class WebEngineView : public WebView {
  public:
    WebEngineView(const Options &options, QWidget *parent) : WebView(parent) {
        setAccessibleName(tr("Страница входа"));
        QList<QSslCertificate> trusted;
        // An unreadable file gives an empty list, not a failure: the view still opens, with the
        // engine's own trust alone.
        if (!options.caFile.isEmpty())
            trusted = QSslCertificate::fromPath(options.caFile, QSsl::Pem);
        // A profile with a storage name keeps its data on disk; one made without a name would hold
        // it in memory only.
        m_profile = new QWebEngineProfile(QStringLiteral("velmor-sign-in"), this);
        if (!options.storageDirectory.isEmpty()) {
            QDir().mkpath(options.storageDirectory);
            m_profile->setPersistentStoragePath(options.storageDirectory +
                                                QStringLiteral("/storage"));
            m_profile->setCachePath(options.storageDirectory + QStringLiteral("/cache"));
        }
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        m_page = new SignInPage(m_profile, trusted, this);
        m_view = new QWebEngineView(this);
        m_view->setPage(m_page);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        setFocusProxy(m_view);

        // The handlers read m_delegate when a signal fires, because it is set after construction;
        // an unset callable is skipped.
        connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
            if (m_delegate.didStartLoad)
                m_delegate.didStartLoad();
        });
        connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            const QUrl address = m_page->url();
            if (!ok) {
                if (m_delegate.didFailLoadWithError)
                    m_delegate.didFailLoadWithError(QStringLiteral("could not load %1")
                                                        .arg(address.toString(QUrl::RemoveQuery)));
                return;
            }
            // A page that finished over https had a certificate the engine or the configured CA
            // vouched for: every other one fails the load.
            if (m_delegate.didFinishLoad)
                m_delegate.didFinishLoad(address, address.scheme() == QLatin1String("https"));
        });
    }

    void loadRequest(const QUrl &url) override { m_view->load(url); }

    void evaluateJavaScript(const QString &script, Completion completion) override {
        // The result comes later, perhaps when the view is gone; the completion is then dropped
        // uncalled. A script that gives the string "7" passes that text, while the number 7 or
        // null passes none.
        QPointer<WebEngineView> self(this);
        m_page->runJavaScript(script,
                              [self, completion = std::move(completion)](const QVariant &result) {
                                  if (!self || !completion)
                                      return;
                                  if (result.typeId() == QMetaType::QString)
                                      completion(result.toString());
                                  else
                                      completion(std::nullopt);
                              });
    }

    QUrl url() const override { return m_page->url(); }

    void clearBrowsingData() override {
        m_profile->cookieStore()->deleteAllCookies();
        m_profile->clearHttpCache();
        m_profile->clearAllVisitedLinks();
    }

  private:
    QWebEngineProfile *m_profile = nullptr;
    SignInPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace
} // namespace velmor

extern "C" __attribute__((visibility("default"))) velmor::WebView *
velmor_create_web_view(const velmor::WebView::Options *options, QWidget *parent, QString *error) {
    // An exception must not cross the C boundary, so it becomes a null result with its text, which
    // WebView::create() hands on to its caller. Null options stand for default ones.
    try {
        return new velmor::WebEngineView(options ? *options : velmor::WebView::Options{}, parent);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}
