// The media storage hosts: the download-information entries the API hands out, the XML
// document behind each entry's address, the audio files behind the final signed addresses, and
// the cover images at any size. All live on this one server; the addresses carry its host text.
//
// Signing: an entry's address carries ts (hex unix time) and sign, an HMAC over the codec, ts
// and the file's path under the storage key. The XML document and the final address
// "https://host/get-<codec>/<sign>/<ts><path>" are served only when the sign matches (else 403)
// and the ts is less than a day old (else 410).
#pragma once

#include "AudioPool.h"
#include "CatalogueJson.h"
#include "Json.h"
#include "Router.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::service {

class StorageHosts {
  public:
    static constexpr long long kAddressLifetimeSeconds = 86400;
    // The title a cover's initials come from, for kinds the catalogue alone cannot answer
    // (the listener's playlists); none for an unknown cover.
    using CoverTitle =
        std::function<std::optional<std::string>(const std::string &kind, const std::string &id)>;

    StorageHosts(const CatalogueJson &json, const AudioPool &audio, std::string storageKey,
                 CoverTitle coverTitle)
        : m_json(json), m_audio(audio), m_key(std::move(storageKey)),
          m_coverTitle(std::move(coverTitle)) {}

    // The download-information entries of a track: mp3 first, then aac.
    Json downloadInfo(const Track &track) const;
    void addRoutes(Router &router);

  private:
    std::string filePath(int trackId, const std::string &codec) const;
    std::string sign(const std::string &codec, const std::string &ts,
                     const std::string &path) const;
    // 0 when the sign and ts are good, else the status to refuse with.
    int checkSignature(const std::string &codec, const std::string &ts, const std::string &path,
                       const std::string &sign) const;

    void serveInfo(const Call &call, httplib::Response &response) const;
    void serveAudio(const Call &call, httplib::Response &response) const;
    void serveCover(const Call &call, httplib::Response &response);

    const CatalogueJson &m_json;
    const AudioPool &m_audio;
    const std::string m_key;
    CoverTitle m_coverTitle;
    std::mutex m_coverMutex;                     // guards m_covers
    std::map<std::string, std::string> m_covers; // made images by kind, id and size
};

} // namespace velmor::service
