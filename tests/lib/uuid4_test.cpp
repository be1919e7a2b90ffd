// Play and device ids: layout, version and variant, the capacity rule, and distinctness.
#include "uuid4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Uuid4, TextHasTheLayoutVersionAndVariant) {
    // The fixed 4 opening the third group is the version. The fourth group opens with 8, 9, a or b
    // because the variant sets its top two bits to 10 and leaves the lower two free.
    const std::regex layout("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        uuid4_state_t state;
        uuid4_t uuid;
        // Seeding anew on each turn puts the seeding under test too: two equal seeds would yield
        // equal ids and leave the set below 10000.
        uuid4_seed(&state);
        uuid4_gen(&state, &uuid);
        char text[37];
        ASSERT_TRUE(uuid4_to_s(&uuid, text, sizeof text));
        ASSERT_EQ(std::strlen(text), 36u);
        ASSERT_TRUE(std::regex_match(text, layout)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Uuid4, TextNeedsThirtySevenBytes) {
    uuid4_t uuid{};
    // One byte short: the 36 characters would fit, but not their terminator. The fill lets the
    // loop below prove that a refusal writes nothing, not even a shortened text.
    char small[36];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(uuid4_to_s(&uuid, small, sizeof small));
    for (char c : small)
        EXPECT_EQ(c, 'x');
    char exact[37];
    EXPECT_TRUE(uuid4_to_s(&uuid, exact, sizeof exact));
    EXPECT_STREQ(exact, "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid4, BytesFollowSplitMixLeastSignificantFirst) {
    // From state 0 the first SplitMix64 outputs are 0xe220a8397b1dcdaf and 0x6e789e6aa1b965f4.
    uuid4_state_t state = 0;
    uuid4_t uuid;
    uuid4_gen(&state, &uuid);
    char text[37];
    uuid4_to_s(&uuid, text, sizeof text);
    // Low byte first, the first output reads af cd 1d 7b 39 a8 20 e2, and the version turns 20
    // into 40. The second starts with f4, which the variant turns into b4.
    EXPECT_STREQ(text, "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
}

TEST(Uuid4, SeedingsDifferEvenInOneThreadAndOneTick) {
    uuid4_state_t a, b;
    uuid4_seed(&a);
    uuid4_seed(&b);
    EXPECT_NE(a, b);
}

TEST(Uuid4, ConcurrentSeedingsStayDistinct) {
    std::vector<std::vector<uuid4_state_t>> states(8);
    std::vector<std::thread> threads;
    // No lock is needed: each thread appends to its own inner vector, the outer one keeps its
    // size, and the lists are read only after the joins.
    for (auto &list : states)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i) {
                uuid4_state_t state;
                uuid4_seed(&state);
                list.push_back(state);
            }
        });
    for (auto &t : threads)
        t.join();
    std::set<uuid4_state_t> all;
    for (auto &list : states)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
}

} // namespace
