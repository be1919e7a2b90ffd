// Remote-control events: the desktop's media controls (through MPRIS) and the window's media
// keys turn into these and go to the one handler the application sets.
//
// Threads: main thread only.
#pragma once

#include <functional>

namespace velmor {

struct RemoteControlEvent {
    enum Type { TypeRemoteControl = 2 };
    enum Subtype {
        SubtypePlay = 100,
        SubtypePause = 101,
        SubtypeStop = 102,
        SubtypeTogglePlayPause = 103,
        SubtypeNextTrack = 104,
        SubtypePreviousTrack = 105,
    };
    int type = TypeRemoteControl;
    int subtype = 0;
};

class RemoteControl {
  public:
    using Handler = std::function<void(const RemoteControlEvent &)>;

    static RemoteControl &shared();

    // Replaces the handler; an empty one drops events until another is set.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Hands the event to the handler, if one is set.
    void deliver(const RemoteControlEvent &event) const;
    void deliver(RemoteControlEvent::Subtype subtype) const {
        deliver(RemoteControlEvent{RemoteControlEvent::TypeRemoteControl, subtype});
    }

  private:
    Handler m_handler;
};

} // namespace velmor
