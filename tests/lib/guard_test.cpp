// No exception leaves the library through its public reply parsers, and none leaves a block
// behind: a caller may drive the "_cb" parsers directly, and there an allocation failure of the
// C++ standard library (std::bad_alloc) would otherwise cross the C interface. This executable
// replaces operator new so that a test can make every allocation by new fail.
#include "CountingAllocator.h"
#include "cVelmorMusic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<bool> g_newFails{false};

void *allocate(std::size_t size) {
    if (g_newFails.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void *block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void *allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (g_newFails.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(alignment);
    if (void *block = std::aligned_alloc(align, (size + align - 1) / align * align))
        return block;
    throw std::bad_alloc();
}

} // namespace

// The whole family is replaced, so that no block of one allocator reaches the other's release.
void *operator new(std::size_t size) {
    return allocate(size);
}
void *operator new[](std::size_t size) {
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete(void *block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(block);
}

namespace {

int g_deliveries = 0;
int onTrack(void *, track_t *track, const char *) {
    ++g_deliveries;
    c_velmor_music_track_free(track);
    return 0;
}
int onFeed(void *, playlist_t *playlist, track_t *track, const char *) {
    ++g_deliveries;
    c_velmor_music_playlist_free(playlist);
    c_velmor_music_track_free(track);
    return 0;
}
int onAddress(void *, const char *, const char *) {
    ++g_deliveries;
    return 0;
}

// Runs a public parser while every allocation by new fails; tells whether an exception came out.
bool throwsWhileNewFails(reply_cb_t parser, void *callback, const char *result) {
    method_ctx_t ctx{nullptr, callback, "100x100", "t", nullptr};
    bool threw = false;
    g_newFails = true;
    try {
        parser(&ctx, result, nullptr);
    } catch (...) {
        threw = true;
    }
    g_newFails = false;
    return threw;
}

// Regression: the parse-failure text of a public parser is built in a std::string, and its
// std::bad_alloc crossed the C interface to the parser's caller.
TEST(PublicParsers, AnAllocationFailureInsideDoesNotCrossTheCInterface) {
    struct Case {
        const char *name;
        reply_cb_t parser;
        void *callback;
    };
    const Case cases[] = {
        {"feed", c_velmor_music_get_feed_cb, reinterpret_cast<void *>(onFeed)},
        {"playlist tracks", c_velmor_music_get_playlist_tracks_cb,
         reinterpret_cast<void *>(onTrack)},
        {"track by id", c_velmor_music_get_track_by_id_cb, reinterpret_cast<void *>(onTrack)},
        {"favorites", c_velmor_music_get_favorites_cb, reinterpret_cast<void *>(onTrack)},
        {"radio", c_velmor_music_get_onyourwave_cb, reinterpret_cast<void *>(onTrack)},
        {"download", c_velmor_music_get_download_url_cb, reinterpret_cast<void *>(onAddress)},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(throwsWhileNewFails(c.parser, c.callback, "[{ not json")) << c.name;
        // Without the failure the same text is reported, once.
        g_deliveries = 0;
        method_ctx_t ctx{nullptr, c.callback, "100x100", "t", nullptr};
        c.parser(&ctx, "[{ not json", nullptr);
        EXPECT_EQ(g_deliveries, 1) << c.name;
    }
}

// Regression: a parser that threw while walking a parsed result left the parsed document behind.
TEST(PublicParsers, AParserCutShortByAnAllocationFailureLeavesNoBlockBehind) {
    const char *likes = R"({"library":{"tracks":[{"id":"1"},{"id":"2"}]}})";
    velmor::test::CountingAllocator counting;
    g_deliveries = 0;
    const bool threw = throwsWhileNewFails(c_velmor_music_get_favorites_cb,
                                           reinterpret_cast<void *>(onTrack), likes);
    counting.stop();
    EXPECT_FALSE(threw);
    EXPECT_EQ(counting.liveBlocks(), 0);
    EXPECT_EQ(g_deliveries, 0); // the walk ended before any request
}

TEST(PublicParsers, RecordsInHandAreDeliveredWhenNewFails) {
    // Covers are rewritten without new, so a track made before the failure is not lost.
    const char *tracks = R"({"tracks":[{"track":{"id":"7","coverUri":"host/path/%%"}}]})";
    velmor::test::CountingAllocator counting;
    g_deliveries = 0;
    const bool threw = throwsWhileNewFails(c_velmor_music_get_playlist_tracks_cb,
                                           reinterpret_cast<void *>(onTrack), tracks);
    counting.stop();
    EXPECT_FALSE(threw);
    EXPECT_EQ(g_deliveries, 1);
    EXPECT_EQ(counting.liveBlocks(), 0);
}

} // namespace
