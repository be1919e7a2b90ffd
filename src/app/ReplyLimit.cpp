/*
 * Turns a setting in MiB into the library's bytes: the shift by 20 makes 512 into 536,870,912.
 */
#include "app/ReplyLimit.h"

#include "platform/UserDefaults.h"

#include "cVelmorSettings.h"

namespace velmor {

void applyReplyLimitSetting() {
    long long megabytes =
        UserDefaults::standard().integerForKey(QStringLiteral("replyLimitMegabytes"));
    if (megabytes <= 0)
        megabytes = kDefaultReplyLimitMegabytes;
    c_velmor_set_limits(0, 0, megabytes << 20);
}

} // namespace velmor
