// What a screen made without the application (a test's or a benchmark's own) is handed: the
// player the caller gives, if any, a liked list of its own, and a count of what the screen asked
// of the application. Main thread only; its failure and status reporters are empty, so they
// tell no one.
#pragma once

#include "model/LikedTracks.h"
#include "screens/AppServices.h"

namespace velmor {

class StandaloneServices : public AppServices {
  public:
    explicit StandaloneServices(PlayerController *player = nullptr) : m_player(player) {}

    PlayerController *player() const override { return m_player; }
    LikedTracks &likedTracks() override { return m_likedTracks; }
    void showSignIn() override { ++signInsShown; }
    void didSignIn() override { ++signInsDone; }
    FailureReporter failureReporter() override { return {}; }
    StatusReporter statusReporter() override { return {}; }

    int signInsShown = 0;
    int signInsDone = 0;

  private:
    PlayerController *m_player = nullptr;
    LikedTracks m_likedTracks;
};

} // namespace velmor
