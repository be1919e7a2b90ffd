// Collection edits and play reports: each edit shows in the API and on the read-back paths, and
// survives a restart on the same data folder, together with the token that made it.
#include "ServiceProcess.h"
#include <gtest/gtest.h>

#include <filesystem>

using velmor::test::at;
using velmor::test::escapeForm;
using velmor::test::HttpReply;
using velmor::test::JsonDoc;
using velmor::test::numberAt;
using velmor::test::parseJson;
using velmor::test::Service;
using velmor::test::textAt;

namespace {

// Drives a service process over HTTP: edits go in through the API, and their effect is read back
// through the API and through the /debug/ paths for likes, playlists and reports. Each test starts
// its own Service with these arguments and signs in first, because the API calls carry the token
// and the likes and playlist paths contain the user's id. The seeded amounts are part of the
// expectations: the counts checked below start from three likes and two playlists. One test runs
// two services in turn on a single data folder.
const std::vector<std::string> kArgs = {"--short-clips", "--tracks", "60", "--liked", "3",
                                        "--playlists",   "2"};

// Keeps the order of the reply, since callers expect the newest like at the front.
// cJSON_ArrayForEach runs zero times over a null array, which then gives an empty list.
std::vector<std::string> likedIds(const Service &service, const std::string &token) {
    JsonDoc likes = parseJson(
        service.api("GET", "users/" + std::to_string(service.uid()) + "/likes/tracks", token).body);
    std::vector<std::string> ids;
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, at(likes.get(), "result.library.tracks")) {
        ids.push_back(textAt(entry, "id"));
    }
    return ids;
}

// Passes no token, unlike the API calls. The returned document owns the tree that at() points
// into, so a caller must hold it, or finish within the same expression, while it uses such a
// pointer.
JsonDoc debug(const Service &service, const std::string &what) {
    return parseJson(service.get(service.base() + "/debug/" + what).body);
}

