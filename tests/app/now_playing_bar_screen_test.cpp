// The now-playing bar follows the player: a track starting, the next one, a failed load, the
// queue cleared; its slider seeks, its volume sets the player's, and its title opens the Player
// tab.
#include "ScriptedEngineApp.h"

#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/player/NowPlayingBar.h"
#include "ui/TransportControlsView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSlider>

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// Runs the application's window over a scripted engine and reads the now-playing bar back as text,
// slider values and accessible names. A test acts from one side, through the player, the engine or
// the bar's own widgets, and checks the other. What the engine reports, and the seeks it receives,
// are awaited with waitFor, while the effect of a direct player call is mostly read at once. SetUp
// must launch the application before it can take the bar from its window.
class Bar : public ScriptedEngineApp {
  public:
    void SetUp() override {
        launch();
        bar = app->window()->nowPlayingBar();
    }
    void playFirst() { startPlaying(playableTrack(QStringLiteral("a"))); }

    NowPlayingBar *bar = nullptr;
};

// The labels a screen reader would meet in the bar that have no name: a shown label reads its
// text, and one with nothing to say must not be shown.
std::string unnamedShownLabels(QWidget *root) {
    QStringList unnamed;
    // The search goes down through nested widgets, so the labels inside the transport controls are
    // checked too.
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Visibility is asked relative to the bar: a label counts as shown unless it or a parent
        // below the bar is hidden, even while the window itself is not on screen.
        if (!label->isVisibleTo(root))
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(label);
        if (!node || node->text(QAccessible::Name).isEmpty())
            unnamed.append(label->text().isEmpty() ? QStringLiteral("(empty)") : label->text());
    }
    // An empty result means every shown label has a name; otherwise the text lists the offenders,
    // which makes the failure message useful.
    return unnamed.join(QStringLiteral(", ")).toStdString();
}

