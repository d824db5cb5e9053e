#include "app/game_managers.h"

#include "app/manager_files.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace gearloft {
namespace {

constexpr char kSteamFlatpak[] = "com.valvesoftware.Steam";
constexpr char kBottlesFlatpak[] = "com.usebottles.bottles";
// No manager folder holds more configuration files than this; a folder with
// more is not read further.
constexpr int kMaxConfigFiles = 2000;

QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool IsPrefixFolder(const QString& folder) {
    return QFileInfo(folder + QStringLiteral("/system.reg")).isFile();
}

// A name that stays inside its folder: no separator, not "." or "..".
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(u'\0'));
}

bool IsAppId(const QString& id) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return digits.match(id).hasMatch();
}

// The files of a folder with a suffix, in name order, at most kMaxConfigFiles.
QStringList ConfigFiles(const QString& folder, const QString& pattern) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
        if (files.size() >= kMaxConfigFiles) {
            break;
        }
        files.append(dir.filePath(name));
    }
    return files;
}

std::optional<ManagerEntries> ReadYamlFile(const QString& path) {
    QByteArray bytes;
    if (!ReadManagerFile(path, &bytes)) {
        return std::nullopt;
    }
    return ParseSimpleYaml(bytes);
}

std::optional<ManagerEntries> ReadSteamFile(const QString& path) {
    QByteArray bytes;
    if (!ReadManagerFile(path, &bytes)) {
        return std::nullopt;
    }
    return ParseSteamKeyValues(bytes);
}

// Heroic's settings of one game: GamesConfig/<app name>.json holds an object
// under the app name.
std::optional<QJsonObject> ReadHeroicGame(const QString& path, const QString& appName) {
    QByteArray bytes;
    if (!ReadManagerFile(path, &bytes)) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue game = document.object().value(appName);
    if (!game.isObject()) {
        return std::nullopt;
    }
    return game.toObject();
}

QString HeroicFile(const ManagerFolder& folder, const QString& appName) {
    return folder.path + QLatin1Char('/') + appName + QStringLiteral(".json");
}

// The prefix a Heroic game's settings name: the folder itself for Wine, its
// "pfx" for Proton, which keeps its own files beside the prefix.
QString HeroicPrefix(const QJsonObject& game) {
    const QString prefix = game.value(QStringLiteral("winePrefix")).toString();
    if (prefix.isEmpty()) {
        return QString();
    }
    const QString type = game.value(QStringLiteral("wineVersion"))
                             .toObject()
                             .value(QStringLiteral("type"))
                             .toString();
    return type == QLatin1String("proton") ? prefix + QStringLiteral("/pfx") : prefix;
}

bool FlatpakAppInstalled(const ManagerFolders& folders, const QString& appId) {
    return std::any_of(folders.flatpakApps.begin(), folders.flatpakApps.end(),
                       [&](const QString& apps) { return QFileInfo(apps + '/' + appId).isDir(); });
}

// The file called exeName in any letter case in dir, a regular file only;
// empty when there is none.
QString ExeIn(const QDir& dir, const QString& exeName) {
    for (const QString& entry : dir.entryList(QDir::Files, QDir::Name)) {
        if (entry.compare(exeName, Qt::CaseInsensitive) == 0 &&
            QFileInfo(dir.filePath(entry)).isFile()) {
            return dir.filePath(entry);
        }
    }
    return QString();
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// "NAME=value" for the launch's environment; names that are not names are
// dropped.
void AddEnvironment(ResolvedLaunch* resolved, const QString& name, const QString& value) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (valid.match(name).hasMatch()) {
        resolved->environment.append(name + QLatin1Char('=') + value);
    }
}

// The arguments as one command-line text, each quoted when it must be, for
// programs that take the game's arguments as one text.
QString JoinArguments(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+,@%-]+$"));
        if (plain.match(argument).hasMatch()) {
            quoted.append(argument);
        } else {
            QString text = argument;
            text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
            quoted.append(QLatin1Char('\'') + text + QLatin1Char('\''));
        }
    }
    return quoted.join(QLatin1Char(' '));
}

QString CannotStart(const LaunchCommand& command) {
    return QStringLiteral("ERROR: Cannot start '%1'!\n").arg(command.program);
}

