/*
 * Serves a playlist's printed JSON from a map with one entry per uid and kind, printing again when
 * the stored version string differs.
 */
#include "PlaylistReplies.h"

namespace velmor::service {

namespace {

std::string versionOf(const PlaylistRecord &playlist) {
    // The title goes last: it alone can contain a slash, so the numbers before it stay
    // unambiguous.
    return std::to_string(playlist.revision) + '/' + std::to_string(playlist.createdUnix) + '/' +
           std::to_string(playlist.modifiedUnix) + '/' + std::to_string(playlist.trackIds.size()) +
           '/' + playlist.title;
}

} // namespace

std::shared_ptr<const std::string> PlaylistReplies::printedResult(const PlaylistRecord &playlist) {
    const std::pair<int, int> key{playlist.uid, playlist.kind};
    const std::string version = versionOf(playlist);
    {
        std::lock_guard lock(m_mutex);
        auto found = m_printed.find(key);
        if (found != m_printed.end() && found->second.version == version)
            return found->second.text;
    }
    // Printed outside the lock: a request for another playlist does not wait for this one.
    Json document = m_json.playlist(playlist, true);
    auto text = std::make_shared<const std::string>(printJson(document.get()));
    document.reset();
    std::lock_guard lock(m_mutex);
    // Threads that missed together each print, and the last store wins; a replaced text lives on
    // while a caller holds its pointer.
    m_printed[key] = Printed{version, text};
    return text;
}

} // namespace velmor::service
