#include "app/game_location.h"

#include "app/regular_file.h"
#include "app/user_interaction.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace gearloft {
namespace {

// A regular file, or a link to one: a pipe or a device named like the game
// is not the game, and reading one would wait for ever.
bool IsExistingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The last separator of either kind: folder names on this system may hold a
// "\", and a path written on another may use it.
qsizetype LastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

}  // namespace

QStringList DefaultSearchDirs(const QString& programDir) {
    QStringList dirs{programDir, QDir::currentPath()};
    const QByteArray path = qgetenv("PATH");
    for (const QString& dir : QString::fromLocal8Bit(path).split(QDir::listSeparator())) {
        // An empty PATH element stands for the current folder.
        dirs.append(dir.isEmpty() ? QDir::currentPath() : dir);
    }
    return dirs;
}

QString SearchFile(const QString& name, const QStringList& dirs) {
    for (const QString& dir : dirs) {
        if (dir.isEmpty()) {
            continue;
        }
        const QDir folder(dir);
        const QString exact = folder.filePath(name);
        if (IsExistingFile(exact)) {
            return exact;
        }
        const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0) {
                return folder.filePath(entry);
            }
        }
    }
    return QString();
}

bool IsGameExecutableName(const QString& path) {
    const QString name = path.mid(LastSeparator(path) + 1);
    return name.compare(QLatin1String(kGameExecutable), Qt::CaseInsensitive) == 0;
}

namespace {

enum class Source { Store, Elsewhere, Nowhere };

void Remember(RegistryStore& registry, const GameLocation& game) {
    // A failed write is ignored: the game is found again next time.
    registry.WriteRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey, kGameRegistryValue,
                                 QFile::encodeName(game.strGameDir));
    registry.WriteRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey, kGamePrefixValue,
                                 QFile::encodeName(game.winePrefix));
    registry.WriteRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey,
                                 kGamePrefixOwnerValue, game.prefixOwner.toUtf8());
}

// The owner of the game's prefix, by the prefix's place and the managers'
// configuration.
QString OwnerText(const QString& prefix, const WineSearch& wine) {
    return OwnerOfPrefix(prefix, wine.managers).ToText();
}

// The prefix and owner of a game found outside the managers' own search (in
// the dialog, on PATH): its prefix's owner, or else the manager that lists
// its folder as an install (a Steam game chosen in steamapps/common).
void SetPrefixAndOwner(GameLocation& game, const WineSearch& wine) {
    game.winePrefix = WinePrefixOf(game.strGameExe);
    game.prefixOwner = OwnerText(game.winePrefix, wine);
    if (!game.prefixOwner.isEmpty()) {
        return;
    }
    if (const std::optional<ManagedGame> install =
            ManagedInstallOf(game.strGameExe, wine.managers)) {
        if (game.winePrefix.isEmpty()) {
            game.winePrefix = install->prefix;
        }
        game.prefixOwner = install->owner.ToText();
    }
}

void EndWithSeparator(QString& dir) {
    if (!dir.endsWith(QLatin1Char('\\')) && !dir.endsWith(QLatin1Char('/'))) {
        dir.append(QLatin1Char('/'));
    }
}

// strGameDir from strGameExe: the text before its last separator (the root
// folder keeps its one separator rather than becoming empty). False when the
// path has no separator.
bool DirOfExe(GameLocation& game) {
    const qsizetype separator = LastSeparator(game.strGameExe);
    if (separator < 0) {
        return false;
    }
    game.strGameDir = separator == 0 ? game.strGameExe.left(1) : game.strGameExe.left(separator);
    return true;
}

