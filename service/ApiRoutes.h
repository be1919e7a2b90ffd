// The API paths: browse, search, download information, collection edits and play reports, each
// answering in the reply envelope. Every path needs the listener's OAuth token.
#pragma once

#include "Accounts.h"
#include "CatalogueJson.h"
#include "PlaylistReplies.h"
#include "Router.h"
#include "StateStore.h"
#include "StorageHosts.h"

#include <atomic>
#include <cstdint>

namespace velmor::service {

class ApiRoutes {
  public:
    ApiRoutes(const CatalogueJson &json, StateStore &state, const Accounts &accounts,
              const StorageHosts &storage, PlaylistReplies &playlistReplies)
        : m_json(json), m_catalogue(json.catalogue()), m_state(state), m_accounts(accounts),
          m_storage(storage), m_playlistReplies(playlistReplies) {}

    void addRoutes(Router &router);

  private:
    void feed(const Call &call, httplib::Response &response) const;
    void userPlaylists(const Call &call, httplib::Response &response) const;
    void playlist(const Call &call, httplib::Response &response) const;
    void createPlaylist(const Call &call, httplib::Response &response);
    void deletePlaylist(const Call &call, httplib::Response &response);
    void changePlaylist(const Call &call, httplib::Response &response);
    void likedTracks(const Call &call, httplib::Response &response) const;
    void changeLikes(const Call &call, httplib::Response &response, bool add);
    void tracks(const Call &call, httplib::Response &response) const;
    void downloadInfo(const Call &call, httplib::Response &response) const;
    void lyrics(const Call &call, httplib::Response &response) const;
    void albumWithTracks(const Call &call, httplib::Response &response) const;
    void radio(const Call &call, httplib::Response &response);
    void accountStatus(const Call &call, httplib::Response &response) const;
    void search(const Call &call, httplib::Response &response) const;
    void playAudio(const Call &call, httplib::Response &response);

    const CatalogueJson &m_json;
    const Catalogue &m_catalogue;
    StateStore &m_state;
    const Accounts &m_accounts;
    const StorageHosts &m_storage;
    PlaylistReplies &m_playlistReplies;
    // Starts at 0 with each new object. Atomic because radio takes no lock around it.
    std::atomic<uint64_t> m_radioCalls{0};
};

} // namespace velmor::service
