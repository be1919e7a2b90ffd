// Whole-content fetches and downloads against the HTTPS fixture: only a complete 2xx reply
// counts, and nothing else ever reaches the disk.
#include "FixtureServer.h"
#include "platform/Files.h"
#include "platform/Url.h"
#include "platform/UrlFetch.h"

#include "cVelmorSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace velmor;
using velmor::test::CannedReply;
using velmor::test::FixtureServer;

namespace {

// Requests canned replies from a local HTTPS server through UrlFetch, once into memory and once
// into a file, and compares both results with what the route should give. Tests add routes first
// and then fetch them by path through at(). The fixture starts a new server for each test and sets
// the test CA and short time limits before any request. The same folder receives the downloads, so
// listing it shows whether a failed one left something behind.
CannedReply reply(int status, std::string body) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "application/octet-stream"}};
    return r;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UrlFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<FixtureServer>();
        // The fixture's certificate is checked against this CA, so it has to be set before the
        // first fetch.
        c_velmor_set_setting(C_VELMOR_CA_FILE, velmor::test::testCaFile().c_str());
        c_velmor_set_limits(5, 1, 0); // a stalled reply fails after a second
    }
    // Dereferences the parsed result without a check, so path must form a valid address together
    // with the base URL.
    Url at(const std::string &path) const {
        return *Url::fromString(QString::fromStdString(server->baseUrl() + path));
    }

    std::unique_ptr<FixtureServer> server;
    QTemporaryDir dir;
};

} // namespace

