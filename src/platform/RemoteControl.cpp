#include "platform/RemoteControl.h"

namespace velmor {

RemoteControl &RemoteControl::shared() {
    static RemoteControl remoteControl;
    return remoteControl;
}

void RemoteControl::deliver(const RemoteControlEvent &event) const {
    // A copy, so that a handler may replace itself while it runs.
    if (Handler handler = m_handler)
        handler(event);
}

} // namespace velmor