const QString& NoOtherWine() {
    static const QString text = QStringLiteral(
        "\nGearloft does not start it with another Wine, which would change the manager's "
        "prefix.");
    return text;
}

// ---------------------------------------------------------------------------
// Starting through each owner

bool SteamLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                 const ManagerFolders& folders, const ProgramFinder& findProgram,
                 ResolvedLaunch* resolved, QString* whyNot) {
    const QStringList applaunch =
        QStringList{QStringLiteral("-applaunch"), owner.id} + command.arguments;
    if (!owner.flatpak) {
        const QString steam = findProgram(QStringLiteral("steam"));
        if (steam.isEmpty()) {
            *whyNot = CannotStart(command) +
                      QStringLiteral(
                          "The game is installed in Steam (app %1), and Steam is not installed: "
                          "install the package \"steam-installer\" to start it.")
                          .arg(owner.id) +
                      NoOtherWine();
            return false;
        }
        *resolved = ResolvedLaunch{steam, applaunch, command.workingDir, {}};
        return true;
    }
    const QString flatpak = findProgram(QStringLiteral("flatpak"));
    if (flatpak.isEmpty() || !FlatpakAppInstalled(folders, QLatin1String(kSteamFlatpak))) {
        *whyNot =
            CannotStart(command) +
            QStringLiteral(
                "The game is installed in the Flatpak of Steam (app %1), and %2 is not "
                "installed: install %3 to start it.")
                .arg(owner.id,
                     flatpak.isEmpty() ? QStringLiteral("Flatpak") : QLatin1String(kSteamFlatpak),
                     flatpak.isEmpty()
                         ? QStringLiteral("the package \"flatpak\"")
                         : QStringLiteral("%1 from Flathub").arg(QLatin1String(kSteamFlatpak))) +
            NoOtherWine();
        return false;
    }
    *resolved =
        ResolvedLaunch{flatpak,
                       QStringList{QStringLiteral("run"), QLatin1String(kSteamFlatpak)} + applaunch,
                       command.workingDir,
                       {}};
    return true;
}

bool BottlesLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                   const ManagerFolders& folders, const ProgramFinder& findProgram,
                   ResolvedLaunch* resolved, QString* whyNot) {
    const std::optional<ManagerEntries> bottle =
        ReadYamlFile(owner.id + QStringLiteral("/bottle.yml"));
    if (!bottle) {
        *whyNot = CannotStart(command) +
                  QStringLiteral("The bottle's configuration '%1' cannot be read.")
                      .arg(owner.id + QStringLiteral("/bottle.yml")) +
                  NoOtherWine();
        return false;
    }
    QString name = ManagerValue(*bottle, {QStringLiteral("Name")});
    if (name.isEmpty()) {
        name = QFileInfo(owner.id).fileName();
    }
    QStringList arguments{QStringLiteral("run"), QStringLiteral("-b"), name, QStringLiteral("-e"),
                          command.program};
    if (!command.arguments.isEmpty()) {
        arguments += {QStringLiteral("-a"), JoinArguments(command.arguments)};
    }
    if (!owner.flatpak) {
        const QString cli = findProgram(QStringLiteral("bottles-cli"));
        if (cli.isEmpty()) {
            *whyNot = CannotStart(command) +
                      QStringLiteral(
                          "The game is in the bottle \"%1\", and Bottles is not installed (there "
                          "is no bottles-cli): install Bottles to start it.")
                          .arg(name) +
                      NoOtherWine();
            return false;
        }
        *resolved = ResolvedLaunch{cli, arguments, command.workingDir, {}};
        return true;
    }
    const QString flatpak = findProgram(QStringLiteral("flatpak"));
    if (flatpak.isEmpty() || !FlatpakAppInstalled(folders, QLatin1String(kBottlesFlatpak))) {
        *whyNot =
            CannotStart(command) +
            QStringLiteral(
                "The game is in the bottle \"%1\" of the Flatpak of Bottles, and %2 is "
                "not installed: install %3 to start it.")
                .arg(name,
                     flatpak.isEmpty() ? QStringLiteral("Flatpak") : QLatin1String(kBottlesFlatpak),
                     flatpak.isEmpty()
                         ? QStringLiteral("the package \"flatpak\"")
                         : QStringLiteral("%1 from Flathub").arg(QLatin1String(kBottlesFlatpak))) +
            NoOtherWine();
        return false;
    }
    *resolved =
        ResolvedLaunch{flatpak,
                       QStringList{QStringLiteral("run"), QStringLiteral("--command=bottles-cli"),
                                   QLatin1String(kBottlesFlatpak)} +
                           arguments,
                       command.workingDir,
                       {}};
    return true;
}