bool contains(const std::vector<std::string> &list, const std::string &item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Counts up from 10001 with no upper bound, and ends because the list is finite. With likes 10001
// and 10003 it returns 10002; with three likes it can go no further than 10004, well inside the 60
// seeded tracks.
std::string pickUnliked(const std::vector<std::string> &liked) {
    for (int id = 10001;; ++id)
        if (!contains(liked, std::to_string(id)))
            return std::to_string(id);
}

// The insertion document as the client builds and escapes it.
std::string insertBody(const std::vector<std::pair<int, int>> &tracks) {
    // Each pair is a track id and its album id. Position 0 puts the tracks at the head of the
    // playlist in the order given, so {10010, 1}, {10020, 2} on an empty playlist makes 10010 the
    // first track.
    std::string document = "{\"diff\":{\"op\":\"insert\",\"at\":0,\"tracks\":[";
    for (size_t i = 0; i < tracks.size(); ++i)
        document += (i ? ", " : "") + std::string("{\"id\":\"") + std::to_string(tracks[i].first) +
                    "\", \"albumId\": \"" + std::to_string(tracks[i].second) + "\"}";
    document += "]}}";
    // Only the JSON is form-escaped. The quote marks and backslash around it go out as they stand,
    // and %20 decodes to a space after the closing quotes, so the service has to strip this
    // wrapping before it can parse the document.
    return "diff='\\''" + escapeForm(document) + "'\\''%20&revision=0";
}

// Makes one edit of each kind against a first service, stops it, then checks on a second one that
// the results, and not the seeded state, come back. The strings declared ahead of the inner block
// carry the token and the ids from one to the other.
TEST(State, EditsAndReportsShowAndSurviveARestart) {
    std::string dataDir;
    std::string token, liked, unliked, createdKind;
    {
        Service service(kArgs);
        // The folder has to outlast this service, so the test takes it over here and removes it
        // itself in its last statement.
        dataDir = service.releaseDataDir();
        token = service.signIn();
        ASSERT_FALSE(token.empty());
        const std::string users = "users/" + std::to_string(service.uid());

        std::vector<std::string> before = likedIds(service, token);
        // Stops the test here if the seed differs, because before[1] is read next and the later
        // size check counts on three.
        ASSERT_EQ(before.size(), 3u);
        liked = pickUnliked(before);
        // The middle like is removed, so the check does not merely cover an end of the list. One
        // added and one removed leaves three again.
        unliked = before[1];
        std::string body = "track-ids=" + liked;
        HttpReply like = service.api("POST", users + "/likes/tracks/add-multiple", token, &body);
        EXPECT_EQ(like.status, 200) << like.body;
        EXPECT_GT(numberAt(parseJson(like.body).get(), "result.revision"), 0);
        body = "track-ids=" + unliked;
        EXPECT_EQ(service.api("POST", users + "/likes/tracks/remove", token, &body).status, 200);
        std::vector<std::string> after = likedIds(service, token);
        EXPECT_EQ(after.front(), liked) << "the newest like comes first";
        EXPECT_FALSE(contains(after, unliked));
        EXPECT_EQ(after.size(), 3u);

        // The title has non-ASCII letters and an ampersand. Unescaped, the ampersand would end the
        // title field, and the service would see only the part before it.
        body = "title=" + escapeForm("Новый & свежий") + "&visibility=public";
        HttpReply created = service.api("POST", users + "/playlists/create", token, &body);
        JsonDoc playlist = parseJson(created.body);
        EXPECT_EQ(textAt(playlist.get(), "result.title"), "Новый & свежий");
        EXPECT_FALSE(textAt(playlist.get(), "result.ogImage").empty());
        // JSON numbers arrive as double. Without the cast to long, std::to_string would append six
        // decimals, and the kind would not fit into a path.
        createdKind = std::to_string(static_cast<long>(numberAt(playlist.get(), "result.kind")));
        body = insertBody({{10010, 1}, {10020, 2}});
        HttpReply changed = service.api(
            "POST", users + "/playlists/" + createdKind + "/change-relative", token, &body);
        EXPECT_EQ(changed.status, 200) << changed.body;
        JsonDoc afterInsert = parseJson(changed.body);
        EXPECT_EQ(textAt(afterInsert.get(), "result.tracks.0.track.id"), "10010");
        EXPECT_EQ(textAt(afterInsert.get(), "result.tracks.1.track.id"), "10020");

        // The first of the seeded playlists goes away; the client deletes without a body.
        JsonDoc list = parseJson(service.api("GET", users + "/playlists/list", token).body);
        // Read after the creation, so the list holds three playlists at this point. Deleting one
        // leaves the two that are counted after the restart, and the created one must be among
        // them.
        const std::string doomed =
            std::to_string(static_cast<long>(numberAt(list.get(), "result.0.kind")));
        HttpReply removed = service.api("POST", users + "/playlists/" + doomed + "/delete", token);
        EXPECT_EQ(removed.status, 200) << removed.body;
        EXPECT_EQ(service.api("GET", users + "/playlists/" + doomed, token).status, 404);

        // The times are percent-encoded by hand: %3A must come back as a colon in the stored field
        // below. The played time of 10 seconds exceeds the track length of 2, and the report is
        // still expected to be accepted.
        body = "from=cVelmorMusic&uid=" + std::to_string(service.uid()) +
               "&track-id=10010&play-id=11111111-2222-4333-8444-555555555555&track-length-seconds=2"
               "&total-played-seconds=10&client-now=2024-03-05T07%3A08%3A09.000Z&timestamp=2024-03-"
               "05T07%3A08%3A09.000Z";
        HttpReply report = service.api("POST", "play-audio", token, &body);
        EXPECT_EQ(report.status, 200) << report.body;
        JsonDoc reports = debug(service, "reports");
        // Exactly one report must be there, as the next checks read the entry at index 0.
        ASSERT_EQ(cJSON_GetArraySize(at(reports.get(), "result")), 1);
        EXPECT_EQ(textAt(reports.get(), "result.0.fields.track-id"), "10010");
        EXPECT_EQ(textAt(reports.get(), "result.0.fields.client-now"), "2024-03-05T07:08:09.000Z");
        service.stop();
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A
        // service ended by a signal fails here even if all its replies were right.
        EXPECT_TRUE(WIFEXITED(service.exitStatus()) && WEXITSTATUS(service.exitStatus()) == 0);
    }

    // Gets the same seeding arguments again on a folder already in use. If they were applied
    // afresh, the removed like would be back and the created playlist gone.
    Service restarted(kArgs, dataDir);
    const std::string users = "users/" + std::to_string(restarted.uid());
    EXPECT_EQ(restarted.setting("VELMOR_CLIENT_SECRET").empty(), false);
    // The token issued before the restart still opens the API.
    std::vector<std::string> likes = likedIds(restarted, token);
    EXPECT_EQ(likes.front(), liked);
    EXPECT_FALSE(contains(likes, unliked));
    JsonDoc playlist =
        parseJson(restarted.api("GET", users + "/playlists/" + createdKind, token).body);
    EXPECT_EQ(textAt(playlist.get(), "result.title"), "Новый & свежий");
    EXPECT_EQ(cJSON_GetArraySize(at(playlist.get(), "result.tracks")), 2);
    // The temporary document lives until the end of the full expression, so the array is still
    // valid while it is counted.
    EXPECT_EQ(cJSON_GetArraySize(at(debug(restarted, "reports").get(), "result")), 1);
    EXPECT_EQ(cJSON_GetArraySize(at(debug(restarted, "playlists").get(), "result.playlists")), 2);
    EXPECT_EQ(cJSON_GetArraySize(at(debug(restarted, "likes").get(), "result.tracks")), 3);
    // The process must be gone before its folder is removed, or it could still write there.
    restarted.stop();
    std::filesystem::remove_all(dataDir);
}

// The steps of a diff used to be applied one by one, each a change of its own with a revision
// and a write of its own, and other edits could come between them.
TEST(State, ADiffOfSeveralStepsIsOneChange) {
    Service service(kArgs);
    const std::string token = service.signIn();
    const std::string users = "users/" + std::to_string(service.uid());
    std::string body = "title=steps&visibility=public";
    JsonDoc created =
        parseJson(service.api("POST", users + "/playlists/create", token, &body).body);
    const std::string kind =
        std::to_string(static_cast<long>(numberAt(created.get(), "result.kind")));
    // The revision right after creation is the baseline: the whole diff may raise it by one, not
    // by one for each step.
    const double revision = numberAt(created.get(), "result.revision");
    const std::string change = users + "/playlists/" + kind + "/change-relative";
    auto diffBody = [](const std::string &document) {
        return "diff='\\''" + escapeForm(document) + "'\\''%20&revision=0";
    };

    // Each step works on the result of the one before. The new playlist is empty, so the steps
    // give 10001, 10002, then 10001, 10003, 10002, and the deletion from 0 to 1, with the end
    // excluded, leaves 10003, 10002.
    body = diffBody(R"({"diff":[{"op":"insert","at":0,"tracks":[{"id":"10001"},{"id":"10002"}]},)"
                    R"({"op":"insert","at":1,"tracks":[{"id":"10003"}]},)"
                    R"({"op":"delete","from":0,"to":1}]})");
    HttpReply reply = service.api("POST", change, token, &body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    JsonDoc changed = parseJson(reply.body);
    EXPECT_EQ(cJSON_GetArraySize(at(changed.get(), "result.tracks")), 2);
    EXPECT_EQ(textAt(changed.get(), "result.tracks.0.track.id"), "10003");
    EXPECT_EQ(textAt(changed.get(), "result.tracks.1.track.id"), "10002");
    EXPECT_EQ(numberAt(changed.get(), "result.revision"), revision + 1);

    // A bad last step refuses the whole diff: its good first step changes nothing either.
    body = diffBody(R"({"diff":[{"op":"delete","from":0,"to":2},)"
                    R"({"op":"insert","at":0,"tracks":[{"id":"99999999"}]}]})");
    EXPECT_EQ(service.api("POST", change, token, &body).status, 400);
    JsonDoc after = parseJson(service.api("GET", users + "/playlists/" + kind, token).body);
    EXPECT_EQ(cJSON_GetArraySize(at(after.get(), "result.tracks")), 2);
    EXPECT_EQ(numberAt(after.get(), "result.revision"), revision + 1);
}

TEST(State, EditsThatNameNothingAreRefusedAndChangeNothing) {
    Service service(kArgs);
    const std::string token = service.signIn();
    const std::string users = "users/" + std::to_string(service.uid());
    struct Case {
        std::string path;
        std::string body;
        int status;
    };
    // Covers an empty id list, an unknown id, an id that is no number, another user's path, an
    // empty title, two edits of a playlist that does not exist, and a report without a track. The
    // expected status tells them apart: 400 for bad input, 403 for the other user, 404 for the
    // playlist.
    const Case cases[] = {
        {users + "/likes/tracks/add-multiple", "track-ids=", 400},
        {users + "/likes/tracks/add-multiple", "track-ids=99999999", 400},
        {users + "/likes/tracks/add-multiple", "track-ids=abc", 400},
        {"users/1/likes/tracks/add-multiple", "track-ids=10001", 403},
        {users + "/playlists/create", "title=&visibility=public", 400},
        {users + "/playlists/424242/delete", "", 404},
        {users + "/playlists/424242/change-relative", insertBody({{10001, 1}}), 404},
        {"play-audio", "from=cVelmorMusic&uid=1", 400},
    };
    // The envelope's request number changes from reply to reply; the result must not.
    auto stateOf = [&](const std::string &what) {
        JsonDoc document = debug(service, what);
        // cJSON_PrintUnformatted allocates the text, and the caller must release it with
        // cJSON_free. It returns null on failure, which must not reach the std::string
        // constructor.
        char *printed = cJSON_PrintUnformatted(at(document.get(), "result"));
        std::string text = printed ? printed : "";
        cJSON_free(printed);
        return text;
    };
    const std::string likesBefore = stateOf("likes");
    const std::string playlistsBefore = stateOf("playlists");
    // Without this, two failed reads would compare as equal empty strings, and the test would pass
    // without having looked at anything.
    ASSERT_FALSE(likesBefore.empty());
    // All cases run against the same service, and the state is compared once after the last, so a
    // change made by any of them shows.
    for (const Case &c : cases) {
        HttpReply reply = service.api("POST", c.path, token, &c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
        EXPECT_FALSE(textAt(parseJson(reply.body).get(), "error.name").empty()) << reply.body;
    }
    EXPECT_EQ(stateOf("likes"), likesBefore);
    EXPECT_EQ(stateOf("playlists"), playlistsBefore);
    EXPECT_EQ(cJSON_GetArraySize(at(debug(service, "reports").get(), "result")), 0);
}

// The playlist path keeps the printed reply of each playlist: an edit after a read must show in
// the next read, and each reply still has an envelope of its own.
TEST(State, APlaylistReadBeforeAnEditIsServedAsItIsAfterIt) {
    Service service(kArgs);
    const std::string token = service.signIn();
    const std::string users = "users/" + std::to_string(service.uid());
    std::string body = "title=kept&visibility=public";
    JsonDoc created =
        parseJson(service.api("POST", users + "/playlists/create", token, &body).body);
    const std::string path =
        users + "/playlists/" +
        std::to_string(static_cast<long>(numberAt(created.get(), "result.kind")));
    // The first read gives the service a reply to keep, and the second can be served from it.
    // Their differing req-id shows that the envelope is made anew for each reply.
    JsonDoc first = parseJson(service.api("GET", path, token).body);
    JsonDoc again = parseJson(service.api("GET", path, token).body);
    EXPECT_EQ(cJSON_GetArraySize(at(first.get(), "result.tracks")), 0);
    EXPECT_NE(textAt(first.get(), "invocationInfo.req-id"),
              textAt(again.get(), "invocationInfo.req-id"));

    body = insertBody({{10010, 1}});
    ASSERT_EQ(service.api("POST", path + "/change-relative", token, &body).status, 200);
    JsonDoc edited = parseJson(service.api("GET", path, token).body);
    // A body that is not valid JSON stops the test here, before its fields are read.
    ASSERT_TRUE(edited);
    EXPECT_EQ(cJSON_GetArraySize(at(edited.get(), "result.tracks")), 1);
    EXPECT_EQ(textAt(edited.get(), "result.tracks.0.track.id"), "10010");
    // The count is a field of its own beside the track array, so it must follow the edit too.
    EXPECT_EQ(numberAt(edited.get(), "result.trackCount"), 1);
}

} // namespace
