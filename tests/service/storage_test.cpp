// The storage hosts: the download chain from the API's entry to a real MP3 file (the gapless
// album's too), the refusal of bad signatures, and covers at any size segment.
#include "MediaGenerator.h"
#include "Mp3Frames.h"
#include "Mp3InfoFrame.h"
#include "ServiceProcess.h"
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

using velmor::test::at;
using velmor::test::between;
using velmor::test::HttpReply;
using velmor::test::JsonDoc;
using velmor::test::numberAt;
using velmor::test::parseJson;
using velmor::test::scanMp3;
using velmor::test::Service;
using velmor::test::textAt;

namespace {

// Follows the storage addresses that the API hands out and checks what they serve: audio, refusals
// and cover images. The Storage fixture starts one service and signs in once for the whole suite,
// and the tests only read from it, so they do not depend on their order. Its resolve() turns a
// track id into a final audio address, keeping the steps in between so that a test can alter a
// single one. Audio is judged by scanning its MP3 frames, covers by the size in their PNG header.
struct PngSize {
    bool ok = false;
    unsigned width = 0, height = 0;
};

// Reads the header without decoding pixels. libpng's simplified API needs the structure zeroed and
// its version set before the call, and png_image_free afterwards because the read is not finished.
// Callers check ok before the size.
PngSize readPngSize(const std::string &bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    PngSize size;
    size.ok = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
    size.width = image.width;
    size.height = image.height;
    png_image_free(&image);
    return size;
}

// Takes the text up to the next '<', so it suits elements without attributes or children. The
// brackets are part of the search: "<s>" does not match inside "<ts>".
std::string xmlText(const std::string &xml, const std::string &element) {
    return between(xml, "<" + element + ">", '<');
}

class Storage : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The statics are pointers so that the process
    // starts here and not during static initialisation.
    static void SetUpTestSuite() {
        // Full-length clips: the chain must hand out audio as long as the track says.
        s_service = new Service({"--tracks", "40", "--clips", "2"});
        s_token = new std::string(s_service->signIn());
    }
    static void TearDownTestSuite() {
        delete s_service;
        delete s_token;
    }

    struct Resolved {
        std::string infoAddress;
        std::string sign;
        std::string xml;
        std::string finalAddress;
    };

    // Walks the chain as the client does: entry, XML document, final address.
    static Resolved resolve(const std::string &trackId, int entry) {
        Resolved resolved;
        HttpReply info = s_service->api("GET", "tracks/" + trackId + "/download-info", *s_token);
        JsonDoc document = parseJson(info.body);
        const std::string codec =
            textAt(document.get(), "result." + std::to_string(entry) + ".codec");
        resolved.infoAddress =
            textAt(document.get(), "result." + std::to_string(entry) + ".downloadInfoUrl");
        // The added '&' gives the value an end mark even when sign is the last parameter of the
        // address.
        resolved.sign = between(resolved.infoAddress + "&", "sign=", '&');
        Service::Request request;
        request.url = resolved.infoAddress;
        request.headers = {"Authorization: OAuth " + *s_token};
        HttpReply xml = s_service->send(request);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_EQ(xml.status, 200) << xml.body;
        resolved.xml = xml.body;
        // The sign comes from the information address, while host, ts and path come from the XML.
        // Nothing is put between ts and path, so path has to bring its own leading slash.
        resolved.finalAddress = "https://" + xmlText(xml.body, "host") + "/get-" + codec + "/" +
                                resolved.sign + "/" + xmlText(xml.body, "ts") +
                                xmlText(xml.body, "path");
        return resolved;
    }

    static Service *s_service;
    static std::string *s_token;
};

Service *Storage::s_service = nullptr;
std::string *Storage::s_token = nullptr;