// A path of a Lutris game's "game:" section; Lutris reads "~/" as the
// home folder.
QString LutrisPath(const ManagerEntries& game, const QString& key, const ManagerFolders& folders) {
    const QString path = ManagerValue(game, {QStringLiteral("game"), key});
    if (path.startsWith(QLatin1String("~/")) && !folders.home.isEmpty()) {
        return folders.home + path.mid(1);
    }
    return path;
}

// The name of the newest Wine build in Lutris's folders, as Lutris picks one
// when neither the game nor the runner names a version.
QString NewestLutrisBuild(const ManagerFolders& folders) {
    QStringList versions;
    for (const QString& builds : folders.lutrisWineBuilds) {
        for (const QString& version : QDir(builds).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (IsExecutableFile(builds + '/' + version + QStringLiteral("/bin/wine"))) {
                versions.append(version);
            }
        }
    }
    if (versions.isEmpty()) {
        return QString();
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), collator);
    return versions.last();
}

bool LutrisLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                  const ManagerFolders& folders, const ProgramFinder& findProgram,
                  ResolvedLaunch* resolved, QString* whyNot) {
    std::optional<ManagerEntries> game;
    QString file;
    for (const QString& games : folders.lutrisGames) {
        file = games + '/' + owner.id + QStringLiteral(".yml");
        if (QFileInfo::exists(file)) {
            game = ReadYamlFile(file);
            break;
        }
    }
    if (!game) {
        *whyNot =
            CannotStart(command) +
            QStringLiteral("The game's Lutris configuration \"%1\" cannot be read.").arg(owner.id) +
            NoOtherWine();
        return false;
    }
    QString version = ManagerValue(*game, {QStringLiteral("wine"), QStringLiteral("version")});
    for (const QString& runners : folders.lutrisRunnerConfigs) {
        if (!version.isEmpty()) {
            break;
        }
        if (const std::optional<ManagerEntries> runner =
                ReadYamlFile(runners + QStringLiteral("/wine.yml"))) {
            version = ManagerValue(*runner, {QStringLiteral("wine"), QStringLiteral("version")});
        }
    }
    if (version.isEmpty()) {
        version = NewestLutrisBuild(folders);
    }
    QString wine;
    if (version.isEmpty() || version == QLatin1String("system")) {
        wine = findProgram(QStringLiteral("wine"));
        if (wine.isEmpty()) {
            *whyNot = CannotStart(command) +
                      QStringLiteral(
                          "Lutris starts this game with the system's Wine, and Wine is not "
                          "installed: install the package \"wine\" to start it.");
            return false;
        }
    } else {
        if (IsPlainName(version)) {
            for (const QString& builds : folders.lutrisWineBuilds) {
                const QString candidate = builds + '/' + version + QStringLiteral("/bin/wine");
                if (IsExecutableFile(candidate)) {
                    wine = candidate;
                    break;
                }
            }
        }
        if (wine.isEmpty()) {
            *whyNot = CannotStart(command) +
                      QStringLiteral(
                          "Lutris starts this game with the Wine build \"%1\", which is not "
                          "installed: install it in Lutris (Preferences, Runners, Wine) to "
                          "start the game.")
                          .arg(version) +
                      NoOtherWine();
            return false;
        }
    }

    QString prefix = LutrisPath(*game, QStringLiteral("prefix"), folders);
    if (prefix.isEmpty()) {
        prefix = command.winePrefix;
    }
    QStringList arguments{command.program};
    arguments += QProcess::splitCommand(
        ManagerValue(*game, {QStringLiteral("game"), QStringLiteral("args")}));
    arguments += command.arguments;
    QString workingDir = LutrisPath(*game, QStringLiteral("working_dir"), folders);
    if (workingDir.isEmpty()) {
        workingDir = command.workingDir;
    }
    *resolved = ResolvedLaunch{wine, arguments, workingDir, {}};
    if (!prefix.isEmpty()) {
        AddEnvironment(resolved, QStringLiteral("WINEPREFIX"), prefix);
    }
    const QString arch = ManagerValue(*game, {QStringLiteral("game"), QStringLiteral("arch")});
    if (arch == QLatin1String("win32") || arch == QLatin1String("win64")) {
        AddEnvironment(resolved, QStringLiteral("WINEARCH"), arch);
    }
    // Lutris turns esync and fsync on unless the game's options turn them off.
    const auto off = [&](const char* option) {
        const QString value =
            ManagerValue(*game, {QStringLiteral("wine"), QLatin1String(option)}).toLower();
        return value == QLatin1String("false") || value == QLatin1String("no");
    };
    if (!off("esync")) {
        AddEnvironment(resolved, QStringLiteral("WINEESYNC"), QStringLiteral("1"));
    }
    if (!off("fsync")) {
        AddEnvironment(resolved, QStringLiteral("WINEFSYNC"), QStringLiteral("1"));
    }
    for (const ManagerEntry& variable :
         ManagerChildren(*game, {QStringLiteral("system"), QStringLiteral("env")})) {
        AddEnvironment(resolved, variable.keys.last(), variable.value);
    }
    return true;
}

