#pragma once

// The application's one logging category. Every message of the client goes through it, so a
// user can silence or enable the client's output with QT_LOGGING_RULES="velmor.debug=true".
// Qt logging may be used from any thread.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVelmor)