Source Locate(GameLocation& game, RegistryStore& registry, const WineSearch& wine,
              const QStringList& defaultSearchDirs, QStringList* looked) {
    game = GameLocation();
    game.strGameDir = QFile::decodeName(registry.ReadRegistryString(
        RegistryRoot::LocalMachine, kGameRegistryKey, kGameRegistryValue, QByteArray()));
    if (!game.strGameDir.isEmpty()) {
        game.strGameExe = SearchFile(QLatin1String(kGameExecutable), {game.strGameDir});
        looked->append(QStringLiteral("the folder Gearloft has stored (%1)").arg(game.strGameDir));
    }
    if (IsExistingFile(game.strGameExe)) {
        game.winePrefix = QFile::decodeName(registry.ReadRegistryString(
            RegistryRoot::LocalMachine, kGameRegistryKey, kGamePrefixValue, QByteArray()));
        game.prefixOwner = QString::fromUtf8(registry.ReadRegistryString(
            RegistryRoot::LocalMachine, kGameRegistryKey, kGamePrefixOwnerValue, QByteArray()));
        const bool storedPrefix = !game.winePrefix.isEmpty() && QFileInfo(game.winePrefix).isDir();
        if (PrefixOwner::FromText(game.prefixOwner).kind != OwnerKind::None) {
            if (!storedPrefix) {
                game.winePrefix = WinePrefixOf(game.strGameExe);
            }
        } else if (!storedPrefix) {
            SetPrefixAndOwner(game, wine);
        } else {
            // A store written before owners were kept, or one that names no
            // valid owner: the prefix and the game's folder are looked at
            // again.
            game.prefixOwner = OwnerText(game.winePrefix, wine);
            if (game.prefixOwner.isEmpty()) {
                if (const std::optional<ManagedGame> install =
                        ManagedInstallOf(game.strGameExe, wine.managers)) {
                    game.prefixOwner = install->owner.ToText();
                }
            }
        }
        return Source::Store;
    }

    if (const std::optional<WineGame> found = FindGameInWinePrefixes(wine)) {
        game.strGameDir = found->gameDir;
        game.strGameExe = found->gameExe;
        game.winePrefix = found->prefix;
        game.prefixOwner = OwnerText(found->prefix, wine);
        return Source::Elsewhere;
    }
    if (!wine.prefixes.isEmpty()) {
        looked->append(QStringLiteral("the registry of the Wine prefixes %1")
                           .arg(wine.prefixes.join(QStringLiteral(", "))));
    } else {
        looked->append(QStringLiteral("the Wine prefixes (none was found)"));
    }

    // A Steam or Heroic install whose installer wrote no registry key.
    for (const auto find : {FindGameInSteamLibraries, FindGameInHeroicLibraries}) {
        if (const std::optional<ManagedGame> found =
                find(wine.managers, QLatin1String(kGameExecutable))) {
            game.strGameDir = found->gameDir;
            game.strGameExe = found->gameExe;
            game.winePrefix = found->prefix;
            game.prefixOwner = found->owner.ToText();
            return Source::Elsewhere;
        }
    }
    QStringList libraries;
    for (const ManagerFolder& library : SteamLibraries(wine.managers)) {
        libraries.append(library.path);
    }
    looked->append(libraries.isEmpty()
                       ? QStringLiteral("the Steam libraries (none was found)")
                       : QStringLiteral("the app manifests of the Steam libraries %1")
                             .arg(libraries.join(QStringLiteral(", "))));
    QStringList heroic;
    for (const ManagerFolder& configs : wine.managers.heroicConfigs) {
        if (QFileInfo(configs.path).isDir()) {
            heroic.append(QFileInfo(configs.path).path());
        }
    }
    if (!heroic.isEmpty()) {
        looked->append(QStringLiteral("Heroic's lists of installed games in %1")
                           .arg(heroic.join(QStringLiteral(", "))));
    }

    game.strGameExe = SearchFile(QLatin1String(kGameExecutable), defaultSearchDirs);
    if (IsExistingFile(game.strGameExe) && DirOfExe(game)) {
        SetPrefixAndOwner(game, wine);
        return Source::Elsewhere;
    }
    if (!defaultSearchDirs.isEmpty()) {
        looked->append(
            QStringLiteral("the folders %1").arg(defaultSearchDirs.join(QStringLiteral(", "))));
    }
    return Source::Nowhere;
}

}  // namespace

bool LocateGame(GameLocation& game, RegistryStore& registry, const WineSearch& wine,
                const QStringList& defaultSearchDirs, QStringList* looked) {
    QStringList places;
    const Source source = Locate(game, registry, wine, defaultSearchDirs, &places);
    if (looked != nullptr) {
        *looked = source == Source::Nowhere ? places : QStringList();
    }
    if (source == Source::Nowhere) {
        return false;
    }
    if (source == Source::Elsewhere) {
        Remember(registry, game);
    }
    EndWithSeparator(game.strGameDir);
    return true;
}

bool FindGame(GameLocation& game, GameSearch& search, const WineSearch& wine) {
    if (LocateGame(game, search.registry, wine, search.defaultSearchDirs)) {
        return true;
    }
    search.ui.ShowMessage(QStringLiteral("ERROR: Cannot find Qelmarch!\n"
                                         "Please specify the Path to QEL.EXE in the following "
                                         "Dialog."),
                          MessageIcon::Information);
    UserInteraction& ui = search.ui;
    game = GameLocation();
    game.strGameExe = search.fileDialog.ChooseGame([&ui](const QString& path) {
        // A pipe or a device named like the game is refused as any other
        // file that is not the game.
        if (IsGameExecutableName(path) && NonRegularKind(path).isEmpty()) {
            return true;
        }
        ui.Beep();
        return false;
    });
    if (game.strGameExe.isEmpty() || !DirOfExe(game)) {
        return false;
    }
    SetPrefixAndOwner(game, wine);
    Remember(search.registry, game);
    EndWithSeparator(game.strGameDir);
    return true;
}

}  // namespace gearloft
