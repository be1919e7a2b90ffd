#include "platform/Log.h"

// Debug messages are off unless asked for; warnings and errors always show.
Q_LOGGING_CATEGORY(lcVelmor, "velmor", QtInfoMsg)
