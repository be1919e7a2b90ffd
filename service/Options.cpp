/*
 * Reads the command line in one pass from left to right: a name is matched, its value is checked,
 * and only then is the field in the caller's Options written. Options not given keep what the
 * caller's object held, and a repeated one replaces the earlier value, except fault rules, which
 * add up in order. The first error ends the pass, leaving the fields set so far in place. Required
 * options are checked after the loop, so they may stand anywhere on the line.
 */
#include "Options.h"

#include "Faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmor::service {

namespace {

// Accepts text only when the whole of it is a decimal number from low to high, both included. On
// failure out keeps its old value.
bool toInt(const char *text, long long low, long long high, long long &out) {
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    // Three kinds of bad text end here: no digits, as in "", leaves end at text; "12x" leaves end
    // at the x; and a number too large for long long sets errno.
    if (errno || end == text || *end || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Upper-case digits are refused too: "AB" followed by 30 zeros has the right length but fails the
// character test.
bool isClientId(const std::string &value) {
    return value.size() == 32 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The text is a printf format, so a literal percent sign in it has to be doubled, and the two %d
// take the fault limits in the order of the arguments. The other defaults and ranges are typed by
// hand and have to follow changes to Options and to the checks in parseOptions.
void printHelp() {
    std::printf(R"(usage: velmor-service --port N --data DIR [options]

A local stand-in for the Velmor music service over HTTPS on 127.0.0.1: the API, the OAuth
server and the media storage hosts, with a generated catalogue, real MP3 audio and PNG covers.
Once listening it prints the client's settings as shell lines (export NAME='value') on stdout
and ends them with the line "# velmor-service ready". Stop it with SIGTERM or SIGINT.

Where and how:
  --port N               port of the service; 0 picks a free one (printed)
  --data DIR             data folder: certificates, audio clips, credentials, state
  --untrusted-port N     port of a second listener whose certificate no client trusts
                         (default 0: a free one, printed as VELMOR_UNTRUSTED_API_BASE)
  --threads N            worker threads (default: one per core, at least 8)
  --quiet                no request log on stderr

Catalogue (generated from the seed; the same seed and sizes give the same catalogue):
  --seed S               default 1
  --tracks N             music tracks, 1 to 100000 (default 600)
  --podcasts N           podcasts (default 6), --episodes N episodes each (default 5)
  --playlists N          the listener's own playlists on first start (default 6)
  --liked N              liked tracks on first start (default 25)
  --public-playlists N   other accounts' playlists, found by search (default 12)
  --clips N              audio clips of 20 to 40 s shared by all tracks, 1 to 64 (default 8)
  --short-clips          clips of 1 to 3 s instead, for tests that need playback to end soon
                         (the gapless album too: 7.65 s instead of 60 s)
After every generated entry comes the gapless album "Без паузы": one held chord cut into four
tracks that play into each other without a gap.

Sign-in (generated values are kept in DIR/account.json; these replace them, unstored):
  --client-id HEX32      OAuth client identifier (32 lower-case hex digits)
  --client-secret TEXT   OAuth client secret
  --login TEXT           the demo listener's login
  --password TEXT        the demo listener's password
  --token-lifetime S     seconds an access token lives (default one year)
  --device-interval S    polling interval the device flow asks for (default 5)
  --device-lifetime S    seconds a device code lives (default 300)

Faults (off unless given; also switched at run time with POST /debug/faults rule=RULE and
POST /debug/faults/clear; GET /debug/faults lists them):
  --fault RULE           repeatable. RULE is PATTERN=KIND[:key=value,...]
      PATTERN  path with * for any characters: /search, /tracks/*/download-info, *
      KIND     latency (ms=, jitter=, at most %d ms)   error (name=, message=)
               http500   malformed   truncate   stall (seconds=, at most %d)
      times=N  only the next N matching requests
    e.g. --fault '/search=latency:ms=400,jitter=200' --fault '/feed=http500:times=1'

Read-back paths (no token): GET /debug/reports, /debug/likes, /debug/playlists, /debug/health.
A playlist of N tracks for big-list runs: POST /debug/playlists/make tracks=N[&title=T].
)",
                Faults::kMaxDelayMs, Faults::kMaxStallSeconds);
}

// Arguments take effect in order, --help included: "--help --port x" prints the help and gives 0,
// while "--port x --help" stops at the bad port and gives 2.
std::optional<int> parseOptions(int argc, char **argv, Options &options) {
    // Reports and yields the exit status in one expression, so that a failing branch can simply
    // return its result.
    auto fail = [](const std::string &message) {
        std::fprintf(stderr, "velmor-service: %s (see --help)\n", message.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            printHelp();
            return 0;
        }
        // Options without a value have to be handled above the step that takes the next argument,
        // or they would swallow the option after them.
        if (name == "--short-clips") {
            options.shortClips = true;
            continue;
        }
        if (name == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (i + 1 >= argc)
            return fail(name + " needs a value");
        // Advancing i here makes the loop step over the value. Whatever follows the name is taken,
        // even text with leading dashes: "--data --quiet" names a folder "--quiet".
        const char *value = argv[++i];
        long long number = 0;
        // Leaves the parsed value in number for the branch to store. The casts to int below lose
        // nothing because every upper bound passed here fits an int; a new option needs such a
        // bound as well.
        auto numberIn = [&](long long low, long long high) {
            if (!toInt(value, low, high, number))
                return false;
            return true;
        };
        auto bad = [&] { return fail("bad value '" + std::string(value) + "' for " + name); };
        if (name == "--port") {
            if (!numberIn(0, 65535))
                return bad();
            options.port = static_cast<int>(number);
        } else if (name == "--untrusted-port") {
            if (!numberIn(0, 65535))
                return bad();
            options.untrustedPort = static_cast<int>(number);
        } else if (name == "--data") {
            options.dataDir = value;
        } else if (name == "--seed") {
            char *end = nullptr;
            // Parsed apart from toInt because a seed may use all 64 unsigned bits, more than a
            // long long holds.
            options.seed = std::strtoull(value, &end, 10);
            if (end == value || *end)
                return bad();
        } else if (name == "--tracks") {
            if (!numberIn(1, 100000))
                return bad();
            options.size.tracks = static_cast<int>(number);
        } else if (name == "--podcasts") {
            if (!numberIn(0, 1000))
                return bad();
            options.size.podcasts = static_cast<int>(number);
        } else if (name == "--episodes") {
            if (!numberIn(0, 1000))
                return bad();
            options.size.episodesPerPodcast = static_cast<int>(number);
        } else if (name == "--playlists") {
            if (!numberIn(0, 1000))
                return bad();
            options.size.playlists = static_cast<int>(number);
        } else if (name == "--liked") {
            if (!numberIn(0, 100000))
                return bad();
            options.size.liked = static_cast<int>(number);
        } else if (name == "--public-playlists") {
            if (!numberIn(0, 10000))
                return bad();
            options.size.publicPlaylists = static_cast<int>(number);
        } else if (name == "--clips") {
            if (!numberIn(1, 64))
                return bad();
            options.clips = static_cast<int>(number);
        } else if (name == "--threads") {
            if (!numberIn(1, 1024))
                return bad();
            options.threads = static_cast<int>(number);
        } else if (name == "--token-lifetime") {
            // Ten years come to 315360000 seconds, which still fits the int field.
            if (!numberIn(1, 10LL * 365 * 86400))
                return bad();
            options.tokenLifetimeSeconds = static_cast<int>(number);
        } else if (name == "--device-interval") {
            if (!numberIn(1, 3600))
                return bad();
            options.oauth.deviceIntervalSeconds = static_cast<int>(number);
        } else if (name == "--device-lifetime") {
            if (!numberIn(1, 86400))
                return bad();
            options.oauth.deviceLifetimeSeconds = static_cast<int>(number);
        } else if (name == "--client-id") {
            if (!isClientId(value))
                return fail("--client-id is 32 lower-case hexadecimal digits");
            options.credentials.clientId = value;
        } else if (name == "--client-secret" || name == "--login" || name == "--password") {
            // Empty text is refused, and so is text holding one of these characters, such as
            // "a=b". A single quote would end the value in a shell line of the form NAME='value',
            // and & and = separate the fields of form-encoded text.
            if (!*value || std::strpbrk(value, "&=' \n"))
                return bad();
            // The three options share one check, so only the destination differs; slot refers to
            // the chosen field itself.
            auto &slot = name == "--client-secret" ? options.credentials.clientSecret
                         : name == "--login"       ? options.credentials.login
                                                   : options.credentials.password;
            slot = value;
        } else if (name == "--fault") {
            std::string error;
            // The parsed rule is dropped: this call only makes a bad rule a usage error at once,
            // with the parser's reason. The text itself is what gets stored.
            if (!parseFaultRule(value, error))
                return fail("--fault " + std::string(value) + ": " + error);
            options.faults.push_back(value);
        } else {
            return fail("unknown option " + name);
        }
    }
    // Port 0 is a valid request for a free port, so the default of -1 marks an option not given;
    // the range check above lets no negative number through.
    if (options.port < 0)
        return fail("--port is required");
    // An explicit empty value, --data "", ends here too.
    if (options.dataDir.empty())
        return fail("--data is required");
    return std::nullopt;
}

} // namespace velmor::service