TEST_F(Bar, FollowsTheTrackThatStartsTheNextOneAndAClearedQueue) {
    EXPECT_EQ(bar->titleText(), QStringLiteral("Ничего не играет"));
    EXPECT_EQ(unnamedShownLabels(bar), "") << "nothing plays yet";
    // Queued before the first track starts, so that next() below has a track to move to.
    player->addToLast(playableTrack(QStringLiteral("b")));
    playFirst();
    EXPECT_EQ(bar->titleText(), QStringLiteral("Песня a"));
    EXPECT_EQ(bar->artistText(), QStringLiteral("Исполнитель a"));
    EXPECT_EQ(unnamedShownLabels(bar), "") << "playing";
    saveScreenshot(bar, QStringLiteral("now-playing-bar"));
    saveScreenshot(app->window(), QStringLiteral("window-with-now-playing-bar"));

    player->next();
    ASSERT_TRUE(waitFor([&] { return bar->titleText() == QStringLiteral("Песня b"); }));
    // The second track is opened by hand with a length of 200 seconds, then moved to 42, so the
    // bar has times other than zero to lose when the queue is cleared.
    engine->open(200);
    engine->setProperty(PlayerBackend::Property::Position, 42);
    ASSERT_TRUE(waitFor([&] { return bar->transport()->elapsedText() == QStringLiteral("0:42"); }));

    // Cleared: no title, no times, the slider at its start.
    player->clear();
    EXPECT_EQ(bar->titleText(), QStringLiteral("Ничего не играет"));
    EXPECT_EQ(bar->artistText(), QString());
    EXPECT_EQ(unnamedShownLabels(bar), "") << "cleared";
    EXPECT_EQ(bar->transport()->elapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(bar->transport()->totalText(), QStringLiteral("0:00"));
    EXPECT_EQ(bar->transport()->positionSlider()->value(), 0);
    EXPECT_EQ(bar->transport()->positionSlider()->maximum(), 0);
}

// The playing track taken out of the queue stops, and the bar says nothing plays.
TEST_F(Bar, ThePlayingTrackDeletedFromTheQueueLeavesNothingShown) {
    player->addToLast(playableTrack(QStringLiteral("b")));
    playFirst();
    ASSERT_EQ(bar->titleText(), QStringLiteral("Песня a"));
    // Row 0 is the playing track; "b" is still queued behind it, yet the bar must not move on to
    // it.
    player->removeAt(0);
    EXPECT_EQ(bar->titleText(), QStringLiteral("Ничего не играет"));
    EXPECT_EQ(bar->transport()->totalText(), QStringLiteral("0:00"));
    EXPECT_NE(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
}

// A later track whose prefetch finds no address is marked in its row; the bar keeps showing
// what plays.
TEST_F(Bar, APrefetchThatFailsIsNotTheBarsFailure) {
    playFirst();
    auto later = Item::create();
    later->setItemId(QStringLiteral("999999999")); // no such track on the service
    later->setToken(UserDefaults::standard().token());
    later->setTitle(QStringLiteral("Песня потом"));
    player->addToLast(later);
    player->downloadNext(1);
    ASSERT_TRUE(waitFor([&] { return player->hasFailedToLoad(later); }, 10000));
    // Gives a late update time to reach the bar; without the pause a wrongly shown failure could
    // arrive after the checks.
    settle(50);
    EXPECT_EQ(bar->titleText(), QStringLiteral("Песня a"));
    EXPECT_EQ(bar->artistText(), QStringLiteral("Исполнитель a"));
}

TEST_F(Bar, ASoundOutputThatCannotOpenIsSaidSo) {
    playFirst();
    engine->end(PlayerBackend::EndReason::NoAudioOutput, "audio output initialization failed");
    ASSERT_TRUE(
        waitFor([&] { return bar->artistText() == QStringLiteral("Нет звукового устройства"); }));
    // The missing device is not held against the track, which stays the current one without a
    // failure mark.
    EXPECT_FALSE(player->hasFailedToLoad(player->nowPlaying()));
}

TEST_F(Bar, TitlesAreCutToTheWidthTheLabelHasAtEveryResize) {
    const QString title = QStringLiteral("Очень длинное название песни, которое никак не "
                                         "помещается в строку заголовка внизу окна, ")
                              .repeated(2)
                              .trimmed();
    auto item = playableTrack(QStringLiteral("long"));
    item->setTitle(title);
    player->addToTopAndPlay(item, {});
    // titleText() gives the whole title, however little of it the label shows.
    ASSERT_EQ(bar->titleText(), title);
    QLabel *label = nullptr;
    // The label is found by its tooltip, which starts with the full title, because its own text
    // may already be cut.
    for (QLabel *candidate : bar->findChildren<QLabel *>())
        if (candidate->toolTip().startsWith(title))
            label = candidate;
    ASSERT_NE(label, nullptr);
    // Resizes the window, lets the layout settle, and checks that the text ends in an ellipsis and
    // fits the label in pixels. Returns the label's width so that the calls can be compared.
    auto shownWidthAt = [&](int windowWidth) {
        app->window()->resize(windowWidth, 600);
        settle(50);
        const QString shown = label->text();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        return label->contentsRect().width();
    };
    // A hidden window puts off its resize events until it is shown, so the labels would not follow
    // the widths set below.
    app->window()->show();
    const int wide = shownWidthAt(1400);
    const QString wideText = label->text();
    const int narrow = shownWidthAt(760);
    EXPECT_LT(narrow, wide);
    EXPECT_LT(label->text().size(), wideText.size());
    // Widening again must bring back the longer text, which works only if each cut starts from the
    // full title and not from the text already shortened.
    shownWidthAt(1400);
    EXPECT_EQ(label->text(), wideText);
}

TEST_F(Bar, AFailedLoadIsSaidInTheBar) {
    playFirst();
    engine->end(PlayerBackend::EndReason::Error, "cannot open");
    // Only the start of the message is compared; whatever follows it is left free.
    ASSERT_TRUE(waitFor(
        [&] { return bar->artistText().startsWith(QStringLiteral("Не удалось загрузить")); }));
}

TEST_F(Bar, TheSliderSeeksTheVolumeIsThePlayersAndTheTitleOpensThePlayerTab) {
    playFirst();
    QSlider *position = bar->transport()->positionSlider();
    // The slider counts in whole seconds: a track of 200 seconds gives a maximum of 200.
    EXPECT_EQ(position->maximum(), 200);
    // A drag: pressed, moved, let go; the seek is asked for once, at the end.
    emit position->sliderPressed();
    // setValue() alone does not emit sliderMoved, so the signals of a drag are sent by hand around
    // it.
    position->setValue(120);
    emit position->sliderMoved(120);
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "seek 120"), 0);
    emit position->sliderReleased();
    ASSERT_TRUE(waitFor(
        [&] { return std::count(engine->calls.begin(), engine->calls.end(), "seek 120") == 1; }));

    // The slider runs in hundredths of the player's volume: 40 becomes 0.4 here, and 0.75 comes
    // back as 75 below.
    bar->volumeSlider()->setValue(40);
    EXPECT_DOUBLE_EQ(player->volume(), 0.4);
    player->setVolume(0.75);
    EXPECT_EQ(bar->volumeSlider()->value(), 75)
        << "the bar follows a volume set elsewhere (the desktop, keys)";

    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    // Comparing with the full title works because this one is short enough to be shown uncut.
    auto found = std::find_if(labels.begin(), labels.end(),
                              [&](QLabel *l) { return l->text() == bar->titleText(); });
    ASSERT_NE(found, labels.end());
    QTest::mouseClick(*found, Qt::LeftButton);
    EXPECT_EQ(app->window()->rootViewController()->selectedIndex(), 2);
}

