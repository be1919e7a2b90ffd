// Serves the whole road from a track id to its audio on the fixture server, as the service's
// storage does: the download information, the XML document behind its information address, and
// the audio at the address composed from both.
#pragma once

#include "FixtureServer.h"

#include <string>

namespace velmor::test {

struct DownloadChainOptions {
    std::string sign = "s1gn";
    std::string ts = "0001";
    int infoDelayMs = 0;  // delay of the download information: a resolution that takes a while
    long truncateAt = -1; // cut the audio short after this many bytes
};

// Routes the chain of track id (audio at "<ts>/<id>.mp3") and returns the final audio address.
inline std::string serveDownloadChain(FixtureServer &server, const std::string &id,
                                      const std::string &audio,
                                      const DownloadChainOptions &options = {}) {
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    CannedReply information =
        jsonReply(R"({"result":[{"codec":"mp3","bitrateInKbps":128,"downloadInfoUrl":"https://)" +
                  host + "/info/" + id + "?sign=" + options.sign + R"(&ts=1"}]})");
    information.delayMs = options.infoDelayMs;
    server.route("/tracks/" + id + "/download-info", information);
    CannedReply document;
    document.headers = {{"Content-Type", "text/xml"}};
    document.body = "<download-info><host>" + host + "</host><path>/" + id + ".mp3</path><ts>" +
                    options.ts + "</ts><s>x</s></download-info>";
    server.route("/info/" + id, document);
    const std::string audioPath = "/get-mp3/" + options.sign + "/" + options.ts + "/" + id + ".mp3";
    CannedReply media;
    media.headers = {{"Content-Type", "audio/mpeg"}};
    media.body = audio;
    media.truncateAt = options.truncateAt;
    server.route(audioPath, media);
    return "https://" + host + audioPath;
}

} // namespace velmor::test