bool HeroicLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                  const ManagerFolders& folders, ResolvedLaunch* resolved, QString* whyNot) {
    std::optional<QJsonObject> game;
    for (const ManagerFolder& configs : folders.heroicConfigs) {
        const QString file = HeroicFile(configs, owner.id);
        if (QFileInfo::exists(file)) {
            game = ReadHeroicGame(file, owner.id);
            break;
        }
    }
    if (!game) {
        *whyNot =
            CannotStart(command) +
            QStringLiteral("The game's Heroic settings \"%1\" cannot be read.").arg(owner.id) +
            NoOtherWine();
        return false;
    }
    const QJsonObject build = game->value(QStringLiteral("wineVersion")).toObject();
    const QString bin = build.value(QStringLiteral("bin")).toString();
    const QString type = build.value(QStringLiteral("type")).toString();
    QString name = build.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) {
        name = bin;
    }
    const QString prefix = game->value(QStringLiteral("winePrefix")).toString();
    if (type != QLatin1String("wine") && type != QLatin1String("proton")) {
        *whyNot = CannotStart(command) +
                  QStringLiteral(
                      "Heroic starts this game with \"%1\", which Gearloft cannot use: start "
                      "the game from Heroic.")
                      .arg(name);
        return false;
    }
    if (!QDir::isAbsolutePath(bin) || !IsExecutableFile(bin)) {
        *whyNot = CannotStart(command) +
                  QStringLiteral(
                      "Heroic starts this game with \"%1\", which is not installed: install it "
                      "in Heroic's Wine Manager to start the game.")
                      .arg(name) +
                  NoOtherWine();
        return false;
    }
    if (type == QLatin1String("proton")) {
        // Proton keeps its prefix in <prefix>/pfx and its own files beside it.
        *resolved =
            ResolvedLaunch{bin,
                           QStringList{QStringLiteral("run"), command.program} + command.arguments,
                           command.workingDir,
                           {}};
        AddEnvironment(resolved, QStringLiteral("STEAM_COMPAT_DATA_PATH"), prefix);
        QString steam;
        for (const ManagerFolder& root : folders.steamRoots) {
            if (QFileInfo(root.path).isDir()) {
                steam = root.path;
                break;
            }
        }
        AddEnvironment(resolved, QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), steam);
    } else {
        *resolved = ResolvedLaunch{
            bin, QStringList{command.program} + command.arguments, command.workingDir, {}};
        AddEnvironment(resolved, QStringLiteral("WINEPREFIX"), prefix);
    }
    if (game->value(QStringLiteral("enableEsync")).toBool(false)) {
        AddEnvironment(resolved, QStringLiteral("WINEESYNC"), QStringLiteral("1"));
    }
    if (game->value(QStringLiteral("enableFsync")).toBool(false)) {
        AddEnvironment(resolved, QStringLiteral("WINEFSYNC"), QStringLiteral("1"));
    }
    // Heroic spells this setting so.
    for (const QJsonValue& option : game->value(QStringLiteral("enviromentOptions")).toArray()) {
        const QJsonObject pair = option.toObject();
        AddEnvironment(resolved, pair.value(QStringLiteral("key")).toString(),
                       pair.value(QStringLiteral("value")).toString());
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

ManagerFolders ManagerFolders::ForUser(const QProcessEnvironment& environment,
                                       const QString& home) {
    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = home + QStringLiteral("/.local/share");
    }
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) {
        configHome = home + QStringLiteral("/.config");
    }
    const QString var = home + QStringLiteral("/.var/app/");
    const QString lutrisFlatpak = var + QStringLiteral("net.lutris.Lutris");

    ManagerFolders folders;
    folders.home = home;
    folders.steamRoots = {
        {home + QStringLiteral("/.steam/steam"), false},
        {home + QStringLiteral("/.steam/root"), false},
        {dataHome + QStringLiteral("/Steam"), false},
        {var + QLatin1String(kSteamFlatpak) + QStringLiteral("/.local/share/Steam"), true},
        {var + QLatin1String(kSteamFlatpak) + QStringLiteral("/data/Steam"), true},
    };
    folders.lutrisGames = {dataHome + QStringLiteral("/lutris/games"),
                           configHome + QStringLiteral("/lutris/games"),
                           lutrisFlatpak + QStringLiteral("/data/lutris/games"),
                           lutrisFlatpak + QStringLiteral("/config/lutris/games")};
    folders.lutrisRunnerConfigs = {configHome + QStringLiteral("/lutris/runners"),
                                   dataHome + QStringLiteral("/lutris/runners"),
                                   lutrisFlatpak + QStringLiteral("/config/lutris/runners")};
    folders.lutrisWineBuilds = {dataHome + QStringLiteral("/lutris/runners/wine"),
                                lutrisFlatpak + QStringLiteral("/data/lutris/runners/wine")};
    folders.bottles = {
        {dataHome + QStringLiteral("/bottles/bottles"), false},
        {var + QLatin1String(kBottlesFlatpak) + QStringLiteral("/data/bottles/bottles"), true},
    };
    folders.heroicConfigs = {
        {configHome + QStringLiteral("/heroic/GamesConfig"), false},
        {var + QStringLiteral("com.heroicgameslauncher.hgl/config/heroic/GamesConfig"), true},
    };
    folders.flatpakApps = {dataHome + QStringLiteral("/flatpak/app"),
                           QStringLiteral("/var/lib/flatpak/app")};
    return folders;
}

