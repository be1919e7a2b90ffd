// Item: what records become, cache file names, the archived form, and the four fetches against
// the fixture server over https.
#include "DownloadChain.h"
#include "FixtureServer.h"
#include "MediaGenerator.h"
#include "WaitFor.h"
#include "cVelmorMusic.h"
#include "model/CoverStore.h"
#include "model/Item.h"
#include "model/ItemFileName.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/OperationQueue.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <dirent.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace velmor;
using namespace velmor::test;

namespace {

// One profile for the whole run: its caches start empty.
QTemporaryDir &profileDir() {
    // Made at the first call and removed with its contents when the program ends. Files that one
    // test caches are still there for the next, so tests that count requests use ids of their own:
    // a cached file would answer without a request.
    static QTemporaryDir dir;
    return dir;
}

// Builds library records from JSON text. The parsed tree is deleted before the record is returned,
// so the record must not point into it. The caller owns the record and gives it back to the
// matching free function.
struct Records {
    static track_t *track(const std::string &json) {
        cJSON *parsed = cJSON_Parse(json.c_str());
        track_t *track = c_velmor_music_track_new_from_json(parsed);
        cJSON_Delete(parsed);
        return track;
    }
    static album_t *album(const std::string &json) {
        cJSON *parsed = cJSON_Parse(json.c_str());
        album_t *album = c_velmor_music_album_new_from_json(parsed);
        cJSON_Delete(parsed);
        return album;
    }
    static playlist_t *playlist(const std::string &json) {
        cJSON *parsed = cJSON_Parse(json.c_str());
        playlist_t *playlist = c_velmor_music_playlist_new_from_json(parsed);
        cJSON_Delete(parsed);
        return playlist;
    }
};

// The record is freed before the item is returned, so a test that reads the item's fields also
// shows that the item kept copies of them.
std::shared_ptr<Item> itemFromTrack(const std::string &json,
                                    const QString &token = QStringLiteral("tok")) {
    track_t *track = Records::track(json);
    auto item = Item::withTrack(track, token);
    c_velmor_music_track_free(track);
    return item;
}

class ItemTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(profileDir().isValid());
        Profile::setDirectory(profileDir().path());
    }
    // Each test gets a server of its own, so its request count starts at zero. The port may differ
    // each time, which is why the base address has to be set again here.
    void SetUp() override {
        server = std::make_unique<FixtureServer>();
        c_velmor_set_setting(C_VELMOR_API_BASE, server->baseUrl().c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
    }
    // The form in which covers stand in service records: no scheme, and two percent signs where
    // the size goes. For example, cover("big") ends in /covers/big/%%, and the full-size fetch
    // arrives as /covers/big/orig.
    std::string cover(const std::string &name) const {
        return "127.0.0.1:" + std::to_string(server->port()) + "/covers/" + name + "/%%";
    }
    std::unique_ptr<FixtureServer> server;
};

// The type must match exactly, including its case. "podcast-episode" with a hyphen is an episode,
// while "podcast_episode" and "Album" are not recognized and become tracks, as does a record
// without a type.
TEST_F(ItemTest, KindsFollowTheRecordType) {
    struct Case {
        std::string json;
        int itemType;
    };
    const std::vector<Case> tracks = {
        {R"({"id":"1"})", Item::Track},
        {R"({"id":"1","type":"track"})", Item::Track},
        {R"({"id":"1","type":"music"})", Item::Track},
        {R"({"id":"1","type":"podcast"})", Item::Podcast},
        {R"({"id":"1","type":"podcast-episode"})", Item::PodcastEpisode},
        {R"({"id":"1","type":"podcast_episode"})", Item::Track},
        {R"({"id":"1","type":"album"})", Item::Album},
        {R"({"id":"1","type":"Album"})", Item::Track},
    };
    for (const auto &c : tracks)
        EXPECT_EQ(itemFromTrack(c.json)->itemType(), c.itemType) << c.json;

    for (auto [json, type] : {std::pair{R"({"id":77,"title":"A"})", int(Item::Album)},
                              std::pair{R"({"id":77,"title":"P"})", int(Item::Podcast)}}) {
        album_t *album = Records::album(json);
        if (type == Item::Podcast) {
            // The JSON has no type, so the podcast case sets it by hand. The new string comes from
            // strdup because the record's strings are heap memory that is released with free; a
            // literal here would not do.
            free(album->type);
            album->type = strdup("podcast");
        }
        auto item = Item::withAlbum(album, QStringLiteral("tok"));
        c_velmor_music_album_free(album);
        EXPECT_EQ(item->itemType(), type);
        EXPECT_EQ(item->itemId(), QStringLiteral("77"));
    }
}

