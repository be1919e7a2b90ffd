// The largest API reply the client reads, from the setting "replyLimitMegabytes" (MiB; the
// default admits a playlist of 100,000 tracks, some 150 MB). The library checks each reply
// against it while the reply streams in, and a list whose reply passes it says so.
//
// Threads: main thread, before the first request.
#pragma once

namespace velmor {

constexpr long long kDefaultReplyLimitMegabytes = 512;

// Hands the setting to the library; a missing or non-positive value gives the default.
void applyReplyLimitSetting();

} // namespace velmor
