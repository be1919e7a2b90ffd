// Replies parsed into an arena: documents bigger than many blocks read back whole, two threads
// parse at once without mixing their blocks, and the blocks of everything else cJSON frees on a
// thread that holds an arena still go back to the allocator.
#include "CountingAllocator.h"
#include "alloc.h"
#include "cVelmorMusic.h"
#include "jsonarena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Many small nodes, and one text longer than the first blocks, so that the parse spans blocks
// of every size and one made for a single allocation.
std::string bigDocument(int entries, char letter) {
    std::string text = "{\"long\":\"" + std::string(300000, letter) + "\",\"list\":[";
    for (int i = 0; i < entries; ++i)
        text += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) + ",\"t\":\"" + letter +
                std::to_string(i) + "\"}";
    return text + "]}";
}

// Whether the document is exactly what bigDocument(entries, letter) wrote.
::testing::AssertionResult readsBack(const cJSON *document, int entries, char letter) {
    const cJSON *text = cJSON_GetObjectItem(document, "long");
    if (!cJSON_IsString(text) || std::string(text->valuestring) != std::string(300000, letter))
        return ::testing::AssertionFailure() << "the long text changed";
    const cJSON *list = cJSON_GetObjectItem(document, "list");
    if (cJSON_GetArraySize(list) != entries)
        return ::testing::AssertionFailure() << cJSON_GetArraySize(list) << " entries";
    int i = 0;
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, list) {
        const cJSON *t = cJSON_GetObjectItem(entry, "t");
        if (cJSON_GetObjectItem(entry, "n")->valueint != i || !cJSON_IsString(t) ||
            std::string(t->valuestring) != letter + std::to_string(i))
            return ::testing::AssertionFailure() << "entry " << i << " changed";
        ++i;
    }
    return ::testing::AssertionSuccess();
}

TEST(JsonArena, TwoThreadsParseBigDocumentsAtOnceAndEachReadsBackItsOwn) {
    const std::string first = bigDocument(60000, 'a');
    const std::string second = bigDocument(50000, 'b');
    ::testing::AssertionResult firstRead = ::testing::AssertionFailure();
    ::testing::AssertionResult secondRead = ::testing::AssertionFailure();
    std::thread other([&] {
        cvm_json_arena arena;
        secondRead = readsBack(arena.parse(second.data(), second.size()), 50000, 'b');
    });
    {
        cvm_json_arena arena;
        firstRead = readsBack(arena.parse(first.data(), first.size()), 60000, 'a');
    }
    other.join();
    EXPECT_TRUE(firstRead);
    EXPECT_TRUE(secondRead);
}

TEST(JsonArena, WhatIsNotTheArenasIsFreedAndTheArenaLeavesNothingBehind) {
    velmor::test::CountingAllocator counting;
    {
        cvm_json_arena arena;
        const std::string text = bigDocument(1000, 'c');
        ASSERT_TRUE(readsBack(arena.parse(text.data(), text.size()), 1000, 'c'));
        // Printed and parsed outside the arena while it lives: their blocks are the allocator's.
        cJSON *own = cJSON_Parse("{\"a\":[1,2,3],\"b\":\"text\"}");
        ASSERT_TRUE(own);
        char *again = cJSON_PrintUnformatted(own);
        ASSERT_TRUE(again);
        EXPECT_STREQ(again, "{\"a\":[1,2,3],\"b\":\"text\"}");
        cJSON_free(again);
        cJSON_Delete(own);
        // Text that is not JSON: what the parse made before it stopped stays in the arena.
        EXPECT_EQ(arena.parse("{\"a\":[1,2,", 10), nullptr);
    }
    counting.stop();
    EXPECT_EQ(counting.liveBlocks(), 0);
}

} // namespace
