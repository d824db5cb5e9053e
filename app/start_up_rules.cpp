#include "app/start_up_rules.h"

#include <QFileInfo>

namespace gearloft {

QString SiblingFilePath(const QString& programPath, const QString& extension) {
    const qsizetype nameStart = programPath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= nameStart ? programPath.left(dot) : programPath;
    return stem + QLatin1Char('.') + extension;
}

QString ProgramDir(const QString& programPath) {
    return QFileInfo(programPath).absolutePath();
}

bool HasNoSplashSwitch(const QStringList& arguments) {
    const QString line = arguments.join(QLatin1Char(' ')).toLower();
    return line.contains(QLatin1String("-nosplash")) || line.contains(QLatin1String("/nosplash"));
}

CommandLineRequest ReadCommandLine(const QStringList& arguments, QString* unknown) {
    // The toolkit's own options: those that take a value, then those that
    // stand alone. Either may be written with one or two dashes.
    static const QStringList kWithValue = {
        QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),
        QStringLiteral("style"),         QStringLiteral("stylesheet"),
        QStringLiteral("session"),       QStringLiteral("display"),
        QStringLiteral("geometry"),      QStringLiteral("title"),
        QStringLiteral("name"),          QStringLiteral("visual"),
        QStringLiteral("ncols"),         QStringLiteral("cmap"),
        QStringLiteral("fontengine")};
    static const QStringList kAlone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                       QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                       QStringLiteral("sync"),    QStringLiteral("testability")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (HasNoSplashSwitch({argument}) || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            return CommandLineRequest::kHelp;
        }
        if (argument == QLatin1String("--version")) {
            return CommandLineRequest::kVersion;
        }
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached) {
            name.truncate(equals);
        }
        if (kWithValue.contains(name)) {
            if (!valueAttached) {
                ++i;  // the value is the next word, whatever it says
            }
            continue;
        }
        if (kAlone.contains(name) && !valueAttached) {
            continue;
        }
        *unknown = argument;
        return CommandLineRequest::kUsage;
    }
    return CommandLineRequest::kRun;
}

QString CommandLineUsage(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [-nosplash] [--help] [--version]\n"
               "The level equipment editor for Qelmarch: the equipment a player carries in\n"
               "each level and the number of spears, and the game started on a chosen level.\n"
               "\n"
               "  -nosplash   start without the splash screen (also /nosplash, in any case)\n"
               "  -h, --help  show this help and end\n"
               "  --version   show the version and end\n"
               "\n"
               "Options of the window system, such as -platform NAME or -style NAME, are\n"
               "taken as well. Without a window, see gearloft-cli(1).\n")
        .arg(program);
}

std::uint32_t SplashDuration(int setting, bool noSplashSwitch) {
    if (noSplashSwitch) {
        return 0;
    }
    auto duration = static_cast<std::uint32_t>(setting);
    if (duration > 10000) {
        duration = 10000;
    }
    if (duration < 500) {
        duration = 0;
    }
    return duration;
}

}  // namespace gearloft
