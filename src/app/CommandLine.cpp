/*
 * Turns the process's arguments into a profile folder and a list of library settings, or prints an
 * answer and asks for the exit. CommandLine::parse first drops the options Qt's application object
 * reads, then hands the rest to a freshly built Options, and deals with errors, help and version
 * before it takes any value. The table kSettingOptions feeds the parser, the help text, the result
 * and optionName, so they agree on the names. No state is kept between calls.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <array>
#include <cstdio>

#ifndef VELMOR_VERSION
#error "VELMOR_VERSION must hold the project's version"
#endif

namespace velmor {

namespace {

struct SettingOption {
    const char *name;
    c_velmor_setting_t setting;
    const char *help;
};

// The row order is a rule: Options adds its setting options in this order, and CommandLine::parse
// pairs the two by index. A new row is enough to make an option known to the parser, the help and
// optionName.
constexpr std::array kSettingOptions = {
    SettingOption{"api-base", C_VELMOR_API_BASE, "API base address, https (VELMOR_API_BASE)."},
    SettingOption{"oauth-host", C_VELMOR_OAUTH_HOST,
                  "OAuth server host[:port] (VELMOR_OAUTH_HOST)."},
    SettingOption{"client-id", C_VELMOR_CLIENT_ID,
                  "OAuth client identifier, 32 lowercase hex digits (VELMOR_CLIENT_ID)."},
    SettingOption{"ca-file", C_VELMOR_CA_FILE,
                  "Extra trusted CA certificate file, PEM (VELMOR_CA_FILE)."},
};

// Options the application object reads and removes from the arguments itself.
constexpr std::array kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
constexpr std::array kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <size_t N> bool contains(const std::array<const char *, N> &names, const QString &name) {
    for (const char *candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

// Copies the arguments without Qt's own options, which the parser would refuse as unknown. For
// example, velmor -platform offscreen --profile p becomes velmor --profile p.
QStringList withoutQtOptions(const QStringList &arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // After a bare -- nothing is an option any more, so the rest is copied unread, the --
        // included.
        if (i > 0 && argument == QLatin1String("--")) {
            kept.append(arguments.mid(i));
            break;
        }
        if (i == 0 || !argument.startsWith(u'-')) {
            kept.append(argument);
            continue;
        }
        // One dash or two, with or without a value attached: -style=fusion and --style both come
        // down to style.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const bool hasInlineValue = equals >= 0;
        if (hasInlineValue)
            name.truncate(equals);
        if (contains(kQtFlags, name))
            continue;
        if (contains(kQtOptionsWithValue, name)) {
            // As the last argument the option has no value to skip; i then passes the end and the
            // loop stops.
            if (!hasInlineValue)
                ++i; // its value
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

struct Options {
    QCommandLineParser parser;
    // Not the parser's own help and version options: its --help-all lists Qt's options through
    // the application object, and both end the process from inside the parser.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                            QStringLiteral("Displays help on commandline options.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays version information.")};
    QCommandLineOption profile{QStringLiteral("profile"),
                               QStringLiteral("Keep settings, caches, sign-in data and the token "
                                              "in DIR, never in the user's own folders."),
                               QStringLiteral("DIR")};
    std::vector<QCommandLineOption> settings;

    Options() {
        parser.setApplicationDescription(QStringLiteral(
            "Velmor desktop client.\n\nSettings come from these options, else from the "
            "environment variables named beside them; VELMOR_CLIENT_SECRET (device sign-in) is "
            "read from the environment only, so it never shows in the process list."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(profile);
        for (const SettingOption &option : kSettingOptions) {
            settings.emplace_back(QString::fromLatin1(option.name),
                                  QString::fromLatin1(option.help), QStringLiteral("VALUE"));
            parser.addOption(settings.back());
        }
    }
};

// Writes in the locale's encoding, the counterpart of argumentsOf, and flushes so that no text
// waits in the stream's buffer.
void print(FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// /usr/bin/velmor gives velmor; an empty list gets the fixed name, so arguments[0] is not read.
QString programNameOf(const QStringList &arguments) {
    return arguments.isEmpty() ? QStringLiteral("velmor") : QFileInfo(arguments[0]).fileName();
}

} // namespace

QStringList CommandLine::argumentsOf(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString CommandLine::versionText() {
    return QStringLiteral("velmor %1\n").arg(QStringLiteral(VELMOR_VERSION));
}

QString CommandLine::helpText(const QString &programName) {
    Options options;
    // Without an application object the parser cannot name the program itself.
    return options.parser.helpText().replace(QLatin1String("<executable_name>"), programName);
}

QString CommandLine::optionName(c_velmor_setting_t setting) {
    for (const SettingOption &option : kSettingOptions)
        if (option.setting == setting)
            return QString::fromLatin1(option.name);
    return {};
}

CommandLine::Parsed CommandLine::parse(const QStringList &arguments) {
    Parsed parsed;
    Options options;
    const QString program = programNameOf(arguments);
    // Prints the message, marks the result as an option error and returns a copy of it, so a
    // failing check can simply return what this gives.
    auto fail = [&](const QString &message) {
        print(stderr,
              QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(program, message));
        parsed.shouldExit = true;
        parsed.exitCode = 2;
        return parsed;
    };
    if (!options.parser.parse(withoutQtOptions(arguments)))
        return fail(options.parser.errorText());
    // Help wins over version, and both come before the checks below: --help with a stray word
    // still prints the help and ends with 0. An unknown option has already failed above.
    if (options.parser.isSet(options.help)) {
        print(stdout, helpText(program));
        parsed.shouldExit = true;
        return parsed;
    }
    if (options.parser.isSet(options.version)) {
        print(stdout, versionText());
        parsed.shouldExit = true;
        return parsed;
    }
    if (const QStringList extra = options.parser.positionalArguments(); !extra.isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(extra.first()));
    if (options.parser.isSet(options.profile)) {
        const QString directory = options.parser.value(options.profile);
        // --profile= counts as set, with an empty value. It is refused here, so a profileDirectory
        // that is set holds a non-empty name.
        if (directory.isEmpty())
            return fail(QStringLiteral("--profile needs a folder"));
        parsed.profileDirectory = directory;
    }
    // Goes by rows, not by what was typed first: --ca-file x --api-base y yields api-base, then
    // ca-file. Options not given are left out, and values pass on as typed.
    for (size_t i = 0; i < kSettingOptions.size(); ++i)
        if (options.parser.isSet(options.settings[i]))
            parsed.settings.emplace_back(kSettingOptions[i].setting,
                                         options.parser.value(options.settings[i]));
    return parsed;
}

} // namespace velmor
