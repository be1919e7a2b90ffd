// Naming a playlist in a real window: the text entry screen opened from the player tab's share
// button takes the keys at once, keeps the title to one line, saves on Return (the service then
// holds the playlist), closes on Escape, and says on the screen why an empty title is not saved.
#include "ScreenTestSupport.h"

#include "app/MainWindow.h"
#include "screens/actions/TextEditViewController.h"
#include "screens/player/PlayerViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// Types text into whatever has the keys, character by character, as a keyboard would (Qt's own
// key clicks know Latin letters only).
void typeText(const QString &text) {
    for (const QChar c : text) {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

class TextEntry : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }
    void SetUp() override {
        UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
        UserDefaults::standard().setInteger(sharedService().uid(), QStringLiteral("uid"));
        forgetLastRun();
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        app->window()->show();
        app->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
        app->window()->rootViewController()->setSelectedIndex(2);
        navigation = tabAt(*app, 2);
        screen = qobject_cast<PlayerViewController *>(navigation->viewControllers().front());
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        app->applicationWillTerminate();
        app.reset();
        settle(50);
    }
    // The share sheet's "сохранить плейлист": the entry screen on top of the player tab.
    TextEditViewController *openEntry() {
        screen->shareSheetClickedButtonAtIndex(0);
        settle(20);
        return qobject_cast<TextEditViewController *>(navigation->topViewController());
    }
    static int playlistsTitled(const std::string &title) {
        Service &service = sharedService();
        JsonDoc document =
            parseJson(service.get(service.setting("VELMOR_API_BASE") + "/debug/playlists").body);
        const cJSON *list = at(document.get(), "result.playlists");
        int found = 0;
        for (int i = 0; i < cJSON_GetArraySize(list); ++i)
            found += textAt(cJSON_GetArrayItem(list, i), "title") == title;
        return found;
    }

    std::unique_ptr<AppDelegate> app;
    NavigationController *navigation = nullptr;
    PlayerViewController *screen = nullptr;
};

TEST_F(TextEntry, TheKeysGoToTheFieldAndReturnSavesOneLine) {
    TextEditViewController *entry = openEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), entry->textView());
    saveScreenshot(app->window(), QStringLiteral("text-entry"));
    // Typed where the keys are, as a listener would: nothing aims at the field.
    typeText(QStringLiteral("Вечер"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_NE(navigation->topViewController(), entry);
    EXPECT_EQ(navigation->topViewController(), screen);
    // Saved off the main thread: the playlist is there once the request went through.
    EXPECT_TRUE(waitFor([&] { return playlistsTitled("Вечер") == 1; }));

    // Text that arrives with line breaks (pasted) is saved as one line.
    entry = openEntry();
    ASSERT_NE(entry, nullptr);
    entry->textView()->insert(QStringLiteral("  Утро\nи день  "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return playlistsTitled("Утро и день") == 1; }));
}

TEST_F(TextEntry, AnEmptyTitleIsRefusedOnTheScreenAndEscapeCancels) {
    TextEditViewController *entry = openEntry();
    ASSERT_NE(entry, nullptr);
    typeText(QStringLiteral("   "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(navigation->topViewController(), entry) << "the screen stays";
    ASSERT_TRUE(entry->reasonLabel()->isVisible());
    EXPECT_FALSE(entry->reasonLabel()->text().isEmpty());
    EXPECT_EQ(entry->textView()->accessibleDescription(), entry->reasonLabel()->text());
    EXPECT_EQ(QApplication::focusWidget(), entry->textView());
    saveScreenshot(app->window(), QStringLiteral("text-entry-empty"));
    EXPECT_EQ(playlistsTitled(""), 0);

    typeText(QStringLiteral("Не сохранять"));
    EXPECT_FALSE(entry->reasonLabel()->isVisible()) << "typing takes the reason away";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(playlistsTitled("   Не сохранять"), 0);
    EXPECT_EQ(playlistsTitled("Не сохранять"), 0);
}

} // namespace
