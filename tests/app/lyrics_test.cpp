// Lyrics from the service's reply: timed lines in time order, the line sung at a position, and
// plain text where there are no times.
#include "model/Lyrics.h"

#include <gtest/gtest.h>

using namespace velmor;

// Start times are written minutes:seconds with an optional fraction, read as a decimal: ".5" is
// 500 ms and ".25" is 250 ms, so "[01:00.25]" becomes 60250.
TEST(Lyrics, TimedLinesComeInTimeOrderAndTheLineSungIsTheLastBegun) {
    // The input puts 5.5 s ahead of 3 s to prove the sorting. The line without a tag yields no
    // entry, and the one with two tags yields an entry for each.
    std::optional<Lyrics> lyrics = Lyrics::fromTimedText(
        QStringLiteral("[00:01.00] один\n[00:05.5] три\n[00:03] два\nбез времени\n"
                       "[01:00.25][02:00.25] припев\n"));
    ASSERT_TRUE(lyrics);
    ASSERT_TRUE(lyrics->isTimed());
    std::vector<std::pair<qint64, std::string>> lines;
    for (const Lyrics::Line &line : lyrics->lines)
        lines.emplace_back(line.startMs, line.text.toStdString());
    EXPECT_EQ(
        lines,
        (std::vector<std::pair<qint64, std::string>>{
            {1000, "один"}, {3000, "два"}, {5500, "три"}, {60250, "припев"}, {120250, "припев"}}));
    // An index into the sorted lines, -1 before the first begins. A start time belongs to its own
    // line (2999 gives 0, 3000 gives 1), and the last line holds however late the position.
    const struct {
        qint64 atMs;
        int line;
    } cases[] = {{0, -1}, {999, -1}, {1000, 0}, {2999, 0}, {3000, 1}, {59999, 2}, {600000, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.atMs);
        EXPECT_EQ(lyrics->lineAt(c.atMs), c.line);
    }
    EXPECT_FALSE(Lyrics::fromTimedText(QStringLiteral("no times\nat all")));
}

TEST(Lyrics, TheReplyGivesTimedLinesWhenItHasThemElseItsPlainText) {
    // Timed text wins over both plain fields, and its plain text is then built from the timed
    // lines ("a\nb", not "a b"). Without a usable tag it gives way to fullLyrics, which goes
    // before lyrics; blank text counts as none.
    const struct {
        const char *reply;
        bool hasLyrics;
        bool timed;
        const char *plain;
    } cases[] = {
        {R"({"syncedLyrics":"[00:01.00] a\n[00:02.00] b","fullLyrics":"a b"})", true, true, "a\nb"},
        {R"({"fullLyrics":"строка\nещё","lyrics":"x"})", true, false, "строка\nещё"},
        {R"({"lyrics":"только"})", true, false, "только"},
        {R"({"syncedLyrics":"no tags","fullLyrics":"plain"})", true, false, "plain"},
        {R"({"fullLyrics":"  "})", false, false, ""},
        {R"({})", false, false, ""},
        {R"([1,2])", false, false, ""},
        {"not json", false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        std::optional<Lyrics> lyrics = Lyrics::fromReply(QByteArray(c.reply));
        ASSERT_EQ(lyrics.has_value(), c.hasLyrics);
        if (!lyrics)
            continue;
        EXPECT_EQ(lyrics->isTimed(), c.timed);
        EXPECT_EQ(lyrics->plainText.toStdString(), c.plain);
    }
}