QString PrefixOwner::ToText() const {
    switch (kind) {
        case OwnerKind::None:
            return QString();
        case OwnerKind::Steam:
            return (flatpak ? QStringLiteral("steam-flatpak:") : QStringLiteral("steam:")) + id;
        case OwnerKind::Lutris:
            return QStringLiteral("lutris:") + id;
        case OwnerKind::Bottles:
            return (flatpak ? QStringLiteral("bottles-flatpak:") : QStringLiteral("bottles:")) + id;
        case OwnerKind::Heroic:
            return QStringLiteral("heroic:") + id;
    }
    return QString();
}

PrefixOwner PrefixOwner::FromText(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return {};
    }
    const QString kind = text.left(colon);
    const QString id = text.mid(colon + 1);
    if ((kind == QLatin1String("steam") || kind == QLatin1String("steam-flatpak")) && IsAppId(id)) {
        return {OwnerKind::Steam, kind != QLatin1String("steam"), id};
    }
    if (kind == QLatin1String("lutris") && IsPlainName(id)) {
        return {OwnerKind::Lutris, false, id};
    }
    if ((kind == QLatin1String("bottles") || kind == QLatin1String("bottles-flatpak")) &&
        QDir::isAbsolutePath(id) && QDir::cleanPath(id) == id) {
        return {OwnerKind::Bottles, kind != QLatin1String("bottles"), id};
    }
    if (kind == QLatin1String("heroic") && IsPlainName(id)) {
        return {OwnerKind::Heroic, false, id};
    }
    return {};
}

