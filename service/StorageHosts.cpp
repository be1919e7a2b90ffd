/*
 * Serves track audio through signed, time-limited addresses, and cover images drawn on demand.
 * downloadInfo signs a file path once per encoding; serveInfo checks that signature and repeats it
 * in an XML document, which gives the client the parts of the address that serveAudio checks
 * again. The signature covers the audio path, so the same one holds at both steps. Covers carry no
 * signature: serveCover finds a title, draws its initials and keeps the image in a map shared by
 * all requests.
 */
#include "StorageHosts.h"

#include "MediaGenerator.h"
#include "Secrets.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velmor::service {

namespace {

constexpr size_t kMaxCachedCovers = 2048;
constexpr int kOrigCoverSize = 600;
constexpr int kMaxCoverSize = 1000;

long long nowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void refuse(httplib::Response &response, int status, const std::string &why) {
    response.status = status;
    response.set_content(why + "\n", "text/plain");
}

// "100x100" and "200" give their sizes, anything else ("orig", "m") the full size; the bound
// keeps a request from asking for a huge image.
std::pair<int, int> coverSize(const std::string &segment) {
    // tail catches text after the numbers: "100x100" fills two fields and matches, "100x100a"
    // fills three and falls through to the full size. "5000x20" is cut to 1000x20, and "0x50"
    // fails both tests and gets 600x600.
    int width = 0, height = 0;
    char tail = 0;
    if (std::sscanf(segment.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 &&
        height > 0)
        return {std::min(width, kMaxCoverSize), std::min(height, kMaxCoverSize)};
    if (std::sscanf(segment.c_str(), "%d%c", &width, &tail) == 1 && width > 0)
        return {std::min(width, kMaxCoverSize), std::min(width, kMaxCoverSize)};
    return {kOrigCoverSize, kOrigCoverSize};
}

// The colour follows from the key alone, so a cover keeps it at every size. std::hash promises
// repeatable values only within one run of the program.
uint32_t coverColour(const std::string &key) {
    static const uint32_t kPalette[] = {0x2b3a55, 0x7b2d26, 0x1f5f5b, 0x5a3d7a, 0x8a6d1d, 0x2d5a27,
                                        0x703a5c, 0x1d4e89, 0x6b4226, 0x3f4f5f, 0x8c2f39, 0x2f6f4f};
    return kPalette[std::hash<std::string>{}(key) % std::size(kPalette)];
}

} // namespace

// Track 7 as mp3 gives "/tracks/7.mp3". The audio route's pattern must accept this form, and the
// text is signed, so changing it voids addresses already given out.
std::string StorageHosts::filePath(int trackId, const std::string &codec) const {
    return "/tracks/" + std::to_string(trackId) + "." + codec;
}

std::string StorageHosts::sign(const std::string &codec, const std::string &ts,
                               const std::string &path) const {
    return signText(m_key, codec + "|" + ts + "|" + path);
}

// The signature is compared before ts is parsed, so an altered ts ends as 403 whatever its age. An
// age of exactly 86400 seconds still passes; 86401 gives 410.
int StorageHosts::checkSignature(const std::string &codec, const std::string &ts,
                                 const std::string &path, const std::string &given) const {
    if (!equalInConstantTime(sign(codec, ts, path), given))
        return 403;
    long long issued = 0;
    try {
        // ts is hexadecimal, as downloadInfo prints it: "10" means 16. stoll throws on text
        // without digits or out of range, which becomes a 403.
        issued = std::stoll(ts, nullptr, 16);
    } catch (...) {
        return 403;
    }
    return nowUnix() - issued > kAddressLifetimeSeconds ? 410 : 0;
}

Json StorageHosts::downloadInfo(const Track &track) const {
    char ts[24];
    // One ts serves both entries, so they expire together.
    std::snprintf(ts, sizeof ts, "%llx", nowUnix());
    Json entries = jsonArray();
    struct Encoding {
        const char *codec;
        int bitrateKbps;
    };
    for (const Encoding &encoding : {Encoding{"mp3", 128}, Encoding{"aac", 64}}) {
        // The signed path is the audio file's, not that of the address carrying the signature;
        // serveInfo has to rebuild the same path to check it.
        const std::string path = filePath(track.id, encoding.codec);
        Json entry = jsonObject();
        putString(entry.get(), "codec", encoding.codec);
        putNumber(entry.get(), "bitrateInKbps", encoding.bitrateKbps);
        putBool(entry.get(), "gain", false);
        putBool(entry.get(), "preview", false);
        putBool(entry.get(), "direct", false);
        putString(entry.get(), "downloadInfoUrl",
                  "https://" + m_json.host() + "/download-info/" + std::to_string(track.id) + "/" +
                      encoding.codec + "?ts=" + ts + "&sign=" + sign(encoding.codec, ts, path));
        append(entries.get(), std::move(entry));
    }
    return entries;
}

void StorageHosts::serveInfo(const Call &call, httplib::Response &response) const {
    const Track *track = m_json.catalogue().trackById(call.intGroup(1));
    const std::string codec = call.groups[2];
    if (!track)
        return refuse(response, 404, "no such track");
    // Built from the id and codec in the address, so a sign issued for mp3 fails on the aac
    // address.
    const std::string path = filePath(track->id, codec);
    const std::string ts = call.param("ts");
    if (int status = checkSignature(codec, ts, path, call.param("sign")))
        return refuse(response, status, status == 403 ? "bad signature" : "address expired");
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<download-info><host>" +
                      m_json.host() + "</host><path>" + path + "</path><ts>" + ts +
                      "</ts><region>-1</region><s>" + call.param("sign") + "</s></download-info>\n";
    response.set_content(xml, "text/xml; charset=utf-8");
}

// Group 4 is the whole path with its leading slash, exactly the text that was signed; group 5 is
// the track id nested inside it.
void StorageHosts::serveAudio(const Call &call, httplib::Response &response) const {
    const std::string codec = call.groups[1], given = call.groups[2], ts = call.groups[3],
                      path = call.groups[4];
    // The sign covers codec, ts and path, so any change to the address fails here first.
    if (int status = checkSignature(codec, ts, path, given))
        return refuse(response, status, status == 403 ? "bad signature" : "address expired");
    const Track *track = m_json.catalogue().trackById(call.intGroup(5));
    if (!track)
        return refuse(response, 404, "no such file");
    // No AAC encoder is at hand: the aac encoding serves the same MPEG audio, labelled as such.
    response.set_content(*m_audio.clip(track->clip).bytes, "audio/mpeg");
}

void StorageHosts::serveCover(const Call &call, httplib::Response &response) {
    const std::string kind = call.groups[1], id = call.groups[2];
    std::optional<std::string> title;
    const Catalogue &catalogue = m_json.catalogue();
    if (kind == "album" || kind == "podcast") {
        // Albums and podcasts share one lookup, so the flag must match the kind asked for: a
        // podcast's id requested as an album gives 404.
        const Album *album = catalogue.albumById(call.intGroup(2));
        if (album && album->isPodcast == (kind == "podcast"))
            title = album->title;
    } else if (kind == "artist") {
        if (const Artist *artist = catalogue.artistById(call.intGroup(2)))
            title = artist->name;
    } else {
        title = m_coverTitle(kind, id);
    }
    if (!title)
        return refuse(response, 404, "no such cover");
    auto [width, height] = coverSize(call.groups[3]);
    // The key holds the clamped size, so requests for 3000x3000 and 1000x1000 share one image.
    const std::string key =
        kind + "/" + id + "/" + std::to_string(width) + "x" + std::to_string(height);
    {
        std::lock_guard lock(m_coverMutex);
        auto found = m_covers.find(key);
        if (found != m_covers.end()) {
            response.set_content(found->second, "image/png");
            return;
        }
    }
    // Drawn outside the lock so that one slow image does not hold up other covers. Two requests
    // may then draw the same cover; emplace keeps the first one stored and each request replies
    // with its own.
    std::string png = makePng(width, height, coverColour(kind + id), initialsOf(*title));
    {
        std::lock_guard lock(m_coverMutex);
        // A full cache is emptied whole rather than by age, which bounds it at 2048 images without
        // tracking their use.
        if (m_covers.size() >= kMaxCachedCovers)
            m_covers.clear();
        m_covers.emplace(key, png);
    }
    response.set_content(png, "image/png");
}

// The lambdas keep the this pointer, so the object must outlive the router's use of them. The
// handlers read pattern groups by number, so a new pair of capturing parentheses here shifts what
// they read.
void StorageHosts::addRoutes(Router &router) {
    router.add(
        "GET", R"(/download-info/([0-9]+)/(mp3|aac))", Access::Open,
        [this](const Call &call, httplib::Response &response) { serveInfo(call, response); });
    router.add("GET", R"(/get-([a-z0-9]+)/([0-9a-f]+)/([0-9a-f]+)(/tracks/([0-9]+)\.([a-z0-9]+)))",
               Access::Open, [this](const Call &call, httplib::Response &response) {
                   serveAudio(call, response);
               });
    router.add(
        "GET", R"(/covers/(album|podcast|artist|playlist)/([0-9-]+)/([^/]+))", Access::Open,
        [this](const Call &call, httplib::Response &response) { serveCover(call, response); });
}

} // namespace velmor::service
