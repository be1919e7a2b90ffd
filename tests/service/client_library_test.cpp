// The client library against the real stand-in service: the two must speak the same protocol,
// from signing in to the audio bytes and the play reports the service keeps.
#include "Mp3Frames.h"
#include "ServiceProcess.h"
#include "cVelmorMusic.h"
#include "oauth.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace velmor::test;

namespace {

// Runs the C client library against a live service and checks both what its callbacks receive and
// what the service then reports. Each test gets a new fixture object with its own Service; SetUp
// points the library at it and signs in, and the token goes into nearly every later call. Results
// arrive through C callbacks whose void pointer leads back to a Tracks, a Feed or a string. The
// collectors copy what they need and free each object they are handed, so the tests look only at
// copies.
struct Tracks {
    // ids and covers grow together, one entry per track, so the same index in both means the same
    // track; errors is filled independently.
    std::vector<std::string> ids;
    std::vector<std::string> covers;
    std::vector<std::string> errors;
};

// Takes ownership of the track. Error and track are tested separately, so a call carrying both
// records both, and a call with neither changes nothing.
int collectTrack(void *data, track_t *track, const char *error) {
    auto *tracks = static_cast<Tracks *>(data);
    if (error)
        tracks->errors.push_back(error);
    if (track) {
        // A null field becomes an empty string, because building a std::string from null is
        // undefined and skipping the entry would put the two lists out of step.
        tracks->ids.push_back(track->id ? track->id : "");
        tracks->covers.push_back(track->coverUri ? track->coverUri : "");
        // Freed only after the copies, since id and coverUri are read through the track.
        c_velmor_music_track_free(track);
    }
    return 0;
}

struct Feed {
    int playlists = 0;
    Tracks tracks;
};

int collectFeed(void *data, playlist_t *playlist, track_t *track, const char *error) {
    auto *feed = static_cast<Feed *>(data);
    if (playlist) {
        ++feed->playlists;
        c_velmor_music_playlist_free(playlist);
    }
    // The condition groups as (track || error), so a call that brought only a playlist returns 0
    // without touching the track lists.
    return track || error ? collectTrack(&feed->tracks, track, error) : 0;
}

// Stores the address in the caller's string and returns 1, or returns 0 without one. An error
// counts as a test failure only when no address came with it.
int firstAddress(void *data, const char *address, const char *error) {
    if (address)
        *static_cast<std::string *>(data) = address;
    else if (error)
        ADD_FAILURE() << error;
    return address ? 1 : 0;
}

// Ignores its data pointer, which is why callers pass nullptr; an error text fails the test but
// lets it run on.
void failOnError(void *, const char *error) {
    if (error)
        ADD_FAILURE() << error;
}

class ClientLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test body, so nothing talks
        // to a service that did not start.
        ASSERT_TRUE(service.running());
        // No handle is passed to these calls, so every SetUp writes all four values again, taken
        // from the service this test has started.
        c_velmor_set_setting(C_VELMOR_API_BASE, service.base().c_str());
        c_velmor_set_setting(C_VELMOR_OAUTH_HOST, service.setting("VELMOR_OAUTH_HOST").c_str());
        c_velmor_set_setting(C_VELMOR_CLIENT_ID, service.setting("VELMOR_CLIENT_ID").c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, service.setting("VELMOR_CA_FILE").c_str());
        token = service.signIn();
        ASSERT_FALSE(token.empty());
    }

    // Seven liked tracks is the number the favourites check in BrowsesTheCatalogue expects.
    Service service{{"--short-clips", "--tracks", "80", "--liked", "7"}};
    std::string token;
};

TEST_F(ClientLibrary, SignInPageAddressAndTokenMatchTheService) {
    char *address = c_velmor_oauth_url();
    ASSERT_NE(address, nullptr);
    HttpReply page = service.get(address);
    // The library returns a C string the caller must release with free, here after the page
    // request has used it.
    free(address);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form"), std::string::npos);
    EXPECT_EQ(c_velmor_music_get_uid(token.c_str()), service.uid());
}