// realId wins over id, so the record with 5 and 9 gives "9", and a numeric id becomes text.
// Artists are joined with a comma, and one without a name between two others is left out. Of
// several albums the first gives the title and id; without albums they are empty and 0.
TEST_F(ItemTest, TrackFieldsComeFromTheRecord) {
    struct Case {
        std::string json;
        QString itemId, subtitle, albumTitle;
        int albumId;
    };
    const std::vector<Case> cases = {
        {R"({"id":"5","realId":"9"})", QStringLiteral("9"), QStringLiteral(""), QStringLiteral(""),
         0},
        {R"({"id":"5"})", QStringLiteral("5"), QStringLiteral(""), QStringLiteral(""), 0},
        {R"({"id":6,"artists":[{"name":"A"},{"name":"B"},{"name":"C"}]})", QStringLiteral("6"),
         QStringLiteral("A, B, C"), QStringLiteral(""), 0},
        {R"({"id":"7","artists":[]})", QStringLiteral("7"), QStringLiteral(""), QStringLiteral(""),
         0},
        {R"({"id":"8","artists":[{"name":"A"},{"id":3},{"name":"Б"}]})", QStringLiteral("8"),
         QStringLiteral("A, Б"), QStringLiteral(""), 0},
        {R"({"id":"9","artists":[{"name":"A"},{"id":3}]})", QStringLiteral("9"),
         QStringLiteral("A, "), QStringLiteral(""), 0},
        {R"({"id":"10","albums":[{"id":11,"title":"First"},{"id":12,"title":"Second"}]})",
         QStringLiteral("10"), QStringLiteral(""), QStringLiteral("First"), 11},
        {R"({"id":"13","albums":[{"id":14}]})", QStringLiteral("13"), QStringLiteral(""),
         QStringLiteral(""), 14},
    };
    for (const auto &c : cases) {
        auto item = itemFromTrack(c.json);
        EXPECT_EQ(item->itemId(), c.itemId) << c.json;
        EXPECT_EQ(item->subtitle(), c.subtitle) << c.json;
        EXPECT_EQ(item->albumTitle(), c.albumTitle) << c.json;
        EXPECT_EQ(item->albumId(), c.albumId) << c.json;
        EXPECT_EQ(item->token(), QStringLiteral("tok"));
        EXPECT_FALSE(item->coverUri().has_value());
    }
    // An item made from nothing has the id "undefined" and an empty subtitle, but no title at all:
    // a missing title and an empty one are different values.
    auto plain = Item::create();
    EXPECT_EQ(plain->itemId(), QStringLiteral("undefined"));
    EXPECT_EQ(plain->subtitle(), QStringLiteral(""));
    EXPECT_FALSE(plain->title().has_value());
}

// Two such tracks must not share an id, or they would share a cache file. The null character
// inside marks the made-up id as different from real ones, and the path built from it must still
// lie directly in the tracks folder.
TEST_F(ItemTest, ATrackWithoutAnyIdGetsAnIdNoRealIdCanHave) {
    auto a = itemFromTrack(R"({"title":"no id"})");
    auto b = itemFromTrack(R"({"title":"no id either"})");
    ASSERT_TRUE(a->itemId() && b->itemId());
    EXPECT_NE(*a->itemId(), *b->itemId());
    EXPECT_TRUE(a->itemId()->contains(QChar(0)));
    EXPECT_TRUE(QFileInfo(*a->trackPath()).dir() == QDir(*a->tracksCache()));
}

