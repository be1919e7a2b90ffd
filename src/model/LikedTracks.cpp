/*
 * Edits the one shared vector in place, so holders of the pointer from items() see the result, and
 * emits changed() only after an edit is complete.
 */
#include "model/LikedTracks.h"

#include "model/Item.h"

#include <algorithm>

namespace velmor {

LikedTracks::LikedTracks(QObject *parent) : QObject(parent) {}

bool LikedTracks::contains(const QString &trackId) const {
    // Null entries are skipped, and an item without an id matches no trackId.
    return std::any_of(m_items->begin(), m_items->end(),
                       [&trackId](const auto &item) { return item && item->itemId() == trackId; });
}

void LikedTracks::setLiked(const std::shared_ptr<Item> &track, bool liked) {
    const std::optional<QString> id = track ? track->itemId() : std::nullopt;
    if (!id)
        return;
    if (liked) {
        if (contains(*id))
            return;
        m_items->insert(m_items->begin(), track);
    } else {
        const size_t removed = std::erase_if(
            *m_items, [&id](const auto &item) { return item && item->itemId() == id; });
        // Unliking 7 in 7, 3, 7 removes two entries but signals once; an unlisted id removes 0 and
        // stays silent.
        if (removed == 0)
            return;
    }
    emit changed();
}

void LikedTracks::clear() {
    if (m_items->empty())
        return;
    m_items->clear();
    emit changed();
}

} // namespace velmor