TEST_F(ClientLibrary, BrowsesTheCatalogue) {
    Feed feed;
    EXPECT_EQ(c_velmor_music_get_feed(token.c_str(), "100x100", &feed, collectFeed), 0);
    EXPECT_GT(feed.playlists, 0);
    EXPECT_FALSE(feed.tracks.ids.empty());
    EXPECT_TRUE(feed.tracks.errors.empty());
    // rfind from position 0 is a prefix test. A track without a cover was stored as an empty
    // string and fails here too.
    for (const auto &cover : feed.tracks.covers)
        EXPECT_EQ(cover.rfind("https://", 0), 0u) << cover;

    Tracks liked;
    EXPECT_EQ(
        c_velmor_music_get_favorites(token.c_str(), "100x100", service.uid(), &liked, collectTrack),
        0);
    EXPECT_EQ(liked.ids.size(), 7u);
    EXPECT_TRUE(liked.errors.empty());

    Tracks first, second;
    c_velmor_music_get_onyourwave(token.c_str(), "100x100", &first, collectTrack);
    c_velmor_music_get_onyourwave(token.c_str(), "100x100", &second, collectTrack);
    // Without this, an empty first batch would differ from any filled second one and the next
    // check would prove nothing. That check compares order as well as content.
    ASSERT_FALSE(first.ids.empty());
    EXPECT_NE(first.ids, second.ids);

    Feed refused;
    // A refused token shows up twice: as -1 from the call and as exactly one error through the
    // callback.
    EXPECT_EQ(c_velmor_music_get_feed("not-a-token", "100x100", &refused, collectFeed), -1);
    EXPECT_EQ(refused.playlists, 0);
    EXPECT_EQ(refused.tracks.errors.size(), 1u);
}

TEST_F(ClientLibrary, ResolvesAndFetchesRealAudio) {
    Tracks radio;
    c_velmor_music_get_onyourwave(token.c_str(), "100x100", &radio, collectTrack);
    ASSERT_FALSE(radio.ids.empty());
    std::string address;
    EXPECT_EQ(c_velmor_music_get_download_url(token.c_str(), radio.ids[0].c_str(), &address,
                                              firstAddress),
              0);
    ASSERT_EQ(address.rfind("https://", 0), 0u) << address;
    HttpReply audio = service.get(address);
    EXPECT_EQ(audio.status, 200);
    Mp3Scan scan = scanMp3(audio.body);
    EXPECT_TRUE(scan.startsWithSync);
    EXPECT_GT(scan.seconds(), 0.5);
}

TEST_F(ClientLibrary, EditsTheCollectionAndReportsPlays) {
    const int uid = service.uid();
    Tracks radio;
    c_velmor_music_get_onyourwave(token.c_str(), "100x100", &radio, collectTrack);
    // Two tracks are needed: the first is liked and unliked, the second is reported as played.
    ASSERT_GE(radio.ids.size(), 2u);

    EXPECT_EQ(c_velmor_music_set_like_current(token.c_str(), uid, radio.ids[0].c_str(), nullptr,
                                              failOnError),
              0);
    EXPECT_NE(service.get(service.base() + "/debug/likes").body.find(radio.ids[0]),
              std::string::npos);
    EXPECT_EQ(c_velmor_music_set_unlike_current(token.c_str(), uid, radio.ids[0].c_str(), nullptr,
                                                failOnError),
              0);

    playlist_t *created = c_velmor_music_create_playlist(token.c_str(), uid, "Моя очередь & more",
                                                         nullptr, failOnError);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created->title, nullptr);
    EXPECT_STREQ(created->title, "Моя очередь & more");
    // kind is copied out before the playlist is freed, because adding, listing and removing all
    // need it afterwards.
    const int kind = created->kind;
    c_velmor_music_playlist_free(created);
    std::vector<int> trackIds, albumIds;
    // Builds two parallel arrays of equal length, which the next call describes with a single
    // count; std::stoi throws if an id does not start with a number.
    for (const std::string &id : radio.ids) {
        trackIds.push_back(std::stoi(id));
        albumIds.push_back(0);
    }
    EXPECT_EQ(c_velmor_music_playlist_add_tracks(token.c_str(), uid, kind, trackIds.data(),
                                                 albumIds.data(), static_cast<int>(trackIds.size()),
                                                 nullptr, failOnError),
              0);
    Tracks inPlaylist;
    c_velmor_music_get_playlist_tracks(token.c_str(), "100x100", uid, kind, &inPlaylist,
                                       collectTrack);
    // Comparing sets ignores the order of the playlist and any repeats in the radio batch.
    EXPECT_EQ(std::set<std::string>(inPlaylist.ids.begin(), inPlaylist.ids.end()),
              std::set<std::string>(radio.ids.begin(), radio.ids.end()));
    EXPECT_EQ(c_velmor_music_remove_playlist(token.c_str(), uid, kind, nullptr, failOnError), 0);

    char *playId = c_velmor_music_post_current(token.c_str(), nullptr, radio.ids[1].c_str(), 25, 10,
                                               uid, nullptr, failOnError);
    // The search below would read through a null pointer, so the test stops here if no play id
    // came back.
    ASSERT_NE(playId, nullptr);
    std::string reports = service.get(service.base() + "/debug/reports").body;
    EXPECT_NE(reports.find(playId), std::string::npos) << reports;
    free(playId);
}

} // namespace