TEST_F(Storage, DownloadChainEndsInAnMp3AsLongAsTheTrack) {
    for (const char *trackId : {"10001", "10007"}) {
        SCOPED_TRACE(trackId);
        Resolved resolved = resolve(trackId, 0);
        EXPECT_FALSE(xmlText(resolved.xml, "s").empty());
        EXPECT_EQ(xmlText(resolved.xml, "host"), s_service->setting("VELMOR_OAUTH_HOST"));
        HttpReply audio = s_service->get(resolved.finalAddress);
        ASSERT_EQ(audio.status, 200) << resolved.finalAddress;
        EXPECT_EQ(audio.contentType, "audio/mpeg");
        auto scan = scanMp3(audio.body);
        EXPECT_TRUE(scan.startsWithSync);
        // No bytes left over means that the whole body is made of frames, without a cut one at the
        // end.
        EXPECT_EQ(scan.bytesLeft, 0u);
        JsonDoc track =
            parseJson(s_service->api("GET", std::string("tracks/") + trackId, *s_token).body);
        const double durationSeconds = numberAt(track.get(), "result.0.durationMs") / 1000.0;
        EXPECT_GE(durationSeconds, 20.0);
        EXPECT_LE(durationSeconds, 41.0);
        // At 44100 Hz an MP3 frame of 1152 samples lasts about 26 ms, so the tolerance is just
        // under two frames.
        EXPECT_NEAR(scan.seconds(), durationSeconds, 0.05);
    }
}

// The gapless album, found by its title, serves the pieces of its recipe's one stream, each as
// long as its track says to the sample, after the seeded catalogue.
TEST_F(Storage, TheGaplessAlbumServesPiecesAsLongAsItsTracks) {
    JsonDoc found = parseJson(
        s_service
            ->api("GET", "search?text=%D0%91%D0%B5%D0%B7%20%D0%BF%D0%B0%D1%83%D0%B7%D1%8B&page=0",
                  *s_token)
            .body); // "Без паузы"
    ASSERT_EQ(textAt(found.get(), "result.albums.results.0.title"), "Без паузы");
    const int albumId = static_cast<int>(numberAt(found.get(), "result.albums.results.0.id"));
    JsonDoc album = parseJson(
        s_service->api("GET", "albums/" + std::to_string(albumId) + "/with-tracks", *s_token).body);
    // Points into album, which must stay alive as long as tracks is used.
    const cJSON *tracks = at(album.get(), "result.volumes.0");
    const velmor::GaplessAlbumRecipe recipe = velmor::standInGaplessAlbum(false);
    // Builds the album again from the same recipe, to compare with the served bytes. That works
    // only as long as the generator gives the same output for the same input.
    const velmor::GaplessAlbum made = velmor::makeGaplessAlbum(recipe.tone, recipe.pieceSeconds);
    // The loop below indexes the tracks by piece, so the counts must match. Ids start at 10001, so
    // the 70 seeded entries end at 10070.
    ASSERT_EQ(static_cast<size_t>(cJSON_GetArraySize(tracks)), made.pieces.size());
    // 40 music tracks and 30 episodes come first.
    EXPECT_EQ(textAt(tracks, "0.id"), "10071");
    for (size_t i = 0; i < made.pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string id = textAt(tracks, std::to_string(i) + ".id");
        HttpReply audio = s_service->get(resolve(id, 0).finalAddress);
        ASSERT_EQ(audio.status, 200);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two
        // whole audio files.
        EXPECT_TRUE(audio.body == made.pieces[i]) << "track " << id << " is not piece " << i;
        const std::optional<velmor::InfoFrame> info = velmor::InfoFrame::read(audio.body);
        ASSERT_TRUE(info);
        // Multiplied out on both sides to avoid rounding: one second is 44100 * 1000 against 1000
        // * 44100. Equality is possible only if durationMs is a multiple of 10, as 10 ms is the
        // shortest whole-millisecond span with a whole number of samples, 441.
        EXPECT_EQ(
            info->samples() * 1000,
            static_cast<long long>(numberAt(tracks, std::to_string(i) + ".durationMs") * 44100));
    }
}

