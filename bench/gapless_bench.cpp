// Gapless playback, measured on the engine's own output: the stand-in service's gapless album
// (one held chord cut into tracks) is fetched through the client library as the app fetches it,
// played track after track with the output going to a raw file, and each join is measured: the
// longest run of silence and the largest step between neighbouring samples, against the same
// chord encoded and decoded in one piece. Goal: under 1 ms of silence and no step beyond the
// chord's own largest.
//
// In the same run, for comparison: the service's tracks each loaded only after the one before
// finished (the file output writes only what is played, so what shows is the silence and the
// step the output carries at the join), and the same cuts encoded piece by piece, each file on
// its own with its delay and padding, handed to the player ahead.
//
// A plain timing harness: velmor's gapless_bench [--short] (the album's short cut).
#include "GaplessCapture.h"
#include "MediaGenerator.h"
#include "ServiceProcess.h"
#include "cVelmorMusic.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <numeric>

using namespace velmor;

namespace {

constexpr int kRate = 44100;
constexpr char kAlbumTitle[] = "Без паузы";

struct AlbumTrack {
    std::string id;
    int durationMs = 0;
};

// The gapless album's tracks as the service lists them: found by its title, then its tracks.
std::vector<AlbumTrack> fetchAlbumTracks(const std::string &token) {
    int albumId = 0;
    c_velmor_music_search(
        token.c_str(), kAlbumTitle, "50x50", &albumId,
        [](void *userData, playlist_t *playlist, album_t *album, track_t *track, const char *) {
            if (album && *static_cast<int *>(userData) == 0 && album->title &&
                std::strcmp(album->title, kAlbumTitle) == 0)
                *static_cast<int *>(userData) = album->id;
            c_velmor_music_playlist_free(playlist);
            c_velmor_music_album_free(album);
            c_velmor_music_track_free(track);
            return 0;
        });
    std::vector<AlbumTrack> tracks;
    if (albumId == 0)
        return tracks;
    c_velmor_music_get_album_tracks(
        token.c_str(), "50x50", albumId, &tracks, [](void *userData, track_t *track, const char *) {
            if (track)
                static_cast<std::vector<AlbumTrack> *>(userData)->push_back(
                    {track->id, track->durationMs});
            c_velmor_music_track_free(track);
            return 0;
        });
    return tracks;
}

// The first address the download chain gives for a track.
std::string downloadAddress(const std::string &token, const std::string &trackId) {
    std::string address;
    c_velmor_music_get_download_url(token.c_str(), trackId.c_str(), &address,
                                    [](void *userData, const char *url, const char *) {
                                        if (!url)
                                            return 0;
                                        *static_cast<std::string *>(userData) = url;
                                        return 1;
                                    });
    return address;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const std::string &bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (bytes.empty() || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        return {};
    return path;
}

void report(const char *what, const test::JoinFigures &figures, size_t join) {
    std::printf("  %-34s silence %7.3f ms   largest step %5d, %+6.2f ms from the join\n", what,
                figures.longestSilenceMs, figures.largestStep,
                1000.0 * (static_cast<double>(figures.largestStepAt) - static_cast<double>(join)) /
                    kRate);
}

int fail(const char *message) {
    std::fprintf(stderr, "gapless_bench: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const bool shortCut = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    QString error;
    if (!MpvModule::shared().ensureLoaded(&error))
        return fail(qPrintable(error));
    test::Service service(shortCut ? std::vector<std::string>{"--short-clips"}
                                   : std::vector<std::string>{});
    if (!service.running())
        return fail("velmor-service did not start");
    const std::string token = service.signIn();
    if (token.empty())
        return fail("the demo listener's sign-in failed");
    for (auto [setting, name] : {std::pair{C_VELMOR_API_BASE, "VELMOR_API_BASE"},
                                 std::pair{C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
                                 std::pair{C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
                                 std::pair{C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}})
        c_velmor_set_setting(setting, service.setting(name).c_str());

    const std::vector<AlbumTrack> tracks = fetchAlbumTracks(token);
    if (tracks.size() < 2)
        return fail("the service lists no gapless album");
    QTemporaryDir dir;
    QStringList served;
    std::vector<size_t> joins; // sample index of each join in the album's output
    size_t at = 0;
    for (const AlbumTrack &track : tracks) {
        const test::HttpReply audio = service.get(downloadAddress(token, track.id));
        const std::string bytes = audio.ok() ? audio.body : std::string();
        served << writeFile(dir, QStringLiteral("served-%1.mp3").arg(served.size()), bytes);
        // The album's lengths are whole hundredths of a second: whole samples.
        at += static_cast<size_t>(track.durationMs) * kRate / 1000;
        joins.push_back(at);
    }
    joins.pop_back();
    if (served.contains(QString()))
        return fail("cannot download the album's tracks");

    // The reference and the piece-by-piece encoding, made here from the service's recipe.
    const GaplessAlbumRecipe recipe = standInGaplessAlbum(shortCut);
    const GaplessAlbum album = makeGaplessAlbum(recipe.tone, recipe.pieceSeconds);
    const QString wholeFile = writeFile(dir, QStringLiteral("whole.mp3"), album.whole);
    QStringList oneByOne;
    double start = 0;
    for (double seconds : recipe.pieceSeconds) {
        ToneSpec piece = recipe.tone;
        piece.seconds = seconds;
        piece.isGaplessPiece = true;
        piece.pieceStartSeconds = start;
        oneByOne << writeFile(dir, QStringLiteral("alone-%1.mp3").arg(oneByOne.size()),
                              makeMp3(piece));
        start += seconds;
    }
    if (wholeFile.isEmpty() || oneByOne.contains(QString()))
        return fail("cannot write the reference files");

    const size_t margin = kRate / 20; // 50 ms each side of a join
    const test::Capture reference =
        test::captureThroughPlayer({wholeFile}, dir.filePath(QStringLiteral("whole.raw")));
    if (!reference.error.isEmpty())
        return fail(qPrintable(reference.error));
    std::printf("the service's album: %zu tracks, %.2f s of a held chord, 16-bit mono at %d Hz\n",
                tracks.size(), static_cast<double>(reference.samples.size()) / kRate, kRate);
    std::printf("reference, the chord in one piece (%zu samples):\n", reference.samples.size());
    // The whole decode, less its first and last 50 ms, where the chord fades in and out.
    const test::JoinFigures own =
        test::measureJoin(reference.samples, margin, reference.samples.size() - margin, kRate);
    report("whole chord", own, 0);
    for (size_t join = 0; join < joins.size(); ++join)
        report(
            qPrintable(QStringLiteral("same place as join %1").arg(join + 1)),
            test::measureJoin(reference.samples, joins[join] - margin, joins[join] + margin, kRate),
            joins[join]);

    struct Way {
        const char *title;
        const QStringList *files;
        bool handAhead;
        bool isTheGoal;
    };
    bool reached = true;
    int run = 0;
    for (const Way &way :
         {Way{"the service's tracks, each handed to the player ahead", &served, true, true},
          Way{"the service's tracks, each loaded after the one before", &served, false, false},
          Way{"the same cuts encoded one by one, handed ahead", &oneByOne, true, false}}) {
        const test::Capture capture = test::captureThroughPlayer(
            *way.files, dir.filePath(QStringLiteral("way-%1.raw").arg(++run)), way.handAhead);
        if (!capture.error.isEmpty())
            return fail(qPrintable(capture.error));
        std::printf("%s (%zu samples, %d of %lld handed over):\n", way.title,
                    capture.samples.size(), capture.handedOver,
                    static_cast<long long>(way.files->size()) - 1);
        size_t identical = 0;
        const size_t compared = std::min(capture.samples.size(), reference.samples.size());
        for (size_t i = 0; i < compared; ++i)
            identical += capture.samples[i] == reference.samples[i];
        for (size_t join = 0; join < joins.size(); ++join) {
            const test::JoinFigures figures = test::measureJoin(
                capture.samples, joins[join] - margin, joins[join] + margin, kRate);
            report(qPrintable(QStringLiteral("join %1").arg(join + 1)), figures, joins[join]);
            if (way.isTheGoal &&
                (figures.longestSilenceMs >= 1.0 || figures.largestStep > own.largestStep))
                reached = false;
        }
        std::printf("  samples equal to the reference: %zu of %zu\n", identical, compared);
    }
    std::printf("goal (the service's tracks handed ahead: silence < 1 ms, step <= %d): %s\n",
                own.largestStep, reached ? "reached" : "NOT reached");
    return 0;
}
