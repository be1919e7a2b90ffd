// Signing in with a code against the stand-in's device pages: the listener confirms the shown
// code over plain HTTP, as a phone would, and the screen stores the token and closes; closing
// the screen first ends the polling, so the confirmed code is still unclaimed afterwards.
#include "ServiceProcess.h"

#include "ScreenTestSupport.h"
#include "WaitFor.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/signin/DeviceSignInViewController.h"
#include "screens/signin/QrCodeView.h"

#include "cVelmorSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// The codes are polled for every second, so a test waits seconds, not the usual five.
Service &deviceService() {
    // Built on the first call and kept until the process ends, so the tests share one service and
    // each asks it for a code of its own.
    static Service service(
        {"--tracks", "10", "--playlists", "1", "--liked", "1", "--device-interval", "1"});
    return service;
}

// These settings belong to the library, not to a screen, so a value changed by one test stays
// until it is set again. Call this before presenting a screen that should talk to the given
// service.
void pointLibraryAt(const Service &service) {
    c_velmor_set_setting(C_VELMOR_OAUTH_HOST, service.setting("VELMOR_OAUTH_HOST").c_str());
    c_velmor_set_setting(C_VELMOR_CLIENT_ID, service.setting("VELMOR_CLIENT_ID").c_str());
    c_velmor_set_setting(C_VELMOR_CLIENT_SECRET, service.setting("VELMOR_CLIENT_SECRET").c_str());
    c_velmor_set_setting(C_VELMOR_CA_FILE, service.setting("VELMOR_CA_FILE").c_str());
}

// What the listener does on the phone: signs in on the device page and allows the device.
bool confirmOnThePhone(const Service &service, const QString &address, const QString &userCode) {
    // Confirming takes two posts: the first signs in with the user code and brings back a consent
    // page, the second sends that page's ticket with the decision. The values are escaped because
    // a raw '&' or '=' in one would split the form.
    HttpReply consent =
        service.postForm(address.toStdString(),
                         "user_code=" + escapeForm(userCode.toStdString()) +
                             "&login=" + escapeForm(service.setting("VELMOR_DEMO_LOGIN")) +
                             "&password=" + escapeForm(service.setting("VELMOR_DEMO_PASSWORD")));
    // The ticket is the text up to the closing quote: value="abc" gives abc.
    const std::string ticket = between(consent.body, "name=\"ticket\" value=\"", '"');
    if (consent.status != 200 || ticket.empty())
        return false;
    return service
               .postForm(service.oauthBase() + "/device/confirm",
                         "ticket=" + ticket + "&decision=allow")
               .status == 200;
}

// Each test gets a new host and new services, while the library settings and the stored token
// outlive it, which is why SetUp puts both back to a known state.
class DeviceSignIn : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        // Static, so the directory outlasts this function; a plain local would remove the profile
        // on return, while the tests still store tokens in it. The store kind and the directory
        // are set before load() so that it reads from there.
        static QTemporaryDir profile;
        qputenv("VELMOR_TOKEN_STORE", "file");
        Profile::setDirectory(profile.path());
        bool loaded = false;
        UserDefaults::standard().load([&] { loaded = true; });
        waitFor([&] { return loaded; });
    }
    void SetUp() override {
        pointLibraryAt(deviceService());
        // With no token at the start, one found later can only come from the test's own sign-in.
        UserDefaults::standard().setToken(std::nullopt);
        // Tests check isVisible() on parts of the presented screen, and in Qt that needs every
        // ancestor to be shown too.
        host.view()->resize(900, 700);
        host.view()->show();
    }
    void TearDown() override {
        // Also closes a screen left open by a failed ASSERT, which returns from the test body
        // early.
        host.dismissViewControllerAnimated(false);
        settle(50);
    }

    // The screen starts asking for a code by itself once presented. It is deleted after it closes,
    // so tests hold the result in a QPointer rather than a raw pointer.
    DeviceSignInViewController *present() {
        auto *screen = new DeviceSignInViewController(services);
        host.presentViewController(screen, true);
        return screen;
    }
    // The QPointer turns null when the screen is destroyed. Deferred deletions are sent explicitly
    // because Qt otherwise holds them until control is back in a suitable event loop.
    static bool isGone(const QPointer<DeviceSignInViewController> &screen) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.isNull();
    }

    // Members are destroyed in reverse order of declaration, so this one must stay above the host.
    StandaloneServices services; // outlives the host and the screens it presents
    ViewController host;
};

