/*
 * Mixes clock, process and thread values into a 64-bit generator state, then draws UUIDs from it
 * and formats them as text. A caller seeds its state first, passes it to uuid4_gen for each UUID,
 * and can print the result with uuid4_to_s. Only seeding touches the shared atomics. Generating
 * changes the caller's state without a lock, so two threads must not use one state at once.
 */
#include "uuid4.h"

#include <atomic>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> g_seedCounter{0};
std::atomic<uint32_t> g_hashConstant{0x43b0d7e5u};

constexpr uint32_t kHashStep = 0x931e8875u;

uint32_t hashWith(uint32_t value, uint32_t xorConstant, uint32_t multiplyConstant) {
    value ^= xorConstant;
    value *= multiplyConstant;
    value ^= value >> 16;
    return value;
}

uint64_t monotonicTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t splitMix64(uint64_t &state) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

extern "C" void uuid4_seed(uuid4_state_t *state) {
    // The counter tells apart seedings that read the same clock tick.
    uint64_t seed = monotonicTicks() + g_seedCounter.fetch_add(1);

    // The constant advances by two multiplications per seeding; take both steps in one atomic
    // exchange so concurrent seedings never reuse a constant.
    uint32_t c0 = g_hashConstant.load();
    uint32_t c2;
    // A failed exchange loads the current constant into c0, so c2 is worked out again from it. The
    // products wrap at 32 bits.
    do {
        c2 = c0 * kHashStep * kHashStep;
    } while (!g_hashConstant.compare_exchange_weak(c0, c2));
    uint32_t c1 = c0 * kHashStep;

    uint32_t processHash = hashWith(static_cast<uint32_t>(getpid()), c0, c1);
    uint32_t threadHash = hashWith(static_cast<uint32_t>(syscall(SYS_gettid)), c1, c2);
    uint32_t mixed = 0xca01f9ddu * processHash - 0x4973f715u * threadHash;
    mixed ^= mixed >> 16;

    constexpr uint64_t M = 0x5851f42d4c957f2dull;
    const auto a = reinterpret_cast<uint64_t>(&getpid);
    const auto b = reinterpret_cast<uint64_t>(&uuid4_gen);
    uint64_t x = seed * M + (static_cast<uint64_t>(mixed) << 32);
    uint64_t y = x * M + a;
    *state = y * M + b;
}

extern "C" void uuid4_gen(uuid4_state_t *state, uuid4_t *uuid) {
    for (int half = 0; half < 2; ++half) {
        uint64_t value = splitMix64(*state);
        // Low byte first: 0x1122334455667788 puts 0x88 in the first byte of this half and 0x11 in
        // its last.
        for (int i = 0; i < 8; ++i)
            uuid->bytes[half * 8 + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // The high four bits hold the version, so 0xab becomes 0x4b.
    uuid->bytes[6] = static_cast<uint8_t>((uuid->bytes[6] & 0x0f) | 0x40);
    // The top two bits hold the variant, so 0xff becomes 0xbf.
    uuid->bytes[8] = static_cast<uint8_t>((uuid->bytes[8] & 0x3f) | 0x80);
}

extern "C" bool uuid4_to_s(const uuid4_t *uuid, char *buffer, size_t capacity) {
    // 32 digits, 4 dashes and the terminator make 37.
    if (capacity < 37)
        return false;
    static const char digits[] = "0123456789abcdef";
    char *out = buffer;
    for (int i = 0; i < 16; ++i) {
        *out++ = digits[uuid->bytes[i] >> 4];
        *out++ = digits[uuid->bytes[i] & 0x0f];
        if (i == 3 || i == 5 || i == 7 || i == 9)
            *out++ = '-';
    }
    *out = '\0';
    return true;
}