TEST_F(Storage, TheSecondEncodingResolvesToo) {
    Resolved resolved = resolve("10002", 1);
    EXPECT_NE(resolved.finalAddress.find("/get-aac/"), std::string::npos);
    HttpReply audio = s_service->get(resolved.finalAddress);
    EXPECT_EQ(audio.status, 200);
    // The address says aac, yet the body is expected to begin with an MP3 frame.
    EXPECT_TRUE(scanMp3(audio.body).startsWithSync);
}

TEST_F(Storage, ChangedSignaturesAreRefused) {
    Resolved resolved = resolve("10003", 0);
    std::string badSign = resolved.sign;
    // Swaps the first character for one that surely differs: '0' becomes '1', anything else
    // becomes '0'. The length stays the same.
    badSign[0] = badSign[0] == '0' ? '1' : '0';
    auto replace = [](std::string text, const std::string &from, const std::string &to) {
        size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string otherTrack =
        replace(resolved.finalAddress, "/tracks/10003.", "/tracks/10004.");
    // The first two alter the information address, the other three the final one. Each changes a
    // single part, so signature, track and codec must each be enough for a refusal.
    const std::string cases[] = {
        replace(resolved.infoAddress, "sign=" + resolved.sign, "sign=" + badSign),
        replace(resolved.infoAddress, "/download-info/10003/", "/download-info/10004/"),
        replace(resolved.finalAddress, "/" + resolved.sign + "/", "/" + badSign + "/"),
        otherTrack,
        replace(resolved.finalAddress, "/get-mp3/", "/get-aac/"),
    };
    for (const std::string &address : cases) {
        // replace() returns the text unchanged when it finds nothing. These two checks catch that,
        // since an unaltered address would test nothing.
        ASSERT_NE(address, resolved.infoAddress);
        ASSERT_NE(address, resolved.finalAddress);
        HttpReply reply = s_service->get(address);
        EXPECT_EQ(reply.status, 403) << address;
        EXPECT_FALSE(scanMp3(reply.body).startsWithSync);
    }
}

TEST_F(Storage, CoversComeAtTheAskedSize) {
    JsonDoc track = parseJson(s_service->api("GET", "tracks/10001", *s_token).body);
    std::string cover = textAt(track.get(), "result.0.coverUri");
    // Drops the last segment of the cover address but keeps the slash, so that each size below can
    // be appended directly.
    const std::string prefix = "https://" + cover.substr(0, cover.rfind('/') + 1);
    struct Case {
        const char *segment;
        unsigned width, height;
    };
    // A single number means a square, orig gives 600 by 600, and 5000x5000 is held to 1000 on each
    // side. 50x30 shows that width and height are not mixed up.
    for (const Case &c : {Case{"100x100", 100, 100}, Case{"50x30", 50, 30}, Case{"orig", 600, 600},
                          Case{"200", 200, 200}, Case{"5000x5000", 1000, 1000}}) {
        HttpReply image = s_service->get(prefix + c.segment);
        ASSERT_EQ(image.status, 200) << c.segment;
        EXPECT_EQ(image.contentType, "image/png");
        PngSize size = readPngSize(image.body);
        ASSERT_TRUE(size.ok) << c.segment;
        EXPECT_EQ(size.width, c.width) << c.segment;
        EXPECT_EQ(size.height, c.height) << c.segment;
    }
    // Playlist and artist covers resolve as well; unknown ones do not.
    JsonDoc feed = parseJson(s_service->api("GET", "/feed", *s_token).body);
    std::string playlistCover = textAt(feed.get(), "result.generatedPlaylists.0.data.ogImage");
    EXPECT_EQ(
        s_service->get("https://" + playlistCover.substr(0, playlistCover.rfind('/')) + "/100x100")
            .status,
        200);
    std::string artistCover = textAt(track.get(), "result.0.artists.0.cover.0.uri");
    EXPECT_EQ(
        s_service->get("https://" + artistCover.substr(0, artistCover.rfind('/')) + "/orig").status,
        200);
    EXPECT_EQ(s_service->get(s_service->base() + "/covers/album/1/100x100").status, 404);
}

} // namespace