TEST_F(DeviceSignIn, ConfirmingTheShownCodeStoresAWorkingTokenAndClosesTheScreen) {
    QPointer<DeviceSignInViewController> screen = present();
    bool signedIn = false;
    QObject::connect(screen, &DeviceSignInViewController::signedIn, screen,
                     [&] { signedIn = true; });
    ASSERT_TRUE(
        waitFor([&] { return screen->state() == DeviceSignInViewController::State::Waiting; }));
    const QString address = screen->verificationAddress();
    EXPECT_EQ(address.toStdString(), deviceService().oauthBase() + "/device");
    EXPECT_FALSE(screen->userCode().isEmpty());
    EXPECT_EQ(screen->qrCodeView()->text(), address) << "the QR code carries the address";
    // The smallest QR code is 21 modules on a side, so fewer would mean that no code was made.
    EXPECT_GE(screen->qrCodeView()->moduleCount(), 21);
    EXPECT_FALSE(screen->newCodeButton()->isVisible());

    const QString secret = QString::fromStdString(deviceService().setting("VELMOR_CLIENT_SECRET"));
    bool showsCode = false;
    for (QLabel *label : screen->view()->findChildren<QLabel *>()) {
        EXPECT_FALSE(label->text().contains(secret)) << "the client secret is never shown";
        // The label has to hold exactly the code; one match among all the labels is enough.
        showsCode = showsCode || label->text() == screen->userCode();
    }
    EXPECT_TRUE(showsCode);
    for (QWidget *control : screen->view()->findChildren<QPushButton *>())
        EXPECT_FALSE(control->accessibleName().isEmpty()) << "every control has an accessible name";
    EXPECT_FALSE(screen->qrCodeView()->accessibleName().isEmpty());
    saveScreenshot(screen->view()->window(), QStringLiteral("device_sign_in"));

    settle(1500); // a few pending answers first, as when the listener takes a moment
    EXPECT_FALSE(UserDefaults::standard().token());
    ASSERT_TRUE(confirmOnThePhone(deviceService(), address, screen->userCode()));
    ASSERT_TRUE(waitFor([] { return UserDefaults::standard().token().has_value(); }, 8000));
    // Checked without a further wait: the signal and the count must be there as soon as the token
    // is seen.
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(services.signInsDone, 1) << "the application hears of the sign-in once";
    EXPECT_TRUE(waitFor([&] { return isGone(screen); }))
        << "the screen closes once the token is stored";
    // A real request with the stored token shows that the service accepts it, not merely that
    // something was stored.
    EXPECT_EQ(deviceService()
                  .api("GET", "account/status", UserDefaults::standard().token()->toStdString())
                  .status,
              200);
}

TEST_F(DeviceSignIn, EscapeEndsThePollingSoTheCodeConfirmedAfterwardsIsStillUnclaimed) {
    QPointer<DeviceSignInViewController> screen = present();
    ASSERT_TRUE(
        waitFor([&] { return screen->state() == DeviceSignInViewController::State::Waiting; }));
    // Copied now, since the screen is gone by the time these are used.
    const QString address = screen->verificationAddress(), userCode = screen->userCode();
    const std::string deviceCode = screen->deviceCode().toStdString();
    settle(1500); // closed in the middle of polling, an attempt possibly under way
    QTest::keyClick(screen->view()->window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return isGone(screen); })) << "Escape closes the screen";
    // An attempt arriving after the confirmation could claim the token even though polling had
    // ended, and the claim below would then fail.
    settle(1000); // an attempt under way reaches the server before this

    ASSERT_TRUE(confirmOnThePhone(deviceService(), address, userCode));
    settle(2500); // two or more polling intervals
    EXPECT_FALSE(UserDefaults::standard().token()) << "a closed screen stores nothing";
    EXPECT_EQ(services.signInsDone, 0);
    // A device code buys one token: had the screen gone on polling, it would have taken it.
    HttpReply claim = deviceService().postForm(
        deviceService().oauthBase() + "/token",
        "grant_type=device_code&code=" + deviceCode +
            "&client_id=" + deviceService().setting("VELMOR_CLIENT_ID") +
            "&client_secret=" + deviceService().setting("VELMOR_CLIENT_SECRET"));
    // Success here means that nobody claimed the token between the confirmation and this request.
    EXPECT_EQ(claim.status, 200) << claim.body;
    EXPECT_FALSE(textAt(parseJson(claim.body).get(), "access_token").empty());
}

