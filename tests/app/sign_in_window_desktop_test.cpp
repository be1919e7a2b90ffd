// The sign-in windows under a real window manager (openbox on Xvfb,
// tests/support/desktop_session.sh): at the first start the sign-in opens over the main window,
// active, modal to it and named to the window manager as its dialog, with the page's login field
// taking the keys; closed without signing in, the feed says so and its "Войти" opens the screen
// again, and F5 does not spin. The code sign-in opens over the sign-in window the same way. What
// the window manager was told is read back from the X server with xprop, as a desktop reads it.
#include "ScreenTestSupport.h"
#include "SignInPage.h"

#include "screens/signin/DeviceSignInViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/RefreshControl.h"
#include "ui/WebView.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

const bool g_webEnginePrepared = prepareWebEngineAndSilence();

// One property of a window (or of the root window for 0), as xprop prints it.
QString xprop(WId window, const char *property) {
    QProcess process;
    QStringList arguments;
    if (window)
        arguments << QStringLiteral("-id") << QString::number(window);
    else
        arguments << QStringLiteral("-root");
    arguments << QString::fromLatin1(property);
    process.start(QStringLiteral("xprop"), arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The window ids a property lists ("... window id # 0x1a00007, 0x1c00003").
std::vector<WId> windowsIn(const QString &printed) {
    std::vector<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch &match : hex.globalMatch(printed))
        ids.push_back(WId(match.captured().toULongLong(nullptr, 16)));
    return ids;
}

// The window manager's frame aside, a dialog is found by its own id in the stacking list.
int stackingPlace(WId window) {
    const std::vector<WId> stacking = windowsIn(xprop(0, "_NET_CLIENT_LIST_STACKING"));
    for (size_t i = 0; i < stacking.size(); ++i)
        if (stacking[i] == window)
            return int(i);
    return -1;
}

// Notes when the application has been given a key's press, whichever widget has the focus: as
// a shortcut's override query or as the press itself (a shortcut takes the press away).
class KeyPressWatch : public QObject {
  public:
    explicit KeyPressWatch(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    bool pressed() const { return m_pressed; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent *>(event)->key() == m_key)
            m_pressed = true;
        return QObject::eventFilter(watched, event);
    }

  private:
    Qt::Key m_key;
    bool m_pressed = false;
};

// A key as the listener presses it: through the X server, to whichever window and widget have
// the keyboard focus. Returns once the application has handled the press (the event is handled
// whole before the wait looks again); a loaded machine takes its time to deliver it.
void pressKey(const char *xKey, Qt::Key key) {
    KeyPressWatch watch(key);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QString::fromLatin1(xKey)});
    ASSERT_TRUE(waitFor([&] { return watch.pressed(); }, 20000))
        << "the application never had the key " << xKey;
}

QDialog *dialogOf(ViewController *screen) {
    QWidget *window = screen && screen->view() ? screen->view()->window() : nullptr;
    return qobject_cast<QDialog *>(window);
}

class SignInWindow : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run inside tests/support/desktop_session.sh";
        UserDefaults::standard().setToken(std::nullopt);
        forgetLastRun();
    }
    void TearDown() override {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        settle(50);
    }

    // What the window manager and Qt say of a dialog that must be in front of its owner.
    static void expectInFrontAndModal(QDialog *dialog, QWidget *owner) {
        ASSERT_TRUE(dialog && owner);
        ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }, 10000))
            << "the dialog is the active window";
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        EXPECT_TRUE(dialog->windowModality() != Qt::NonModal);
        ASSERT_TRUE(dialog->windowHandle());
        EXPECT_EQ(dialog->windowHandle()->transientParent(), owner->windowHandle());
        const WId id = dialog->winId();
        EXPECT_TRUE(waitFor([&] {
            return windowsIn(xprop(0, "_NET_ACTIVE_WINDOW")) == std::vector<WId>{id};
        })) << "the window manager made it the active window";
        EXPECT_EQ(windowsIn(xprop(id, "WM_TRANSIENT_FOR")), std::vector<WId>{owner->winId()})
            << "the window manager was told whose dialog it is";
        EXPECT_TRUE(xprop(id, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_MODAL")));
        EXPECT_GT(stackingPlace(id), stackingPlace(owner->winId())) << "stacked above its owner";
        // Keys sent to the owner go nowhere while the dialog is up.
        EXPECT_FALSE(owner->isActiveWindow());
    }

    static QString activeElementName(VelmorConnect *screen) {
        std::optional<QString> answer;
        bool done = false;
        screen->webView()->evaluateJavaScript(
            QStringLiteral("document.activeElement ? document.activeElement.name || '' : ''"),
            [&](std::optional<QString> result) {
                answer = result;
                done = true;
            });
        waitFor([&] { return done; });
        return answer.value_or(QString());
    }

    std::unique_ptr<AppDelegate> app;
};

