// Told by the playback controller when an item starts playing (the player screen marks its row).
//
// Threads: called on the main thread.
#pragma once

#include <memory>

namespace velmor {

class Item;

class PlayerControllerDelegate {
  public:
    virtual ~PlayerControllerDelegate() = default;
    virtual void playerControllerStartPlayTrack(const std::shared_ptr<Item> &item) = 0;
};

} // namespace velmor