// The two numbers are joined with an underscore, so uid 1234 and kind 3 give "1234_3". The
// description takes the place that the artists have for a track.
TEST_F(ItemTest, PlaylistIdIsUidAndKind) {
    playlist_t *playlist =
        Records::playlist(R"({"uid":1234,"kind":3,"title":"Mix","description":"for you"})");
    auto item = Item::withPlaylist(playlist, QStringLiteral("tok"));
    c_velmor_music_playlist_free(playlist);
    EXPECT_EQ(item->itemType(), Item::Playlist);
    EXPECT_EQ(item->itemId(), QStringLiteral("1234_3"));
    EXPECT_EQ(item->subtitle(), QStringLiteral("for you"));
    EXPECT_FALSE(item->thumbnailPath()) << "no cover address, no thumbnail";
}

// An id of harmless characters is its own file name; others become "~" and the hex of their UTF-8
// bytes, so "../x" with the bytes 2e 2e 2f 78 gives "~2e2e2f78". An id that itself starts with "~"
// is encoded too, since "~2e" would otherwise read back as ".". The empty id gives a bare "~".
// Each name must lead back to its id.
TEST(ItemFileName, HostileIdsStayInsideTheirFolder) {
    struct Case {
        QString id, name;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("1234_3"), QStringLiteral("1234_3")},
        {QStringLiteral("12345:678"), QStringLiteral("12345:678")},
        {QStringLiteral("a.b-c"), QStringLiteral("a.b-c")},
        {QStringLiteral("../x"), QStringLiteral("~2e2e2f78")},
        {QStringLiteral("a/b"), QStringLiteral("~612f62")},
        {QStringLiteral(".."), QStringLiteral("~2e2e")},
        {QStringLiteral("."), QStringLiteral("~2e")},
        {QStringLiteral(""), QStringLiteral("~")},
        {QStringLiteral("~2e"), QStringLiteral("~7e3265")},
        {QStringLiteral("трек"), QStringLiteral("~d182d180d0b5d0ba")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fileNameForItemId(c.id), c.name) << c.id.toStdString();
        EXPECT_EQ(itemIdFromFileName(c.name), c.id) << c.id.toStdString();
        EXPECT_FALSE(fileNameForItemId(c.id).contains(QLatin1Char('/')));
    }
}

