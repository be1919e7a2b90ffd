// VelmorConnect: the sign-in screen. It shows the OAuth server's sign-in page in a web view,
// looks for an access token in the text of every page that finishes loading, stores the first
// one it finds under "token" and closes. A token counts only on a page the configured OAuth host
// served over verified https: no other page or frame can plant one.
// It also offers the sign-in with a code (DeviceSignInViewController), and only that where the
// browser engine cannot load.
//
// Threads: main thread only.
#pragma once

#include "screens/AppServices.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

#include <QPointer>
#include <QRect>

namespace velmor {

class DeviceSignInViewController;

class VelmorConnect : public ViewController {
    Q_OBJECT

  public:
    // Makes the screen for a frame; its view (and the first page load) is set up at once.
    static VelmorConnect *initWithFrame(const QRect &frame, AppServices &app);

    WebView *webView() const { return m_webView; }
    QRect frame() const { return m_frame; }
    ActivityIndicatorView *spinner() const { return m_spinner; }

    // The web view's delegate operations.
    void webViewDidStartLoad();
    void webViewDidFinishLoad(const QUrl &url, bool isVerifiedHttps);
    void webViewDidFailLoadWithError(const QString &error);

    // Where the sign-in pages keep their cookies and storage: in the profile, or the user's data.
    static QString webStorageDirectory();

    // Whether a page at this address may hand over a token: https on the configured OAuth host.
    static bool isOAuthPage(const QUrl &url);

  protected:
    void viewDidLoad() override;

  private:
    VelmorConnect(const QRect &frame, AppServices &app);
    void placeSpinner();
    DeviceSignInViewController *makeDeviceSignIn();

    AppServices &m_app;
    QRect m_frame;
    QPointer<WebView> m_webView;
    QPointer<ActivityIndicatorView> m_spinner;
};

} // namespace velmor
