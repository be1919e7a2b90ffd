// Playback times as the transport shows them: m:ss, h:mm:ss past an hour.
#pragma once

#include <QString>

namespace velmor {

QString playbackTimeText(double seconds);

} // namespace velmor
