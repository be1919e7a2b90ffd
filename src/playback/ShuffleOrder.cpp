#include "playback/ShuffleOrder.h"

#include <algorithm>

namespace velmor {

ShuffleOrder::ShuffleOrder() : m_random(std::random_device{}()) {}

ShuffleOrder::ShuffleOrder(unsigned seed) : m_random(seed) {}

bool ShuffleOrder::hasPlayed(const Item *item) const {
    auto found = m_played.find(item);
    // An entry whose item is gone must not pass to a new item at the same address.
    return found != m_played.end() && !found->second.expired();
}

bool ShuffleOrder::isQueued(const Queue &queue, const std::shared_ptr<Item> &item) {
    return item && std::find(queue.begin(), queue.end(), item) != queue.end();
}

std::shared_ptr<Item>
ShuffleOrder::peekNext(const Queue &queue, const std::shared_ptr<Item> &current, bool wrapAround) {
    if (std::shared_ptr<Item> drawn = m_drawn.lock();
        drawn && drawn != current && isQueued(queue, drawn) &&
        (m_drawnStartsRound || !hasPlayed(drawn.get())))
        return drawn;
    m_drawn.reset();
    m_drawnStartsRound = false;
    std::vector<std::shared_ptr<Item>> candidates;
    for (const auto &item : queue)
        if (item != current && !hasPlayed(item.get()))
            candidates.push_back(item);
    if (candidates.empty()) {
        if (!wrapAround || queue.empty())
            return nullptr;
        // Everything has played: the draw opens a new round of every item, current included (it
        // plays later in the round, never twice in a row). The round begins when the drawn item
        // starts, so that a peek between items changes nothing yet.
        for (const auto &item : queue)
            if (item != current)
                candidates.push_back(item);
        if (candidates.empty())
            candidates.push_back(current); // a queue of one repeats it
        m_drawnStartsRound = true;
    }
    std::uniform_int_distribution<size_t> pick(0, candidates.size() - 1);
    std::shared_ptr<Item> next = candidates[pick(m_random)];
    m_drawn = next;
    return next;
}

void ShuffleOrder::started(const std::shared_ptr<Item> &item) {
    if (!item)
        return;
    if (m_drawnStartsRound && m_drawn.lock() == item)
        m_played.clear();
    m_drawnStartsRound = false;
    m_played[item.get()] = item;
    if (m_history.empty() || m_history.back().lock() != item)
        m_history.push_back(item);
    if (m_drawn.lock() == item)
        m_drawn.reset();
}

std::shared_ptr<Item> ShuffleOrder::takePrevious(const Queue &queue,
                                                 const std::shared_ptr<Item> &current) {
    // The history ends with current itself: it goes back to the draw, as it has not been
    // heard to the end.
    if (!m_history.empty() && m_history.back().lock() == current) {
        m_history.pop_back();
        if (current)
            m_played.erase(current.get());
    }
    while (!m_history.empty()) {
        std::shared_ptr<Item> previous = m_history.back().lock();
        if (previous && isQueued(queue, previous) && previous != current) {
            // started() puts it back on the history when it plays.
            m_history.pop_back();
            m_played.erase(previous.get());
            m_drawn = current; // going forward again returns to where the listener was
            m_drawnStartsRound = false;
            return previous;
        }
        m_history.pop_back();
    }
    if (current) {
        m_played[current.get()] = current;
        m_history.push_back(current);
    }
    return nullptr;
}

void ShuffleOrder::reset() {
    m_drawnStartsRound = false;
    m_played.clear();
    m_history.clear();
    m_drawn.reset();
}

} // namespace velmor