TEST_F(UrlFetchTest, OnlyACompleteSuccessfulReplyCounts) {
    const std::string big(300000, 'b');
    server->route("/ok", reply(200, "cover bytes"));
    server->route("/empty", reply(200, ""));
    server->route("/created", reply(201, "made"));
    server->route("/big", reply(200, big));
    // Without an announced length only the end of the connection marks the end of the body, and
    // this still counts as complete.
    CannedReply unannounced = reply(200, "until the connection closes");
    unannounced.omitLength = true;
    server->route("/unannounced", unannounced);
    // A redirect within the HTTPS server is followed, so this route must give the content of /ok.
    CannedReply moved = reply(302, "");
    moved.headers.push_back({"Location", server->baseUrl() + "/ok"});
    server->route("/moved", moved);
    server->route("/missing", reply(404, "<html>not found</html>"));
    server->route("/broken", reply(500, "{\"error\":\"boom\"}"));
    // The status is 200 and the full length is 300000 bytes, but only 1000 arrive. The status
    // alone must not make it a success.
    CannedReply cut = reply(200, big);
    cut.truncateAt = 1000;
    server->route("/cut", cut);
    CannedReply stalled = reply(200, big);
    stalled.stallAfterHeaders = true;
    server->route("/stalled", stalled);
    // The same status as /moved, but the new address leaves HTTPS, and the fetch must fail.
    CannedReply movedAway = reply(302, "");
    movedAway.headers.push_back({"Location", "http://127.0.0.1:1/ok"});
    server->route("/moved-to-http", movedAway);

    // nullopt means that the fetch must fail, while an empty string is a success with an empty
    // body. /empty relies on this difference.
    const struct {
        const char *path;
        std::optional<std::string> content;
    } cases[] = {
        {"/ok", "cover bytes"},
        {"/empty", ""},
        {"/created", "made"},
        {"/big", big},
        {"/unannounced", "until the connection closes"},
        {"/moved", "cover bytes"},
        {"/missing", std::nullopt},
        {"/broken", std::nullopt},
        {"/cut", std::nullopt},
        {"/stalled", std::nullopt},
        {"/moved-to-http", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto fetched = UrlFetch::contentsOfUrl(at(c.path));
        // Has to hold before fetched is dereferenced below.
        ASSERT_EQ(fetched.has_value(), c.content.has_value());
        if (c.content) {
            EXPECT_EQ(fetched->toStdString(), *c.content);
        }

        // The same reply as a download: a file only for a complete reply, and a failed one
        // leaves the file that was there before.
        const QString target = dir.filePath(QStringLiteral("download%1")
                                                .arg(QString::fromUtf8(c.path))
                                                .replace(QLatin1Char('/'), QLatin1Char('_')));
        // Puts an older file in the way of every download, so a failure can be seen to leave it
        // whole and a success to replace it.
        ASSERT_TRUE(Files::writeAtomically(target, "previous"));
        EXPECT_EQ(UrlFetch::downloadToFile(at(c.path), target), c.content.has_value());
        EXPECT_EQ(readAll(target).toStdString(), c.content.value_or("previous"));
    }
    // No temporary file is left behind by any of them.
    for (const QString &name :
         QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
}

TEST_F(UrlFetchTest, ATruncatedDownloadLeavesNoFile) {
    // 50000 of 200000 bytes arrive. Unlike the table above there is no earlier file here, so the
    // folder must stay empty, hidden files included.
    CannedReply cut = reply(200, std::string(200000, 'a'));
    cut.truncateAt = 50000;
    server->route("/track.mp3", cut);
    const QString target = dir.filePath(QStringLiteral("1234.mp3"));
    EXPECT_FALSE(UrlFetch::downloadToFile(at("/track.mp3"), target));
    EXPECT_TRUE(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(UrlFetchTest, OtherSchemesAndUntrustedServersAreRefused) {
    server->route("/ok", reply(200, "content"));
    const std::string port = std::to_string(server->port());
    // The first two use the port of the running fixture, so an attempt to connect would find a
    // listener instead of failing for want of one.
    for (const std::string &address :
         {"http://127.0.0.1:" + port + "/ok", "ftp://127.0.0.1:" + port + "/ok",
          std::string("relative/ok"), std::string("data:text/plain,content")}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(
            UrlFetch::contentsOfUrl(*Url::fromString(QString::fromStdString(address))).has_value());
    }
    // The fetches failed before any request reached the server. The count is read before the
    // second server starts, which keeps its own.
    EXPECT_EQ(server->requestCount(), 0u);

    // The route and reply are the same as above, so the certificate is what makes this fetch fail.
    FixtureServer impostor(FixtureServer::Trust::Untrusted);
    impostor.route("/ok", reply(200, "content"));
    EXPECT_FALSE(UrlFetch::contentsOfUrl(
        *Url::fromString(QString::fromStdString(impostor.baseUrl() + "/ok"))));
}

TEST_F(UrlFetchTest, FileUrlsGiveTheFileOrNone) {
    const QString path = dir.filePath(QStringLiteral("images/1234_3.png"));
    ASSERT_TRUE(Files::createDirectory(dir.filePath(QStringLiteral("images"))));
    // The length is given explicitly: the byte 0x89, the three letters, CR and LF make 6. The
    // first byte is not valid UTF-8, so a conversion to text on the way would change the contents.
    ASSERT_TRUE(Files::writeAtomically(path, QByteArray("\x89PNG\r\n", 6)));
    EXPECT_EQ(UrlFetch::contentsOfUrl(Url::fromFilePath(path)), QByteArray("\x89PNG\r\n", 6));
    EXPECT_FALSE(UrlFetch::contentsOfUrl(
                     Url::fromFilePath(dir.filePath(QStringLiteral("images/absent.png"))))
                     .has_value());
    // A folder exists and may even open, but it has no contents to give and must count as none.
    EXPECT_FALSE(UrlFetch::contentsOfUrl(Url::fromFilePath(dir.filePath(QStringLiteral("images"))))
                     .has_value());
    EXPECT_TRUE(UrlFetch::downloadToFile(Url::fromFilePath(path),
                                         dir.filePath(QStringLiteral("copy.png"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("copy.png"))), QByteArray("\x89PNG\r\n", 6));
}

TEST_F(UrlFetchTest, DownloadReportsProgressAndStopsWhenCancelled) {
    // 2 MiB, or 2097152 bytes, is far beyond the 100000 at which the second download stops.
    const std::string body(2 * 1024 * 1024, 'm');
    server->route("/track.mp3", reply(200, body));
    const QString target = dir.filePath(QStringLiteral("1234.mp3"));

    // Starts at -1 so that a first report of 0 received bytes passes the comparison.
    qint64 lastReceived = -1, announced = 0;
    EXPECT_TRUE(
        UrlFetch::downloadToFile(at("/track.mp3"), target, [&](qint64 received, qint64 total) {
            EXPECT_GE(received, lastReceived); // never goes backwards
            lastReceived = received;
            // The total may not be known in every report, so only a positive one is kept.
            if (total > 0)
                announced = total;
            return true;
        }));
    EXPECT_EQ(lastReceived, static_cast<qint64>(body.size()));
    EXPECT_EQ(announced, static_cast<qint64>(body.size()));
    EXPECT_EQ(QFile(target).size(), static_cast<qint64>(body.size()));

    // The callback returns false once 100000 bytes are in, which cancels the transfer. The result
    // is false, and the part already received must not appear under the target name.
    const QString cancelled = dir.filePath(QStringLiteral("5678.mp3"));
    EXPECT_FALSE(UrlFetch::downloadToFile(
        at("/track.mp3"), cancelled, [](qint64 received, qint64) { return received < 100000; }));
    EXPECT_FALSE(QFile::exists(cancelled));
}
