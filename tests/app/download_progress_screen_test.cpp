// Download progress in the transport controls: while a track is still downloading the position
// slider shows how much has arrived, drawn behind the handle; a seek past it waits with a
// spinner and the handle stays where it was let go instead of jumping back, also for a seek
// within what has arrived until the engine is there.
#include "ScriptedEngineApp.h"

#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/player/NowPlayingBar.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BufferedSlider.h"
#include "ui/TransportControlsView.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

class DownloadProgress : public ScriptedEngineApp {
  public:
    void SetUp() override {
        launch();
        transport = app->window()->nowPlayingBar()->transport();
        slider = transport->positionSlider();
        auto item = playableTrack(QStringLiteral("dl"));
        item->setTitle(QStringLiteral("Загружается"));
        startPlaying(item);
    }
    // A listener's drag of the handle to seconds, let go there.
    void dragTo(int seconds) {
        emit slider->sliderPressed();
        slider->setValue(seconds);
        emit slider->sliderMoved(seconds);
        emit slider->sliderReleased();
    }

    TransportControlsView *transport = nullptr;
    BufferedSlider *slider = nullptr;
};

TEST_F(DownloadProgress, TheSliderShowsWhatHasArrivedBehindTheHandleUntilAllOfItHas) {
    EXPECT_EQ(slider->bufferedValue(), 0);
    EXPECT_TRUE(slider->bufferedRect().isEmpty());
    engine->setProperty(PlayerBackend::Property::Position, 20);
    engine->setProperty(PlayerBackend::Property::CachedUntil, 90);
    ASSERT_TRUE(waitFor([&] { return slider->bufferedValue() == 90; }));
    // Read after the position: "0:20 из 3:20, загружено 1:30".
    EXPECT_TRUE(slider->accessibleDescription().endsWith(QStringLiteral(", загружено 1:30")))
        << slider->accessibleDescription().toStdString();

    // Drawn: the groove between the handle and the arrived end differs from the groove past it.
    slider->resize(400, slider->sizeHint().height());
    const QRect arrived = slider->bufferedRect();
    ASSERT_FALSE(arrived.isEmpty());
    EXPECT_GT(arrived.width(), 100) << "70 of 200 seconds ahead of the handle on 400 pixels";
    const QImage image = slider->grab().toImage();
    const QPoint inArrived(arrived.right() - 4, arrived.center().y());
    const QPoint pastArrived(arrived.right() + 60, arrived.center().y());
    EXPECT_NE(image.pixel(inArrived), image.pixel(pastArrived))
        << "the arrived part of the groove is not drawn";
    saveScreenshot(app->window()->nowPlayingBar(), QStringLiteral("now-playing-bar-downloading"));

    engine->setProperty(PlayerBackend::Property::CachedToEnd, 1);
    engine->setProperty(PlayerBackend::Property::CachedUntil, 120);
    ASSERT_TRUE(waitFor([&] { return slider->bufferedValue() == 200; }))
        << "the whole track has arrived: the bar fills to the end";
    EXPECT_FALSE(slider->accessibleDescription().contains(QStringLiteral("загружено")))
        << slider->accessibleDescription().toStdString();
}

TEST_F(DownloadProgress, ASeekPastWhatHasArrivedWaitsVisiblyAndTheHandleDoesNotJumpBack) {
    engine->holdSeeks = true;
    engine->setProperty(PlayerBackend::Property::Position, 10);
    engine->setProperty(PlayerBackend::Property::CachedUntil, 30);
    ASSERT_TRUE(waitFor([&] { return slider->bufferedValue() == 30 && slider->value() == 10; }));

    dragTo(120);
    EXPECT_TRUE(transport->seekWaitIndicator()->isAnimating()) << "the wait is shown";
    EXPECT_EQ(transport->elapsedText(), QStringLiteral("2:00"));
    saveScreenshot(app->window()->nowPlayingBar(), QStringLiteral("now-playing-bar-seek-waits"));
    // The engine still plays where it was until the download reaches the target.
    engine->setProperty(PlayerBackend::Property::Position, 11);
    engine->setProperty(PlayerBackend::Property::Position, 12);
    settle(50);
    EXPECT_EQ(slider->value(), 120) << "the handle jumped back to the old position";
    EXPECT_TRUE(transport->seekWaitIndicator()->isAnimating());

    // The scripted engine lands where its position was last set: at the target, as a real one.
    engine->setProperty(PlayerBackend::Property::Position, 120);
    engine->landSeek();
    ASSERT_TRUE(waitFor([&] { return !transport->seekWaitIndicator()->isAnimating(); }));
    EXPECT_EQ(slider->value(), 120);
    engine->setProperty(PlayerBackend::Property::Position, 121);
    ASSERT_TRUE(waitFor([&] { return slider->value() == 121; })) << "the slider follows again";

    // Within what has arrived no wait shows, and the handle still holds until the engine is there.
    engine->setProperty(PlayerBackend::Property::CachedUntil, 180);
    ASSERT_TRUE(waitFor([&] { return slider->bufferedValue() == 180; }));
    dragTo(150);
    EXPECT_FALSE(transport->seekWaitIndicator()->isAnimating());
    engine->setProperty(PlayerBackend::Property::Position, 122);
    settle(50);
    EXPECT_EQ(slider->value(), 150);
    engine->setProperty(PlayerBackend::Property::Position, 150);
    engine->landSeek();
    ASSERT_TRUE(waitFor([&] { return slider->value() == 150; }));
}

TEST_F(DownloadProgress, AWaitingSeekEndsWithTheTrack) {
    engine->holdSeeks = true;
    dragTo(150);
    ASSERT_TRUE(transport->seekWaitIndicator()->isAnimating());
    engine->end(PlayerBackend::EndReason::Error, "the download broke off");
    ASSERT_TRUE(waitFor([&] { return !transport->seekWaitIndicator()->isAnimating(); }))
        << "no spinner turns without a seek behind it";
}

} // namespace
