// The browser engine first needed late in a run, on a real X display (tests/support/
// desktop_session.sh): a start with a stored token asks for no shared GL contexts and maps no
// engine, and when the service refuses that token or the listener signs out, the sign-in page
// still opens, is drawn on the screen and signs the listener in again.
#include "ScreenTestSupport.h"
#include "SignInPage.h"

#include "screens/signin/VelmorConnect.h"
#include "ui/WebView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

const bool g_webEnginePrepared = prepareWebEngineAndSilence();

bool engineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// How many colours the X server shows where the widget is: a page drawn with its fields and
// words has many, an engine that draws nothing leaves one or two.
int coloursOnScreen(QWidget *widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage shot =
        widget->screen()
            ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
            .toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    return int(colours.size());
}

class SignInLater : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run inside tests/support/desktop_session.sh";
        forgetLastRun();
    }
    void TearDown() override {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        settle(50);
    }

    void launchWithToken(const QString &token) {
        UserDefaults::standard().setToken(token);
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return app->window()->isVisible(); }));
    }
    VelmorConnect *signInShown() const {
        return qobject_cast<VelmorConnect *>(feedOf(*app)->presentedViewController());
    }

    // The sign-in page is on the screen and signs the demo listener in through its form.
    void signInThroughThePage(VelmorConnect *screen, const char *why) {
        SCOPED_TRACE(why);
        ASSERT_NE(screen->webView(), nullptr) << "the engine loads when first needed";
        ASSERT_TRUE(
            waitFor([&] { return pageHas(screen, QStringLiteral("input[name=login]")); }, 20000));
        EXPECT_TRUE(waitFor([&] { return coloursOnScreen(screen->webView()) > 8; }, 10000))
            << "the page is drawn on the display, not left blank";
        saveScreenshot(screen->webView()->window(),
                       QStringLiteral("sign-in-later-%1").arg(QString::fromLatin1(why)));
        sendTheDemoLogin(screen);
        ASSERT_TRUE(
            waitFor([&] { return pageHas(screen, QStringLiteral("button[value=allow]")); }, 20000));
        agreeOnTheConsentPage(screen);
        ASSERT_TRUE(waitFor([&] { return UserDefaults::standard().token().has_value(); }, 20000));
        ASSERT_TRUE(waitFor([&] { return !feedOf(*app)->loadedData()->empty(); }))
            << "the feed loads with the new token";
    }

    std::unique_ptr<AppDelegate> app;
};

// Runs first, in a process whose engine is not loaded yet.
TEST_F(SignInLater, ARefusedStoredTokenOpensTheEngineNotLoadedAtTheStartAndSignsIn) {
    launchWithToken(QStringLiteral("vt1.no-longer-valid"));
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        << "no shared contexts asked for at the start";
    EXPECT_FALSE(engineMapped()) << "the window is up without the engine";
    ASSERT_TRUE(waitFor([&] { return signInShown() != nullptr; }, 20000));
    signInThroughThePage(signInShown(), "refused-token");
}

TEST_F(SignInLater, SigningOutAfterAStartWithAGoodTokenSignsInAgainThroughThePage) {
    launchWithToken(QString::fromStdString(sharedService().signIn()));
    ASSERT_TRUE(waitFor([&] { return !feedOf(*app)->loadedData()->empty(); }));
    EXPECT_EQ(signInShown(), nullptr);
    app->signOut();
    ASSERT_TRUE(waitFor([&] { return signInShown() != nullptr; }, 20000));
    signInThroughThePage(signInShown(), "signed-out");
}

} // namespace
