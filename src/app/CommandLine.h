// CommandLine: velmor's options. They are read before the application object exists, so that
// --help, --version and a mistyped option answer on a machine without a display, a session bus
// or a profile folder; the options Qt's application object takes for itself (-platform, -style,
// …) are left to it.
//
// Threads: main thread, before the application object is made.
#pragma once

#include "cVelmorSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velmor {

class CommandLine {
  public:
    // What the arguments ask for. With shouldExit, the answer (help, version or an error and a
    // hint) has been printed and the process ends with exitCode: 0, or 2 for an option error.
    struct Parsed {
        bool shouldExit = false;
        int exitCode = 0;
        std::optional<QString> profileDirectory;
        // Library settings in the order the options name them.
        std::vector<std::pair<c_velmor_setting_t, QString>> settings;
    };

    // arguments[0] is the program as started; printing goes to stdout (help, version) and
    // stderr (errors).
    static Parsed parse(const QStringList &arguments);
    static QStringList argumentsOf(int argc, char **argv);

    // The texts --help and --version print.
    static QString helpText(const QString &programName);
    static QString versionText();

    // The name a setting option has on the command line ("api-base").
    static QString optionName(c_velmor_setting_t setting);
};

} // namespace velmor
