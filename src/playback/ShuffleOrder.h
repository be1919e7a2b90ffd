// ShuffleOrder: the order in which a shuffled queue plays. The queue keeps its own order; this
// draws each next item at random from the queue's items not yet played in this round, remembers
// the items played for going back, and starts a new round when every item has played and the
// queue repeats. The item drawn next stays the same until it plays or leaves the queue, so that
// the player can be handed it ahead of time.
//
// Items are told apart by identity (the same track queued twice is two items).
//
// Threads: main thread only, like the queue.
#pragma once

#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace velmor {

class Item;

class ShuffleOrder {
  public:
    using Queue = std::vector<std::shared_ptr<Item>>;

    ShuffleOrder();
    // A fixed seed makes the draws repeatable.
    explicit ShuffleOrder(unsigned seed);

    // The item to play after current (which counts as played), or null when every item of the
    // queue has played and wrapAround is off. With wrapAround a new round of every item begins;
    // its first draw is never current itself unless it is the only item.
    std::shared_ptr<Item> peekNext(const Queue &queue, const std::shared_ptr<Item> &current,
                                   bool wrapAround);
    // The item started playing: it counts as played, and going back returns to the one before.
    void started(const std::shared_ptr<Item> &item);
    // The item played before current that is still in the queue, or null; it is taken off the
    // history (and off the played ones, so that it may be drawn again later).
    std::shared_ptr<Item> takePrevious(const Queue &queue, const std::shared_ptr<Item> &current);
    // A fresh start: nothing played, nothing drawn.
    void reset();

  private:
    bool hasPlayed(const Item *item) const;
    static bool isQueued(const Queue &queue, const std::shared_ptr<Item> &item);

    std::mt19937 m_random;
    std::unordered_map<const Item *, std::weak_ptr<Item>> m_played; // this round
    std::vector<std::weak_ptr<Item>> m_history;                     // in the order played
    std::weak_ptr<Item> m_drawn;                                    // the next one, once drawn
    bool m_drawnStartsRound = false; // every item has played: the drawn one opens a new round
};

} // namespace velmor