TEST_F(DeviceSignIn, AnUnreachableServerFailsPlainlyAndANewCodeCanBeAskedForLater) {
    c_velmor_set_setting(C_VELMOR_OAUTH_HOST, "127.0.0.1:9"); // nothing listens there
    QPointer<DeviceSignInViewController> screen = present();
    ASSERT_TRUE(waitFor(
        [&] { return screen->state() == DeviceSignInViewController::State::Failed; }, 20000));
    EXPECT_TRUE(screen->newCodeButton()->isVisible());
    EXPECT_FALSE(screen->qrCodeView()->isVisible());
    // The same screen recovers without being reopened, so a new code request has to use the host
    // as set now.
    pointLibraryAt(deviceService());
    screen->newCodeButton()->click();
    ASSERT_TRUE(
        waitFor([&] { return screen->state() == DeviceSignInViewController::State::Waiting; }));
    EXPECT_FALSE(screen->userCode().isEmpty());
    EXPECT_FALSE(screen->newCodeButton()->isVisible());
}

TEST_F(DeviceSignIn, ACodePastItsLifetimeStopsThePollingAndOffersANewOne) {
    // A service of its own, because a two-second lifetime would spoil other tests: the Escape test
    // lets 1500 + 1000 ms pass before it confirms.
    Service shortLived({"--tracks", "5", "--playlists", "1", "--liked", "1", "--device-interval",
                        "1", "--device-lifetime", "2"});
    pointLibraryAt(shortLived);
    QPointer<DeviceSignInViewController> screen = present();
    ASSERT_TRUE(
        waitFor([&] { return screen->state() == DeviceSignInViewController::State::Waiting; }));
    // Nobody confirms this code, so it runs out after about 2 s, well within the 6 s allowed.
    ASSERT_TRUE(waitFor(
        [&] { return screen->state() == DeviceSignInViewController::State::Expired; }, 6000));
    EXPECT_TRUE(screen->newCodeButton()->isVisible());
    EXPECT_TRUE(screen->userCode().isEmpty()) << "an expired code is not shown any more";
    screen->newCodeButton()->click();
    EXPECT_TRUE(
        waitFor([&] { return screen->state() == DeviceSignInViewController::State::Waiting; }));
    // Closed here rather than left to TearDown, which runs after the local service has been
    // destroyed; the screen must not be polling it by then.
    host.dismissViewControllerAnimated(false);
    EXPECT_TRUE(waitFor([&] { return isGone(screen); }));
}

TEST_F(DeviceSignIn, WithoutAClientSecretTheScreenSaysSoAndAsksForNothing) {
    // Replaced after SetUp and before the screen is made; the next SetUp puts the secret back.
    c_velmor_set_setting(C_VELMOR_CLIENT_SECRET, "");
    QPointer<DeviceSignInViewController> screen = present();
    // Read with no wait, so the screen must settle on this state while it is being presented.
    EXPECT_EQ(screen->state(), DeviceSignInViewController::State::NoSecret);
    EXPECT_TRUE(screen->statusLabel()->text().contains(QStringLiteral("VELMOR_CLIENT_SECRET")));
    // Gives a request sent by mistake time to move the screen to another state.
    settle(300);
    EXPECT_EQ(screen->state(), DeviceSignInViewController::State::NoSecret);
    EXPECT_TRUE(screen->userCode().isEmpty());
    EXPECT_FALSE(screen->qrCodeView()->isVisible());
    saveScreenshot(screen->view()->window(), QStringLiteral("device_sign_in_no_secret"));
}

} // namespace
