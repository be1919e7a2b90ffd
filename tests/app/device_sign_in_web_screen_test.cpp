// The web sign-in screen's way to the code sign-in: its button opens the code screen over it,
// and a token from the code closes both, as a token from the web page closes the one.
#include "ServiceProcess.h"

#include "ScreenTestSupport.h"
#include "WaitFor.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/signin/DeviceSignInViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/WebView.h"

#include "cVelmorSettings.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// The engine needs its context sharing asked for before the application object exists.
const bool g_webEnginePrepared = [] {
    // The lambda runs while this constant is initialized, before main and so before an application
    // object made there. The bool has no other job than to give that call a place to run.
    WebView::prepareApplication();
    return true;
}();

// The test plays both sides: it waits for the code screen to show a code, approves it through the
// service's own form as a browser would, then watches the token arrive and the two screens go
// away.
TEST(DeviceSignInFromTheWebSignIn, TheButtonOpensTheCodeScreenAndItsTokenClosesBoth) {
    QTemporaryDir profile;
    qputenv("VELMOR_TOKEN_STORE", "file");
    Profile::setDirectory(profile.path());
    bool loaded = false;
    // Loading reports through a callback, so the settings are not used until the flag is set.
    UserDefaults::standard().load([&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    Service service(
        {"--tracks", "5", "--playlists", "1", "--liked", "1", "--device-interval", "1"});
    const std::pair<c_velmor_setting_t, const char *> settings[] = {
        {C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
        {C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
        {C_VELMOR_CLIENT_SECRET, "VELMOR_CLIENT_SECRET"},
        {C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}};
    // The string that setting() returns lives until the end of the whole statement, so the pointer
    // from c_str() is valid during the call.
    for (const auto &setting : settings)
        c_velmor_set_setting(setting.first, service.setting(setting.second).c_str());

    StandaloneServices services;
    ViewController host;
    host.view()->resize(900, 700);
    host.view()->show();
    // QPointer turns null when its object is destroyed. The check at the end relies on this to see
    // that the screens are gone, and not merely hidden.
    QPointer<VelmorConnect> web = VelmorConnect::initWithFrame(QRect(0, 0, 900, 700), services);
    host.presentViewController(web, true);
    ASSERT_NE(web->webView(), nullptr) << "this test needs the browser engine";
    QPushButton *byCode = nullptr;
    // The button is found by its visible text; if that wording changes, byCode stays null and the
    // assertion below stops the test before the click.
    for (QPushButton *button : web->view()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Войти по коду"))
            byCode = button;
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(byCode->accessibleName(), byCode->text());
    byCode->click();
    QPointer<DeviceSignInViewController> device =
        qobject_cast<DeviceSignInViewController *>(web->presentedViewController());
    ASSERT_NE(device, nullptr);
    // The user code and the verification address are read below, after the screen has reached
    // Waiting.
    ASSERT_TRUE(
        waitFor([&] { return device->state() == DeviceSignInViewController::State::Waiting; }));

    HttpReply consent =
        service.postForm(device->verificationAddress().toStdString(),
                         "user_code=" + device->userCode().toStdString() +
                             "&login=" + escapeForm(service.setting("VELMOR_DEMO_LOGIN")) +
                             "&password=" + escapeForm(service.setting("VELMOR_DEMO_PASSWORD")));
    // The consent page carries a ticket in a form field, and the confirmation has to send it back,
    // so the two posts must run in this order.
    const std::string ticket = between(consent.body, "name=\"ticket\" value=\"", '"');
    ASSERT_EQ(service
                  .postForm(service.oauthBase() + "/device/confirm",
                            "ticket=" + ticket + "&decision=allow")
                  .status,
              200);
    ASSERT_TRUE(waitFor([] { return UserDefaults::standard().token().has_value(); }, 8000));
    EXPECT_TRUE(waitFor([&] {
        // Qt destroys objects given to deleteLater through DeferredDelete events, which plain
        // event processing outside a running event loop can leave pending. Sending them here lets
        // the pointers become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return device.isNull() && web.isNull();
    })) << "both sign-in screens close";
    EXPECT_EQ(host.presentedViewController(), nullptr);
}

} // namespace