QString PrefixOwner::ManagerName() const {
    switch (kind) {
        case OwnerKind::None:
            return QString();
        case OwnerKind::Steam:
            return flatpak ? QStringLiteral("Steam (Flatpak)") : QStringLiteral("Steam");
        case OwnerKind::Lutris:
            return QStringLiteral("Lutris");
        case OwnerKind::Bottles:
            return flatpak ? QStringLiteral("Bottles (Flatpak)") : QStringLiteral("Bottles");
        case OwnerKind::Heroic:
            return QStringLiteral("Heroic");
    }
    return QString();
}

std::vector<ManagerFolder> SteamLibraries(const ManagerFolders& folders) {
    std::vector<ManagerFolder> libraries;
    QSet<QString> seen;
    const auto add = [&](const QString& path, bool flatpak) {
        if (!QFileInfo(path + QStringLiteral("/steamapps")).isDir()) {
            return;
        }
        const QString canonical = Canonical(path);
        if (!seen.contains(canonical)) {
            seen.insert(canonical);
            libraries.push_back({QDir::cleanPath(path), flatpak});
        }
    };
    for (const ManagerFolder& root : folders.steamRoots) {
        add(root.path, root.flatpak);
        for (const QString& list : {root.path + QStringLiteral("/steamapps/libraryfolders.vdf"),
                                    root.path + QStringLiteral("/config/libraryfolders.vdf")}) {
            const std::optional<ManagerEntries> entries = ReadSteamFile(list);
            if (!entries) {
                continue;
            }
            for (const ManagerEntry& entry : *entries) {
                // Today "libraryfolders" { "1" { "path" "..." } }; before
                // 2021 "LibraryFolders" { "1" "..." }.
                const bool current =
                    entry.keys.size() == 3 &&
                    entry.keys[2].compare(QLatin1String("path"), Qt::CaseInsensitive) == 0;
                const bool old = entry.keys.size() == 2 && IsAppId(entry.keys[1]);
                if ((current || old) && QDir::isAbsolutePath(entry.value)) {
                    add(entry.value, root.flatpak);
                }
            }
        }
    }
    return libraries;
}

QStringList ManagedPrefixes(const ManagerFolders& folders) {
    QStringList prefixes;
    for (const QString& games : folders.lutrisGames) {
        for (const QString& file : ConfigFiles(games, QStringLiteral("*.yml"))) {
            if (const std::optional<ManagerEntries> game = ReadYamlFile(file)) {
                const QString prefix = LutrisPath(*game, QStringLiteral("prefix"), folders);
                if (QDir::isAbsolutePath(prefix) && IsPrefixFolder(prefix)) {
                    prefixes.append(prefix);
                }
            }
        }
    }
    for (const ManagerFolder& bottles : folders.bottles) {
        const QDir dir(bottles.path);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (IsPrefixFolder(dir.filePath(name))) {
                prefixes.append(dir.filePath(name));
            }
        }
    }
    for (const ManagerFolder& configs : folders.heroicConfigs) {
        for (const QString& file : ConfigFiles(configs.path, QStringLiteral("*.json"))) {
            if (const std::optional<QJsonObject> game =
                    ReadHeroicGame(file, QFileInfo(file).completeBaseName())) {
                const QString prefix = HeroicPrefix(*game);
                if (QDir::isAbsolutePath(prefix) && IsPrefixFolder(prefix)) {
                    prefixes.append(prefix);
                }
            }
        }
    }
    return prefixes;
}

