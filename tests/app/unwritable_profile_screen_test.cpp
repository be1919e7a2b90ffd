// A queue file that cannot be written (here a folder in its place, as a full disk would): the
// listener is told once in the window, however often the queue changes, and nothing else breaks.
#include "ScreenTestSupport.h"

#include "model/Item.h"
#include "playback/PlayerController.h"

#include <QStatusBar>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

TEST(UnwritableProfile, AQueueThatCannotBeSavedIsToldToTheListenerOnce) {
    useSharedService();
    UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
    forgetLastRun();
    ASSERT_TRUE(QDir().mkpath(QueueArchive::defaultPath() + QStringLiteral("/in-the-way")));
    auto app = std::make_unique<AppDelegate>();
    app->applicationDidFinishLaunching();
    QStringList shown;
    QObject::connect(app->window()->statusBar(), &QStatusBar::messageChanged, app->window(),
                     [&](const QString &message) {
                         if (!message.isEmpty())
                             shown << message;
                     });
    for (int i = 0; i < 4; ++i) {
        auto item = Item::create();
        item->setItemId(QStringLiteral("unsaved-%1").arg(i));
        item->setTitle(QStringLiteral("Трек %1").arg(i));
        app->player()->addToLast(item);
        settle(1300); // the queue is written at most once a second
    }
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("queue.cbor")));
    EXPECT_EQ(app->player()->playlist().size(), 4u);
    app->applicationWillTerminate();
    app.reset();
    QDir(QueueArchive::defaultPath()).removeRecursively();
}