TEST_F(SignInWindow, OpensInFrontOfTheShownWindowModalWithTheLoginFieldTakingTheKeys) {
    app = std::make_unique<AppDelegate>();
    app->applicationDidFinishLaunching();
    MainWindow *window = app->window();
    FeedViewController *feed = feedOf(*app);
    auto *signIn = qobject_cast<VelmorConnect *>(feed->presentedViewController());
    ASSERT_NE(signIn, nullptr);
    ASSERT_NE(signIn->webView(), nullptr) << "this test needs the browser engine";
    QDialog *dialog = dialogOf(signIn);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window) << "owned by the main window, which is shown";
    EXPECT_TRUE(window->isVisible());
    expectInFrontAndModal(dialog, window);
    EXPECT_TRUE(waitFor([&] { return activeElementName(signIn) == QLatin1String("login"); }, 20000))
        << "the page's login field has the keys";
    EXPECT_TRUE(signIn->webView()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == signIn->webView());

    // The code sign-in opens over the sign-in window, the same way.
    QPushButton *byCode = nullptr;
    for (QPushButton *button : signIn->view()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Войти по коду"))
            byCode = button;
    ASSERT_NE(byCode, nullptr);
    byCode->click();
    auto *device = qobject_cast<DeviceSignInViewController *>(signIn->presentedViewController());
    ASSERT_NE(device, nullptr);
    expectInFrontAndModal(dialogOf(device), dialog);
    saveScreenshot(dialogOf(device), QStringLiteral("sign-in-by-code-in-front"));
    pressKey("Escape", Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !signIn->presentedViewController(); }));
    expectInFrontAndModal(dialog, window);
}

TEST_F(SignInWindow, ClosedWithoutSigningInTheFeedSaysSoAndItsButtonOpensItAgain) {
    app = std::make_unique<AppDelegate>();
    app->applicationDidFinishLaunching();
    MainWindow *window = app->window();
    FeedViewController *feed = feedOf(*app);
    ASSERT_NE(feed->presentedViewController(), nullptr);
    auto *signIn = qobject_cast<VelmorConnect *>(feed->presentedViewController());
    QDialog *dialog = dialogOf(signIn);
    ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }, 10000));
    // The page's login field has the keys, and Escape still closes the window.
    ASSERT_TRUE(
        waitFor([&] { return activeElementName(signIn) == QLatin1String("login"); }, 20000));
    pressKey("Escape", Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return feed->presentedViewController() == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }, 10000));

    ListStateView *state = feed->stateView();
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->headline(), QStringLiteral("Вы не вошли в Velmor"));
    EXPECT_EQ(state->accessibleName(), state->headline()) << "a screen reader reads the state";
    EXPECT_TRUE(feed->tableView()->accessibleDescription().contains(state->headline()));
    ASSERT_TRUE(state->button()->isVisible());
    EXPECT_EQ(state->button()->accessibleName(), QStringLiteral("Войти"));
    saveScreenshot(window, QStringLiteral("feed-not-signed-in"));

    EXPECT_TRUE(state->button()->hasFocus()) << "the keys go to \"Войти\" once the window closes";
    // F5 ends at once: nothing to load without a token, and nothing keeps turning.
    pressKey("F5", Qt::Key_F5);
    EXPECT_FALSE(feed->refreshControl()->isRefreshing());
    EXPECT_FALSE(feed->spinner()->isAnimating());
    pressKey("F5", Qt::Key_F5);
    EXPECT_FALSE(feed->refreshControl()->isRefreshing()) << "a second F5 is not swallowed";
    EXPECT_TRUE(state->isVisible());

    state->button()->setFocus();
    pressKey("space", Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return feed->presentedViewController() != nullptr; }))
        << "\"Войти\" opens the sign-in screen again";
    auto *again = qobject_cast<VelmorConnect *>(feed->presentedViewController());
    ASSERT_NE(again, nullptr);
    expectInFrontAndModal(dialogOf(again), window);
}

} // namespace