PrefixOwner OwnerOfPrefix(const QString& prefix, const ManagerFolders& folders) {
    if (prefix.isEmpty()) {
        return {};
    }
    const QString canonical = Canonical(prefix);

    // Steam's compatibility prefixes are known by their place alone, so that
    // no Wine touches one even when Steam's own files are gone.
    static const QRegularExpression compatdata(
        QStringLiteral("/steamapps/compatdata/([0-9]{1,10})/pfx$"));
    for (const QString& path : {QDir::cleanPath(prefix), canonical}) {
        const QRegularExpressionMatch match = compatdata.match(path);
        if (!match.hasMatch()) {
            continue;
        }
        PrefixOwner owner{OwnerKind::Steam, false, match.captured(1)};
        bool known = false;
        for (const ManagerFolder& library : SteamLibraries(folders)) {
            if (canonical.startsWith(Canonical(library.path) +
                                     QStringLiteral("/steamapps/compatdata/"))) {
                owner.flatpak = library.flatpak;
                known = true;
                break;
            }
        }
        if (!known) {
            owner.flatpak = path.contains(QStringLiteral("/.var/app/") +
                                          QLatin1String(kSteamFlatpak) + QLatin1Char('/'));
        }
        return owner;
    }

    for (const ManagerFolder& configs : folders.heroicConfigs) {
        for (const QString& file : ConfigFiles(configs.path, QStringLiteral("*.json"))) {
            const QString appName = QFileInfo(file).completeBaseName();
            if (const std::optional<QJsonObject> game = ReadHeroicGame(file, appName)) {
                const QString named = HeroicPrefix(*game);
                if (!named.isEmpty() && Canonical(named) == canonical && IsPlainName(appName)) {
                    return {OwnerKind::Heroic, configs.flatpak, appName};
                }
            }
        }
    }
    for (const QString& games : folders.lutrisGames) {
        for (const QString& file : ConfigFiles(games, QStringLiteral("*.yml"))) {
            const std::optional<ManagerEntries> game = ReadYamlFile(file);
            if (!game) {
                continue;
            }
            const QString named = LutrisPath(*game, QStringLiteral("prefix"), folders);
            const QString id = QFileInfo(file).completeBaseName();
            if (!named.isEmpty() && Canonical(named) == canonical && IsPlainName(id)) {
                return {OwnerKind::Lutris, false, id};
            }
        }
    }
    for (const ManagerFolder& bottles : folders.bottles) {
        if (QFileInfo(canonical).dir().path() == Canonical(bottles.path) &&
            QFileInfo(canonical + QStringLiteral("/bottle.yml")).isFile()) {
            return {OwnerKind::Bottles, bottles.flatpak, canonical};
        }
    }
    return {};
}

