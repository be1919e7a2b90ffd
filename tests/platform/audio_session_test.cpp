// The audio session: its category and options, and the stream properties it gives the player.
#include "platform/AudioSession.h"
#include "platform/MoviePlayerController.h"

#include <cVelmorSettings.h>

#include <gtest/gtest.h>

using namespace velmor;

namespace {

TEST(AudioSession, RefusesUnknownCategoriesAndOptionsWithAReasonAndKeepsTheOldOnes) {
    AudioSession &session = AudioSession::sharedInstance();
    QString error;
    // The session is shared by the whole process, so the test first puts it in a known state.
    // Playback with a non-zero option also differs from every refused row, so a refused call that
    // stored or reset either value would show.
    ASSERT_TRUE(session.setCategory(AudioSession::CategoryPlayback,
                                    AudioSession::CategoryOptionAllowBluetooth, &error));
    EXPECT_EQ(session.category(), AudioSession::CategoryPlayback);
    EXPECT_EQ(session.categoryOptions(), 4u);

    // The null category has no text to quote, so its reason need only contain the word. In the
    // last row the category and bit 4 are valid and only 0x40 is unknown; a reason that printed
    // the whole mask, 0x44, would fail.
    const struct {
        QString category;
        unsigned options;
        const char *reasonMentions;
    } refused[] = {
        {QStringLiteral("record"), 0, "\"record\""},
        {QString(), 0, "category"},
        {AudioSession::CategoryAmbient, 4 | 0x40, "0x40"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.reasonMentions);
        // Without this, a reason left from the previous row could satisfy the check for this one.
        error.clear();
        EXPECT_FALSE(session.setCategory(c.category, c.options, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reasonMentions))) << error.toStdString();
        EXPECT_EQ(session.category(), AudioSession::CategoryPlayback);
        EXPECT_EQ(session.categoryOptions(), 4u);
    }
}

TEST(AudioSession, ActivatingThePlaybackCategoryMarksStreamsAsMusicFromVelmor) {
    AudioSession &session = AudioSession::sharedInstance();
    QString error;
    // Activating the ambient category must leave the variable unset, whatever earlier tests did to
    // the shared session. That gives the checks below a known start.
    ASSERT_TRUE(session.setCategory(AudioSession::CategoryAmbient, 0, &error));
    ASSERT_TRUE(session.setActive(true, &error)) << error.toStdString();
    EXPECT_FALSE(qEnvironmentVariableIsSet("PULSE_PROP_media.role"));

    ASSERT_TRUE(session.setCategory(AudioSession::CategoryPlayback,
                                    AudioSession::CategoryOptionAllowBluetooth, &error));
    EXPECT_FALSE(qEnvironmentVariableIsSet("PULSE_PROP_media.role"))
        << "only activation applies the category";
    // The session is already active here, so setActive(true) must apply the stored category again
    // and not return early because nothing seems to change. PulseAudio's client library reads
    // PULSE_PROP_ variables from the environment, so the role affects the whole process.
    ASSERT_TRUE(session.setActive(true, &error)) << error.toStdString();
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(qEnvironmentVariable("PULSE_PROP_media.role"), QStringLiteral("music"));

    // What the player's engine is started with.
    ASSERT_EQ(c_velmor_set_setting(C_VELMOR_CA_FILE, "velmor-test-ca.pem"), 0);
    // This and the setting above must come before defaultBackendOptions(), whose result is
    // expected to carry both. Neither is put back afterwards, so later code in the same process
    // still sees them.
    MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
    const PlayerBackend::Options options = MoviePlayerController::defaultBackendOptions();
    EXPECT_EQ(options.clientName, "Velmor");
    EXPECT_EQ(options.caFile, "velmor-test-ca.pem");
    EXPECT_EQ(options.audioOutput, "null");
}

} // namespace