// Takes an item through encoding, bytes and decoding, and compares the values one by one. Each
// value differs from that of an empty item, so one that was dropped on the way would be noticed.
TEST_F(ItemTest, TheArchivedFormCarriesTheSixteenValues) {
    QImage thumb(4, 3, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    auto original =
        Item::restore(QStringLiteral("tok"), QStringLiteral("42"), 4, QStringLiteral("Заголовок"),
                      QStringLiteral("Artist"), QStringLiteral("Album"), 7, 1234, 3,
                      Url::fromString(QStringLiteral("https://h.example/c/100x100")),
                      Url::fromFilePath(QStringLiteral("/tmp/x.mp3")), true, true, thumb,
                      Url::fromFilePath(QStringLiteral("/tmp/x.png")), true);
    KeyedArchive archive;
    original->encodeWithCoder(archive);
    // Going through bytes, and not just handing the archive over, also tests the written format.
    auto restored = KeyedArchive::fromBytes(archive.toBytes());
    ASSERT_TRUE(restored);
    auto copy = Item::initWithCoder(*restored);
    EXPECT_EQ(copy->token(), original->token());
    EXPECT_EQ(copy->itemId(), original->itemId());
    EXPECT_EQ(copy->itemType(), 4);
    EXPECT_EQ(copy->title(), original->title());
    EXPECT_EQ(copy->subtitle(), original->subtitle());
    EXPECT_EQ(copy->albumTitle(), original->albumTitle());
    EXPECT_EQ(copy->albumId(), 7);
    EXPECT_EQ(copy->uid(), 1234);
    EXPECT_EQ(copy->kind(), 3);
    EXPECT_EQ(copy->coverUri(), original->coverUri());
    EXPECT_EQ(copy->downloadURL(), original->downloadURL());
    EXPECT_TRUE(copy->hasDownloadURL());
    EXPECT_TRUE(copy->hasFile());
    ASSERT_TRUE(copy->coverImage());
    // Images in different pixel formats do not compare equal, so the restored one is first brought
    // to the format of the original.
    EXPECT_EQ(copy->coverImage()->convertToFormat(QImage::Format_RGB32), thumb);
    EXPECT_EQ(copy->artImageURL(), original->artImageURL());
    EXPECT_TRUE(copy->hasAtrImage());
    // Nothing else travels: no cache folders, no art image.
    EXPECT_FALSE(copy->tracksCache());
    EXPECT_FALSE(copy->artImage());

    // A restored item has no queues: its fetches do nothing and never call back.
    bool called = false;
    copy->prepareDownloadURL([&](const std::shared_ptr<Item> &) { called = true; });
    copy->downloadFile([&](const std::shared_ptr<Item> &) { called = true; });
    settle(100);
    EXPECT_FALSE(called);
}

// The completion runs inside the call when the file is already there, which is why the counters
// are read right after it without waiting. Code that calls these methods must be ready for its
// completion to run before they return.
TEST_F(ItemTest, ACachedAudioFileCompletesAtOnceWithoutARequest) {
    auto item = itemFromTrack(R"({"id":"cached-1"})");
    // The presence of this short file is enough for the item to take it as cached; it need not be
    // playable audio.
    ASSERT_TRUE(Files::writeAtomically(*item->trackPath(), "ID3 cached"));
    int calls = 0;
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(item->hasFile());
    EXPECT_TRUE(item->hasDownloadURL());
    EXPECT_EQ(item->downloadURL(), Url::fromFilePath(*item->trackPath()));
    item->downloadFile([&](const std::shared_ptr<Item> &) { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server->requestCount(), 0u);
}

// A start and a prefetch of the same item ask for its address one after the other: the second
// joins the resolution under way, and each is called once it is there, with one request.
TEST_F(ItemTest, ACallDuringAResolutionJoinsItAndEveryCompletionIsCalled) {
    // The delay keeps the first resolution open long enough for the calls below to fall into it.
    serveDownloadChain(*server, "500", "audio", {.infoDelayMs = 300});
    auto item = itemFromTrack(R"({"id":"500"})");
    int first = 0, second = 0, third = 0;
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { ++first; });
    // Once the request has reached the server, the resolution is surely under way and the next
    // call has something to join.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { ++second; });
    // An empty completion is allowed, and must neither break the others nor cost a request.
    item->prepareDownloadURL({});
    ASSERT_TRUE(waitFor([&] { return first == 1 && second == 1; }));
    // The extra wait would reveal a completion that is called twice.
    settle(200);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(server->requestCount(), 2u); // the download information and its document, once
    EXPECT_TRUE(item->hasDownloadURL());
    EXPECT_FALSE(item->hasFile());
    EXPECT_EQ(item->downloadURL()->toString().toStdString(),
              "https://127.0.0.1:" + std::to_string(server->port()) + "/get-mp3/s1gn/0001/500.mp3");

    // Once it is over, the next call is a resolution of its own, which calls only its own.
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { ++third; });
    ASSERT_TRUE(waitFor([&] { return third == 1; }));
    settle(100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // The later resolution makes its own two requests, 2 + 2 = 4: an address that is already known
    // is not used again here.
    EXPECT_EQ(server->requestCount(), 4u);
}

// Follows the whole chain: two requests find the address, the third brings the audio, and then the
// item points at its file in the cache.
TEST_F(ItemTest, DownloadingAFileResolvesThenTransfersIntoTheCache) {
    const std::string audio = makeMp3({.seconds = 1.0});
    serveDownloadChain(*server, "600", audio);
    auto item = itemFromTrack(R"({"id":"600"})");
    bool done = false;
    item->downloadFile([&](const std::shared_ptr<Item> &i) {
        done = true;
        EXPECT_TRUE(i->hasFile());
    });
    // With nothing cached the completion must come later, not from within the call.
    EXPECT_FALSE(done);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(item->downloadURL(), Url::fromFilePath(*item->trackPath()));
    QFile file(*item->trackPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The cached file must hold exactly the bytes that were served.
    EXPECT_EQ(file.readAll().toStdString(), audio);
    auto paths = server->requests();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[2].path(), "/get-mp3/s1gn/0001/600.mp3");
}

TEST_F(ItemTest, ACutShortAudioTransferLeavesTheItemOnTheRemoteAddress) {
    const std::string audio = makeMp3({.seconds = 1.0});
    // The reply breaks off after half of the audio.
    serveDownloadChain(*server, "601", audio, {.truncateAt = static_cast<long>(audio.size() / 2)});
    auto item = itemFromTrack(R"({"id":"601"})");
    bool done = false;
    item->downloadFile([&](const std::shared_ptr<Item> &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The completion is called for a failed transfer too, so callers have to ask hasFile() whether
    // the file is there. The item keeps the remote address and can still be played from it.
    EXPECT_FALSE(item->hasFile());
    EXPECT_TRUE(item->hasDownloadURL());
    ASSERT_TRUE(item->downloadURL());
    EXPECT_FALSE(item->downloadURL()->isFileUrl());
    EXPECT_FALSE(QFile::exists(*item->trackPath()));
    // Hidden files are listed as well, so that a partial temporary file left in the folder would
    // be found under either kind of name.
    EXPECT_TRUE(QDir(*item->tracksCache())
                    .entryList({QStringLiteral("*601*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// A transfer that ends with no bytes completes, but must leave no file: an empty one would later
// be taken for the cached track.
TEST_F(ItemTest, AnEmptyAudioReplyIsNoCachedFile) {
    serveDownloadChain(*server, "603", "");
    auto item = itemFromTrack(R"({"id":"603"})");
    bool done = false;
    item->downloadFile([&](const std::shared_ptr<Item> &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(item->hasFile());
    EXPECT_FALSE(QFile::exists(*item->trackPath()));
}

// Regression: a resolution that finished after the file had landed pointed the item back at the
// remote address, which expires.
TEST_F(ItemTest, ALateResolutionKeepsTheCachedFile) {
    // The delay leaves time to put the file in place before the address arrives.
    serveDownloadChain(*server, "604", "audio", {.infoDelayMs = 300});
    auto item = itemFromTrack(R"({"id":"604"})");
    int resolved = 0;
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { ++resolved; });
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    // Meanwhile the file lands, as another item's transfer would bring it.
    ASSERT_TRUE(Files::writeAtomically(*item->trackPath(), "ID3 landed"));
    // This call finds the file and completes at once, so hasFile() can be checked without waiting
    // while the resolution is still open.
    item->downloadFile({});
    ASSERT_TRUE(item->hasFile());
    // The late resolution still calls its completion, though its address must no longer replace
    // that of the file.
    ASSERT_TRUE(waitFor([&] { return resolved == 1; }));
    EXPECT_EQ(item->downloadURL(), Url::fromFilePath(*item->trackPath()));
}

// Here a failure is told by silence: unlike a broken transfer, an address that cannot be found
// does not call the completion. A caller that waits for it needs a limit of its own.
TEST_F(ItemTest, AnUnresolvableAddressNeverCompletes) {
    server->route("/tracks/602/download-info",
                  jsonReply(R"({"error":{"name":"not-found","message":"no track"}})"));
    auto item = itemFromTrack(R"({"id":"602"})");
    bool done = false;
    item->prepareDownloadURL([&](const std::shared_ptr<Item> &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    // That nothing happens can only be checked by giving it time: first the request has to arrive,
    // then there are 200 ms for a wrong completion to show itself.
    settle(200);
    EXPECT_FALSE(done);
    EXPECT_FALSE(item->hasDownloadURL());
}

// Thumbnails belong to cover addresses, not items: the tracks of one album share one file and
// one transfer, and a record's item fetches nothing until a row asks.
TEST_F(ItemTest, ThumbnailsComeWhenAskedForOncePerCoverAddress) {
    const std::string png = makePng(100, 100, 0x3366cc, "AB");
    server->route("/covers/t1/100x100", [png](const RecordedRequest &) {
        CannedReply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = png;
        return reply;
    });
    // Covers in records arrive as full addresses once the library rewrote them.
    const std::string cover = R"("coverUri":"https://127.0.0.1:)" + std::to_string(server->port()) +
                              R"(/covers/t1/100x100")";
    auto item = itemFromTrack(R"({"id":"thumb-1",)" + cover + "}");
    settle(100);
    EXPECT_EQ(server->requestCount(), 0u) << "made, not shown: nothing fetched";
    item->downloadSmallImage();
    ASSERT_TRUE(waitFor([&] { return item->coverImage().has_value(); }));
    EXPECT_EQ(item->coverImage()->size(), QSize(100, 100));
    EXPECT_TRUE(QFile::exists(*item->thumbnailPath()));
    EXPECT_EQ(server->requestCount(), 1u);

    // Another track of the same album: the decoded image is there already, and the same file.
    auto sibling = itemFromTrack(R"({"id":"thumb-2",)" + cover + "}");
    EXPECT_TRUE(sibling->coverImage().has_value());
    EXPECT_EQ(sibling->thumbnailPath(), item->thumbnailPath());

    // Out of memory, the file serves it: no second transfer.
    CoverStore::memoryCache().clear();
    EXPECT_FALSE(sibling->coverImage().has_value());
    sibling->downloadSmallImage();
    ASSERT_TRUE(waitFor([&] { return sibling->coverImage().has_value(); }));
    EXPECT_EQ(server->requestCount(), 1u);
}

// Covers two failures: an error status with a page as its body, and a reply whose body does not
// decode as an image. Neither may leave a file, since the file would be shown in place of the
// cover from then on.
TEST_F(ItemTest, AnErrorPageNeverBecomesACachedImage) {
    server->route("/covers/missing/100x100", jsonReply("<html>not found</html>", 404));
    server->route("/covers/garbage/100x100", jsonReply("this is not an image"));
    for (const char *name : {"missing", "garbage"}) {
        auto item = itemFromTrack(
            std::string(R"({"id":"thumb-)") + name + R"(","coverUri":"https://127.0.0.1:)" +
            std::to_string(server->port()) + "/covers/" + name + "/100x100\"}");
        item->downloadSmallImage();
        ASSERT_TRUE(waitFor([&] { return server->requestCount() >= 1; }));
        settle(200);
        EXPECT_FALSE(item->coverImage().has_value()) << name;
        EXPECT_FALSE(QFile::exists(*item->thumbnailPath())) << name;
        // The requests are cleared for the second name. Otherwise its wait for at least one
        // request would be met by the request of the first, and the checks could run too early.
        server->clearRequests();
    }
}

// The item starts with no more than an id, so the track's record is fetched first to learn the
// cover address, and then the picture itself.
TEST_F(ItemTest, FullSizeCoversAreAskedForAtOrigAndCached) {
    const std::string png = makePng(300, 300, 0xcc3366, "Z");
    server->route("/tracks/700",
                  jsonReply(R"({"result":[{"id":"700","coverUri":")" + cover("big") + R"("}]})"));
    server->route("/covers/big/orig", [png](const RecordedRequest &) {
        CannedReply reply;
        reply.body = png;
        return reply;
    });
    auto item = itemFromTrack(R"({"id":"700"})");
    int calls = 0;
    item->prepareImage([&](const std::shared_ptr<Item> &) { ++calls; });
    // With nothing in the cache the completion comes later, after both fetches.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(item->hasAtrImage());
    ASSERT_TRUE(item->artImage());
    EXPECT_EQ(item->artImage()->size(), QSize(300, 300));
    EXPECT_EQ(item->artImageURL(), Url::fromFilePath(*item->imagePath()));

    // The next item with that id finds it in the cache: at once, and not counted as fetched.
    auto again = itemFromTrack(R"({"id":"700"})");
    int againCalls = 0;
    again->prepareImage([&](const std::shared_ptr<Item> &) { ++againCalls; });
    EXPECT_EQ(againCalls, 1);
    EXPECT_TRUE(again->artImage());
    EXPECT_FALSE(again->hasAtrImage());
}

// The record arrives but names no cover, so the chain ends after one request and the completion is
// not called.
TEST_F(ItemTest, ATrackWithoutACoverGivesNoFullSizeCover) {
    server->route("/tracks/701", jsonReply(R"({"result":[{"id":"701"}]})"));
    auto item = itemFromTrack(R"({"id":"701"})");
    bool called = false;
    item->prepareImage([&](const std::shared_ptr<Item> &) { called = true; });
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    settle(200);
    EXPECT_FALSE(called);
    EXPECT_FALSE(item->hasAtrImage());
}

// Linux lists each thread of the process as an entry in this folder. The entries "." and ".." are
// not counted, and the result is 0 if the folder cannot be opened.
int threadCount() {
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// A loopback port that takes connections and never says a word: every transfer to it hangs in
// its TLS handshake until the port closes.
class SilentPort {
  public:
    SilentPort() {
        // Non-blocking, so that accept() below can take what is waiting and return instead of
        // stopping the test when there is no more.
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The port is left at 0, which lets the system pick a free one; getsockname then tells
        // which it was. If one of the steps fails, m_port stays 0, and the test checks for that.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(m_fd, SOMAXCONN) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(); }
    // A copy would close the same descriptors a second time, perhaps after the system had given
    // their numbers to something else.
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    int port() const { return m_port; }
    // Takes the connections waiting; returns how many it holds in all.
    size_t accept() {
        // Runs until there is no connection left to take. The descriptors are kept open on
        // purpose: closing one would end its transfer and free the worker that the test wants
        // held.
        for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0;)
            m_held.push_back(fd);
        return m_held.size();
    }
    // Hangs up on every transfer and refuses the next ones.
    void close() {
        // The leading colons call the system's close and not this method. Calling the method again
        // is harmless, as the list is empty and m_fd is -1 by then; the destructor relies on this
        // after the test has closed the port itself.
        for (int fd : m_held)
            ::close(fd);
        m_held.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_held;
};

// Items share the workers of a lane: ten thousand of them asking for their addresses at once
// make no more transfers, and no more threads, than the lane's bound.
TEST_F(ItemTest, TenThousandItemsCostNoThreadsOfTheirOwn) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    // Replaces the address set by SetUp, so the items talk to the silent port and not to the
    // fixture server.
    c_velmor_set_setting(C_VELMOR_API_BASE,
                         ("https://127.0.0.1:" + std::to_string(silent.port())).c_str());
    c_velmor_set_limits(60, 60, 0);
    const size_t lane = static_cast<size_t>(OperationQueue::maxThreadsOfLane(Lane::Default));
    // Counted before the items are made, so threads that already run are not charged to them.
    // Workers of the lane left from earlier tests may be among these, which is why the check below
    // is an upper bound and not an exact number.
    const int before = threadCount();
    std::vector<std::shared_ptr<Item>> items;
    // The ids run from 900000 to 909999, apart from those of the other tests, so no cached file
    // answers in place of a transfer.
    for (int i = 0; i < 10000; ++i) {
        items.push_back(
            itemFromTrack(R"({"id":")" + std::to_string(900000 + i) + R"(","title":"t"})"));
        items.back()->prepareDownloadURL({});
    }
    // The lane's workers are all held by transfers that hang; the rest wait their turn.
    waitFor([&] { return silent.accept() >= lane; });
    // Gives further connections time to come in, so that one more than the lane allows would be
    // seen by the exact check that follows.
    settle(300);
    EXPECT_EQ(silent.accept(), lane) << "transfers at once";
    EXPECT_LE(threadCount(), before + static_cast<int>(lane));

    silent.close(); // the waiting fetches now fail at once
    // Drops the test's own references; the queued work may still be running, so the next line
    // waits for the lanes to empty before the settings change again.
    items.clear();
    EXPECT_TRUE(OperationQueue::waitForAllLanes(60000));
    // Sets the first limit down to 15, so that tests which come after do not run with the 60
    // chosen for this one.
    c_velmor_set_limits(15, 60, 0);
}

} // namespace