namespace {

// The game's executable in gameDir when it is the install looked for: any
// install holding exeName, or only the one in `onlyDir` when that is given.
QString InstallHolds(const QDir& gameDir, const QString& exeName, const QString& onlyDir) {
    if (!onlyDir.isEmpty() && Canonical(gameDir.path()) != Canonical(onlyDir)) {
        return QString();
    }
    return ExeIn(gameDir, exeName);
}

std::optional<ManagedGame> FindSteamInstall(const ManagerFolders& folders, const QString& exeName,
                                            const QString& onlyDir) {
    for (const ManagerFolder& library : SteamLibraries(folders)) {
        const QString steamapps = library.path + QStringLiteral("/steamapps");
        for (const QString& file : ConfigFiles(steamapps, QStringLiteral("appmanifest_*.acf"))) {
            const std::optional<ManagerEntries> manifest = ReadSteamFile(file);
            if (!manifest) {
                continue;
            }
            QString appId =
                ManagerValue(*manifest, {QStringLiteral("AppState"), QStringLiteral("appid")},
                             Qt::CaseInsensitive);
            if (appId.isEmpty()) {
                appId = QFileInfo(file).completeBaseName().mid(
                    static_cast<qsizetype>(sizeof("appmanifest_") - 1));
            }
            const QString installDir =
                ManagerValue(*manifest, {QStringLiteral("AppState"), QStringLiteral("installdir")},
                             Qt::CaseInsensitive);
            if (!IsAppId(appId) || !IsPlainName(installDir)) {
                continue;
            }
            const QDir gameDir(steamapps + QStringLiteral("/common/") + installDir);
            const QString exe = InstallHolds(gameDir, exeName, onlyDir);
            if (exe.isEmpty()) {
                continue;
            }
            QString prefix =
                steamapps + QStringLiteral("/compatdata/") + appId + QStringLiteral("/pfx");
            if (!IsPrefixFolder(prefix)) {
                prefix.clear();
            }
            return ManagedGame{gameDir.path(), exe, prefix,
                               PrefixOwner{OwnerKind::Steam, library.flatpak, appId}};
        }
    }
    return std::nullopt;
}

std::optional<ManagedGame> FindHeroicInstall(const ManagerFolders& folders, const QString& exeName,
                                             const QString& onlyDir) {
    for (const ManagerFolder& configs : folders.heroicConfigs) {
        const QString heroic = QFileInfo(configs.path).path();
        // Each list's games as (app name, folder).
        QList<std::pair<QString, QString>> games;
        QByteArray bytes;
        if (ReadManagerFile(heroic + QStringLiteral("/gog_store/installed.json"), &bytes)) {
            const QJsonArray installed = QJsonDocument::fromJson(bytes)
                                             .object()
                                             .value(QStringLiteral("installed"))
                                             .toArray();
            for (const QJsonValue& value : installed) {
                const QJsonObject game = value.toObject();
                if (game.value(QStringLiteral("platform")).toString() == QLatin1String("windows")) {
                    games.append({game.value(QStringLiteral("appName")).toString(),
                                  game.value(QStringLiteral("install_path")).toString()});
                }
            }
        }
        if (ReadManagerFile(heroic + QStringLiteral("/sideload_apps/library.json"), &bytes)) {
            const QJsonArray added =
                QJsonDocument::fromJson(bytes).object().value(QStringLiteral("games")).toArray();
            for (const QJsonValue& value : added) {
                const QJsonObject game = value.toObject();
                const QString executable = game.value(QStringLiteral("install"))
                                               .toObject()
                                               .value(QStringLiteral("executable"))
                                               .toString();
                games.append({game.value(QStringLiteral("app_name")).toString(),
                              executable.isEmpty()
                                  ? game.value(QStringLiteral("folder_name")).toString()
                                  : QFileInfo(executable).path()});
            }
        }
        for (const auto& [appName, folder] : games) {
            if (!IsPlainName(appName) || !QDir::isAbsolutePath(folder)) {
                continue;
            }
            const QDir gameDir(QDir::cleanPath(folder));
            const QString exe = InstallHolds(gameDir, exeName, onlyDir);
            if (exe.isEmpty()) {
                continue;
            }
            QString prefix;
            if (const std::optional<QJsonObject> settings =
                    ReadHeroicGame(HeroicFile(configs, appName), appName)) {
                prefix = HeroicPrefix(*settings);
            }
            if (!IsPrefixFolder(prefix)) {
                prefix.clear();
            }
            return ManagedGame{gameDir.path(), exe, prefix,
                               PrefixOwner{OwnerKind::Heroic, configs.flatpak, appName}};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ManagedGame> FindGameInSteamLibraries(const ManagerFolders& folders,
                                                    const QString& exeName) {
    return FindSteamInstall(folders, exeName, QString());
}

std::optional<ManagedGame> FindGameInHeroicLibraries(const ManagerFolders& folders,
                                                     const QString& exeName) {
    return FindHeroicInstall(folders, exeName, QString());
}

std::optional<ManagedGame> ManagedInstallOf(const QString& gameExe, const ManagerFolders& folders) {
    const QFileInfo exe(gameExe);
    if (!exe.isFile()) {
        return std::nullopt;
    }
    if (std::optional<ManagedGame> steam = FindSteamInstall(folders, exe.fileName(), exe.path())) {
        return steam;
    }
    return FindHeroicInstall(folders, exe.fileName(), exe.path());
}

bool ResolveOwnedLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                        const ManagerFolders& folders, const ProgramFinder& findProgram,
                        ResolvedLaunch* resolved, QString* whyNot) {
    switch (owner.kind) {
        case OwnerKind::Steam:
            return SteamLaunch(command, owner, folders, findProgram, resolved, whyNot);
        case OwnerKind::Bottles:
            return BottlesLaunch(command, owner, folders, findProgram, resolved, whyNot);
        case OwnerKind::Lutris:
            return LutrisLaunch(command, owner, folders, findProgram, resolved, whyNot);
        case OwnerKind::Heroic:
            return HeroicLaunch(command, owner, folders, resolved, whyNot);
        case OwnerKind::None:
            break;
    }
    *whyNot = CannotStart(command) + QStringLiteral("Its prefix has no manager.");
    return false;
}

}  // namespace gearloft
