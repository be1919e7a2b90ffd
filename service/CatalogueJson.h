// The JSON objects the service describes its catalogue with: tracks, albums, artists and
// playlists as the API replies carry them. Cover texts have no scheme and end in "%%", the
// segment a client replaces by the size it wants.
#pragma once

#include "Catalogue.h"
#include "Json.h"

#include <string>

namespace velmor::service {

class CatalogueJson {
  public:
    // host: "127.0.0.1:<port>", the one server behind every address handed out.
    CatalogueJson(const Catalogue &catalogue, std::string host)
        : m_catalogue(catalogue), m_host(std::move(host)) {}

    const std::string &host() const { return m_host; }
    const Catalogue &catalogue() const { return m_catalogue; }

    std::string coverText(const std::string &kind, const std::string &id) const;

    Json track(const Track &track) const;
    Json album(const Album &album) const;
    Json artist(const Artist &artist) const;
    // withTracks: the "tracks" entries, each holding its "track"; otherwise only the count.
    Json playlist(const PlaylistRecord &playlist, bool withTracks) const;

  private:
    const Catalogue &m_catalogue;
    std::string m_host;
};

} // namespace velmor::service
