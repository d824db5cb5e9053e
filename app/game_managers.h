// The game managers that own Wine prefixes: Steam (its Proton prefixes under
// steamapps/compatdata/<app id>/pfx), Lutris, Bottles and Heroic. Each pins a
// Wine build to its prefixes, and another Wine would upgrade the prefix to
// its own version on first use, breaking it for its owner. So the game is
// started through the owner of the prefix it was found in:
//
//   Steam            steam -applaunch <app id> <arguments>
//   Steam (Flatpak)  flatpak run com.valvesoftware.Steam -applaunch ...
//   Bottles          bottles-cli run -b <bottle> -e <exe> -a <arguments>
//                    (the Flatpak through flatpak run --command=bottles-cli)
//   Lutris, Heroic   their command lines pass no arguments to a game, so the
//                    Wine build, prefix and environment that the game's own
//                    configuration names, as the manager would use them
//
// and never with another Wine: when the owner's program is missing, the
// launch is refused with what to install.
#pragma once

#include "app/game_launch.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace gearloft {

// A folder of a manager's, and whether it belongs to the manager's Flatpak.
struct ManagerFolder {
    QString path;
    bool flatpak = false;
};

// Where the managers keep their files for one user; passed in so that tests
// lay out their own.
struct ManagerFolders {
    std::vector<ManagerFolder> steamRoots;     // Steam's own folders
    QStringList lutrisGames;                   // folders of Lutris's game files (*.yml)
    QStringList lutrisRunnerConfigs;           // folders holding Lutris's wine.yml
    QStringList lutrisWineBuilds;              // folders of Lutris's Wine builds by version
    std::vector<ManagerFolder> bottles;        // folders holding the bottles
    std::vector<ManagerFolder> heroicConfigs;  // Heroic's GamesConfig folders
    QStringList flatpakApps;                   // where Flatpak installs applications
    QString home;                              // what "~" stands for in Lutris's paths

    // The usual places under `home`, XDG_DATA_HOME and XDG_CONFIG_HOME.
    static ManagerFolders ForUser(const QProcessEnvironment& environment, const QString& home);
};

enum class OwnerKind { None, Steam, Lutris, Bottles, Heroic };

// Who owns a prefix, and the manager's name for the game or prefix: Steam's
// app id, the Lutris game file's name without ".yml", the bottle's folder,
// Heroic's app name.
struct PrefixOwner {
    OwnerKind kind = OwnerKind::None;
    bool flatpak = false;
    QString id;

    // "steam:4242", "steam-flatpak:4242", "lutris:qelmarch-1700000000",
    // "bottles:/home/u/.local/share/bottles/bottles/Qel", "heroic:Qelmarch";
    // empty for none. This text is kept in the registry store.
    QString ToText() const;
    // The owner a text names; none for a text that names no valid owner
    // (an app id that is not a number, an id that is a path where it should
    // be a name, a bottle that is no absolute path).
    static PrefixOwner FromText(const QString& text);
    // "Steam", "Steam (Flatpak)", "Lutris", "Bottles", "Heroic".
    QString ManagerName() const;
};

// The Steam libraries of all Steam installs: each install's own folder and
// the folders its steamapps/libraryfolders.vdf lists, each once, with the
// install's Flatpak flag.
std::vector<ManagerFolder> SteamLibraries(const ManagerFolders& folders);

// Prefixes that the managers' configuration names: Lutris games' prefixes,
// bottles, and Heroic games' prefixes (<prefix>/pfx for Proton ones).
QStringList ManagedPrefixes(const ManagerFolders& folders);

// The owner of the prefix at `prefix`: a Steam compatibility prefix by its
// place, a Lutris game, a bottle or a Heroic game whose configuration names
// it; none for a plain prefix.
PrefixOwner OwnerOfPrefix(const QString& prefix, const ManagerFolders& folders);

// A game found through a manager's list of installed games, whether or not
// the game's installer wrote its registry key.
struct ManagedGame {
    QString gameDir;
    QString gameExe;
    QString prefix;  // its prefix; empty when it has none (yet)
    PrefixOwner owner;
};
// The first Steam library whose appmanifest_<id>.acf names a folder under
// steamapps/common that holds `exeName` (any letter case).
std::optional<ManagedGame> FindGameInSteamLibraries(const ManagerFolders& folders,
                                                    const QString& exeName);
// The first game of Heroic's lists of installed GOG games
// (gog_store/installed.json) and added games (sideload_apps/library.json)
// whose folder holds `exeName`, beside each GamesConfig folder.
std::optional<ManagedGame> FindGameInHeroicLibraries(const ManagerFolders& folders,
                                                     const QString& exeName);
// The install of those lists whose folder holds gameExe, however the game
// was found (a file chosen in the dialog, a folder on PATH); nothing for a
// game that no manager lists.
std::optional<ManagedGame> ManagedInstallOf(const QString& gameExe, const ManagerFolders& folders);

// The launch of a Windows game through the owner of its prefix (see the top
// of this file). False with a sentence for the user when the owner's program
// or Wine build is missing or its configuration cannot be read; never a
// fallback to another Wine.
bool ResolveOwnedLaunch(const LaunchCommand& command, const PrefixOwner& owner,
                        const ManagerFolders& folders, const ProgramFinder& findProgram,
                        ResolvedLaunch* resolved, QString* whyNot);

}  // namespace gearloft