// A listener without a mouse seeks with the keys; each press seeks at once, by a step that can be
// heard, and the slider reads the place as a time.
TEST_F(Bar, TheKeysSeekTheSliderAtOnceAndItReadsTheTimeItMovedTo) {
    playFirst();
    QSlider *position = bar->transport()->positionSlider();
    engine->setProperty(PlayerBackend::Property::Position, 100);
    ASSERT_TRUE(waitFor([&] { return position->value() == 100; }));
    position->setFocus();
    // Each press starts where the last one ended: from 100, an arrow moves 5 seconds (105, then
    // 100), a page key 30 (130, then 100), and Home and End go to 0 and 200. The text is the same
    // place as minutes and seconds, so 105 reads 1:45 of 3:20.
    const struct {
        Qt::Key key;
        int seconds;
        const char *reads;
    } presses[] = {
        {Qt::Key_Right, 105, "1:45 из 3:20"},  {Qt::Key_Left, 100, "1:40 из 3:20"},
        {Qt::Key_PageUp, 130, "2:10 из 3:20"}, {Qt::Key_PageDown, 100, "1:40 из 3:20"},
        {Qt::Key_Home, 0, "0:00 из 3:20"},     {Qt::Key_End, 200, "3:20 из 3:20"},
    };
    for (const auto &press : presses) {
        const std::string seek = "seek " + std::to_string(press.seconds);
        QTest::keyClick(position, press.key);
        ASSERT_TRUE(waitFor([&] { return !engine->calls.empty() && engine->calls.back() == seek; }))
            << int(press.key) << ": the last call is " << engine->calls.back();
        EXPECT_EQ(position->value(), press.seconds);
        // The part before the first space is the elapsed time alone, "1:45" out of the whole
        // phrase.
        EXPECT_EQ(bar->transport()->elapsedText(),
                  QString::fromUtf8(press.reads).section(u' ', 0, 0));
        EXPECT_TRUE(position->accessibleDescription().startsWith(QString::fromUtf8(press.reads)))
            << position->accessibleDescription().toStdString();
    }
    // Counts every seek since the start, so a key that seeks twice to the same place fails here
    // although the loop above accepts it.
    EXPECT_EQ(std::count_if(engine->calls.begin(), engine->calls.end(),
                            [](const std::string &c) { return c.rfind("seek ", 0) == 0; }),
              std::size(presses))
        << "one seek per press";
}

} // namespace
