// The game managers that own Wine prefixes: reading their files, knowing the
// owner of the prefix the game is found in, and starting the game through
// that owner. Fake steam, flatpak, lutris, bottles-cli, heroic and Wine
// builds, written by the tests into a folder of their own, log their
// arguments, working folder and environment; each manager's files are laid
// out by code in a home folder of the test's own.
#include "app/game_managers.h"
#include "app/game_location.h"
#include "app/manager_files.h"
#include "app/wine_prefixes.h"
#include "platform/file_registry_store.h"
#include "platform/process_launcher.h"
#include "platform/wine_registry_file.h"
#include "start_up_fakes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

namespace gearloft {
namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// ---------------------------------------------------------------------------
// Readers

TEST(ManagerFiles, SteamKeyValuesReadBothLibraryListFormsAndRefuseBrokenText) {
    const QByteArray current = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/player/.local/share/Steam"
		"apps"
		{
			"228980"		"404262992"
		}
	}
	// a comment between entries
	"1"
	{
		"path"		"/mnt/games/Steam \"Library\"\\x"
	}
}
)";
    const std::optional<ManagerEntries> entries = ParseSteamKeyValues(current);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(ManagerValue(*entries, {"libraryfolders", "1", "path"}),
              QStringLiteral("/mnt/games/Steam \"Library\"\\x"));
    EXPECT_EQ(
        ManagerValue(*entries, {"LibraryFolders", "0", "apps", "228980"}, Qt::CaseInsensitive),
        QStringLiteral("404262992"));
    EXPECT_EQ(ManagerChildren(*entries, {"libraryfolders", "0"}).size(), 1);

    // The old form, bare tokens and CR LF line ends.
    const std::optional<ManagerEntries> old = ParseSteamKeyValues(
        "LibraryFolders\r\n{\r\n\t\"TimeNextStatsReport\" \"1\"\r\n"
        "\t\"1\"\t\"/mnt/old\"\r\n}\r\n");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(ManagerValue(*old, {"LibraryFolders", "1"}), QStringLiteral("/mnt/old"));

    struct Bad {
        const char* what;
        QByteArray text;
    };
    const Bad bad[] = {
        {"unclosed string", "\"a\" \"b"},
        {"unclosed block", "\"a\" { \"b\" \"c\""},
        {"stray close", "\"a\" \"b\" }"},
        {"key without value", "\"a\" { \"b\" }"},
        {"block where a key should be", "{ \"a\" \"b\" }"},
        {"nesting too deep", QByteArray("\"k\" {").repeated(kMaxManagerFileDepth + 1) +
                                 QByteArray("}").repeated(kMaxManagerFileDepth + 1)},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseSteamKeyValues(b.text).has_value()) << b.what;
    }
    EXPECT_TRUE(ParseSteamKeyValues(QByteArray("\"k\" {").repeated(kMaxManagerFileDepth) +
                                    QByteArray("}").repeated(kMaxManagerFileDepth))
                    .has_value());
    QByteArray many;
    for (int i = 0; i <= kMaxManagerFileEntries; ++i) {
        many += "\"k\" \"v\"\n";
    }
    EXPECT_FALSE(ParseSteamKeyValues(many).has_value());
}

TEST(ManagerFiles, SimpleYamlReadsWhatLutrisAndBottlesWrite) {
    // A Lutris game file and a bottle.yml in the forms their programs write:
    // nested mappings, an indentless sequence, flow collections, quotes, a
    // long value folded onto the next line, comments.
    const QByteArray yaml = R"(game:
  args: -windowed
    -nosound
  exe: "/home/player/Games/qel/drive_c/Qel \"1\".exe"
  prefix: '/home/player/Games/it''s qel'  # the prefix
system:
  env:
    DXVK_HUD: fps
    EMPTY: ''
wine:
  version: lutris-7.2
Installed_Dependencies:
- vcredist2019
- arial32
Environment_Variables: {}
Programs:
  - name: Qel
    path: C:\Qel.exe
  - name: Setup
Note: |
  first
  second
Last: end
)";
    const std::optional<ManagerEntries> entries = ParseSimpleYaml(yaml);
    ASSERT_TRUE(entries.has_value());
    struct Case {
        QStringList keys;
        QString value;
    };
    const Case cases[] = {
        {{"game", "args"}, "-windowed -nosound"},
        {{"game", "exe"}, "/home/player/Games/qel/drive_c/Qel \"1\".exe"},
        {{"game", "prefix"}, "/home/player/Games/it's qel"},
        {{"system", "env", "DXVK_HUD"}, "fps"},
        {{"system", "env", "EMPTY"}, ""},
        {{"wine", "version"}, "lutris-7.2"},
        {{"Installed_Dependencies", "1"}, "arial32"},
        {{"Environment_Variables"}, "{}"},
        {{"Programs", "0", "path"}, "C:\\Qel.exe"},
        {{"Programs", "1", "name"}, "Setup"},
        {{"Note"}, "first\nsecond"},
        {{"Last"}, "end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManagerValue(*entries, c.keys), c.value) << c.keys.join('/').toStdString();
    }
    EXPECT_EQ(ManagerChildren(*entries, {"system", "env"}).size(), 2);

    struct Bad {
        const char* what;
        QByteArray text;
    };
    const Bad bad[] = {
        {"tab indentation", "game:\n\tprefix: /x\n"},
        {"unclosed quote", "game:\n  prefix: \"/x\n"},
        {"text after a quote", "game: 'a' b\n"},
        {"neither key nor item", "game:\n  just words\n"},
        {"indentation that fits no level", "a:\n    b: 1\n  c: 2\n"},
        {"bad escape", "a: \"\\u12\"\n"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseSimpleYaml(b.text).has_value()) << b.what;
    }
    QByteArray deep;
    for (int i = 0; i <= kMaxManagerFileDepth; ++i) {
        deep += QByteArray(i * 2, ' ') + "k:\n";
    }
    deep += QByteArray((kMaxManagerFileDepth + 1) * 2, ' ') + "v: 1\n";
    EXPECT_FALSE(ParseSimpleYaml(deep).has_value());
}

TEST(ManagerFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
    QTemporaryDir dir;
    const QString small = dir.filePath("small.yml");
    const QString large = dir.filePath("large.yml");
    const QString pipe = dir.filePath("pipe.yml");
    Write(small, "a: 1\n");
    Write(large, QByteArray(kMaxManagerFileBytes + 1, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QByteArray bytes;
    EXPECT_TRUE(ReadManagerFile(small, &bytes));
    EXPECT_EQ(bytes, "a: 1\n");
    EXPECT_FALSE(ReadManagerFile(large, &bytes));
    EXPECT_FALSE(ReadManagerFile(pipe, &bytes));  // returns at once: no writer is waited for
    EXPECT_FALSE(ReadManagerFile(dir.filePath("missing"), &bytes));
    EXPECT_FALSE(ReadManagerFile(dir.path(), &bytes));
}

TEST(ManagerFiles, OwnerTextsRoundTripAndBadOnesNameNoOwner) {
    const PrefixOwner owners[] = {
        {OwnerKind::Steam, false, "4242"},
        {OwnerKind::Steam, true, "4242"},
        {OwnerKind::Lutris, false, "qelmarch-1700000000"},
        {OwnerKind::Bottles, false, "/home/p/.local/share/bottles/bottles/Qel"},
        {OwnerKind::Bottles, true, "/home/p/bottles/Qel"},
        {OwnerKind::Heroic, false, "Qelmarch"},
    };
    for (const PrefixOwner& owner : owners) {
        const PrefixOwner back = PrefixOwner::FromText(owner.ToText());
        EXPECT_EQ(back.kind, owner.kind) << owner.ToText().toStdString();
        EXPECT_EQ(back.flatpak, owner.flatpak) << owner.ToText().toStdString();
        EXPECT_EQ(back.id, owner.id) << owner.ToText().toStdString();
    }
    for (const char* text :
         {"", "steam:", "steam:42a", "steam:../1", "lutris:../../etc/x", "lutris:a/b", "heroic:..",
          "bottles:relative/x", "bottles:/a/../b", "wine:1"}) {
        EXPECT_EQ(PrefixOwner::FromText(QString::fromLatin1(text)).kind, OwnerKind::None) << text;
    }
}

// ---------------------------------------------------------------------------
// A home folder with the managers' files, and fake programs that log

constexpr char kSteamKey[] =
    "[Software\\\\Wow6432Node\\\\Ombrine\\\\Qelmarch] 1\n"
    "\"Path\"=\"C:\\\\Games\\\\Qelmarch\"\n";

// The cases' lay-out functions take the fixture, so its helpers are public.
class ManagedGameTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(Bin());
        QDir().mkpath(Logs());
        for (const char* name : {"steam", "flatpak", "lutris", "bottles-cli", "heroic", "wine"}) {
            MakeFake(Bin() + '/' + name, QString::fromLatin1(name));
        }
        folders = ManagerFolders::ForUser(QProcessEnvironment(), Home());
        folders.flatpakApps = {root.filePath("flatpak/app")};
    }

    QString Home() const { return root.filePath("home"); }
    QString Bin() const { return root.filePath("bin"); }
    QString Logs() const { return root.filePath("logs"); }

    // A shell script that writes its name, arguments, folder and the Wine
    // and Steam variables of its environment to logs/<log>.log.
    void MakeFake(const QString& path, const QString& log) {
        const QString file = Logs() + '/' + log + ".log";
        Write(path, ("#!/bin/sh\n"
                     "{\n"
                     "  echo \"program=$0\"\n"
                     "  for a in \"$@\"; do echo \"arg=$a\"; done\n"
                     "  echo \"cwd=$(pwd)\"\n"
                     "  env | grep -E '^(WINE|STEAM_COMPAT|FAKE)' | sort | sed 's/^/env=/'\n"
                     "} > '" +
                     file + ".part' && mv '" + file + ".part' '" + file + "'\n")
                        .toUtf8());
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    ProgramFinder Finder() const {
        const QString bin = Bin();
        return [bin](const QString& name) {
            const QString path = bin + '/' + name;
            return QFileInfo(path).isExecutable() ? path : QString();
        };
    }

    // A prefix at `path` whose registry holds the game's key and whose
    // drive C: holds the game.
    QString MakePrefix(const QString& path) {
        Write(path + "/system.reg",
              QByteArray("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n") +
                  kSteamKey);
        Write(path + "/drive_c/Games/Qelmarch/Qel.exe", "MZ\x90");
        QDir().mkpath(path + "/dosdevices");
        QFile::link("../drive_c", path + "/dosdevices/c:");
        return path;
    }

    // Finds the game the way start-up does, in a store of the test's own.
    GameLocation Locate() {
        FileRegistryStore store(root.filePath("config/Gearloft"));
        const WineSearch search{&reader, WinePrefixFolders(QProcessEnvironment(), Home()), folders};
        GameLocation game;
        EXPECT_TRUE(LocateGame(game, store, search, {}));
        return game;
    }
    QByteArray StoredOwner() {
        return FileRegistryStore(root.filePath("config/Gearloft"))
            .ReadRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey, kGamePrefixOwnerValue,
                                "");
    }

    // Starts the game with the level argument; the fake's log, once written.
    QStringList Start(const GameLocation& game, const QString& expectedLog, QString* whyNot) {
        ProcessLauncher launcher(Finder(), folders);
        if (!launcher.Launch(LaunchCommand{game.strGameExe,
                                           {"-n", "c1l01"},
                                           game.strGameDir,
                                           game.winePrefix,
                                           game.prefixOwner},
                             whyNot)) {
            return {};
        }
        const QString log = Logs() + '/' + expectedLog + ".log";
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(log) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {"no log from " + expectedLog};
        }
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines;
    }
    // The logs written, by name.
    QStringList LogsWritten() const {
        return QDir(Logs()).entryList({"*.log"}, QDir::Files, QDir::Name);
    }

    QTemporaryDir root;
    ManagerFolders folders;
    WineRegistryFile reader;
};

TEST_F(ManagedGameTest, EachOwnerStartsTheGameWithTheLevelArgumentAndNoOtherWine) {
    struct Case {
        const char* what;
        // Lays out the manager's files; returns the prefix.
        std::function<QString(ManagedGameTest&)> layOut;
        QString owner;       // expected owner text, with $PREFIX for the prefix
        QString log;         // the fake that must run
        QStringList expect;  // lines its log must hold, with $EXE and $PREFIX
    };
    const Case cases[] = {
        {"Steam",
         [](ManagedGameTest& t) {
             return t.MakePrefix(t.Home() + "/.local/share/Steam/steamapps/compatdata/4242/pfx");
         },
         "steam:4242",
         "steam",
         {"arg=-applaunch", "arg=4242", "arg=-n", "arg=c1l01"}},
        {"Steam's Flatpak",
         [](ManagedGameTest& t) {
             QDir().mkpath(t.root.filePath("flatpak/app/com.valvesoftware.Steam"));
             return t.MakePrefix(t.Home() +
                                 "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/"
                                 "compatdata/4243/pfx");
         },
         "steam-flatpak:4243",
         "flatpak",
         {"arg=run", "arg=com.valvesoftware.Steam", "arg=-applaunch", "arg=4243", "arg=-n",
          "arg=c1l01"}},
        {"Lutris with its own Wine build and the game's environment",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/Games/qelmarch");
             // Lutris writes paths in the home folder with "~".
             Write(t.Home() + "/.local/share/lutris/games/qelmarch-1700000000.yml",
                   ("game:\n  exe: " + prefix +
                    "/drive_c/Games/Qelmarch/Qel.exe\n  prefix: ~/Games/qelmarch" +
                    "\n  arch: win64\nsystem:\n  env:\n    FAKE_FROM_LUTRIS: 'yes'\nwine:\n"
                    "  version: lutris-7.2\n  fsync: false\n")
                       .toUtf8());
             t.MakeFake(t.Home() + "/.local/share/lutris/runners/wine/lutris-7.2/bin/wine",
                        "lutris-wine");
             return prefix;
         },
         "lutris:qelmarch-1700000000",
         "lutris-wine",
         {"arg=$EXE", "arg=-n", "arg=c1l01", "env=WINEPREFIX=$PREFIX", "env=WINEARCH=win64",
          "env=WINEESYNC=1", "env=FAKE_FROM_LUTRIS=yes"}},
        {"Bottles",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/.local/share/bottles/bottles/Qel");
             Write(prefix + "/bottle.yml",
                   "Arch: win64\nName: Qel Bottle\nPath: Qel\n"
                   "Runner: soda-7.0-9\nEnvironment_Variables: {}\n");
             return prefix;
         },
         "bottles:$PREFIX",
         "bottles-cli",
         {"arg=run", "arg=-b", "arg=Qel Bottle", "arg=-e", "arg=$EXE", "arg=-a", "arg=-n c1l01"}},
        {"Heroic with Wine",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/Games/Heroic/Prefixes/Qelmarch");
             const QString wine = t.Home() + "/.config/heroic/tools/wine/Wine-GE-8/bin/wine";
             t.MakeFake(wine, "heroic-wine");
             Write(t.Home() + "/.config/heroic/GamesConfig/QelApp.json",
                   ("{\"QelApp\": {\"winePrefix\": \"" + prefix +
                    "\", \"wineVersion\": {\"bin\": \"" + wine +
                    "\", \"name\": \"Wine-GE-8\", \"type\": \"wine\"}, \"enableEsync\": true, "
                    "\"enviromentOptions\": [{\"key\": \"FAKE_FROM_HEROIC\", \"value\": "
                    "\"1\"}]}}")
                       .toUtf8());
             return prefix;
         },
         "heroic:QelApp",
         "heroic-wine",
         {"arg=$EXE", "arg=-n", "arg=c1l01", "env=WINEPREFIX=$PREFIX", "env=WINEESYNC=1",
          "env=FAKE_FROM_HEROIC=1"}},
        {"Heroic with Proton",
         [](ManagedGameTest& t) {
             const QString folder = t.Home() + "/Games/Heroic/Prefixes/default/Qelmarch";
             const QString prefix = t.MakePrefix(folder + "/pfx");
             const QString proton = t.Home() + "/.config/heroic/tools/proton/GE-Proton9/proton";
             t.MakeFake(proton, "heroic-proton");
             Write(t.Home() + "/.config/heroic/GamesConfig/QelApp.json",
                   ("{\"QelApp\": {\"winePrefix\": \"" + folder +
                    "\", \"wineVersion\": {\"bin\": \"" + proton +
                    "\", \"name\": \"GE-Proton9\", \"type\": \"proton\"}}}")
                       .toUtf8());
             return prefix;
         },
         "heroic:QelApp",
         "heroic-proton",
         {"arg=run", "arg=$EXE", "arg=-n", "arg=c1l01", "env=STEAM_COMPAT_DATA_PATH=$PREFIX/.."}},
        {"a plain prefix: the system's Wine",
         [](ManagedGameTest& t) { return t.MakePrefix(t.Home() + "/.wine"); },
         "",
         "wine",
         {"arg=$EXE", "arg=-n", "arg=c1l01", "env=WINEPREFIX=$PREFIX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home and store for each manager.
        QDir(Home()).removeRecursively();
        QDir(root.filePath("config")).removeRecursively();
        QDir(root.filePath("flatpak")).removeRecursively();
        for (const QString& log : LogsWritten()) {
            QFile::remove(Logs() + '/' + log);
        }
        const QString prefix = c.layOut(*this);

        const GameLocation game = Locate();
        ASSERT_EQ(game.winePrefix, prefix);
        const QString owner =
            QString(c.owner).replace("$PREFIX", QFileInfo(prefix).canonicalFilePath());
        EXPECT_EQ(game.prefixOwner, owner);
        EXPECT_EQ(StoredOwner(), owner.toUtf8());

        QString whyNot;
        const QStringList log = Start(game, c.log, &whyNot);
        ASSERT_TRUE(whyNot.isEmpty()) << whyNot.toStdString();
        for (QString line : c.expect) {
            line.replace("$EXE", game.strGameExe);
            if (line.endsWith("$PREFIX/..")) {
                line.replace("$PREFIX/..", QDir::cleanPath(prefix + "/.."));
            }
            line.replace("$PREFIX", prefix);
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << " not in\n"
                                            << log.join('\n').toStdString();
        }
        EXPECT_TRUE(log.contains("cwd=" + QDir::cleanPath(game.strGameDir)))
            << log.join('\n').toStdString();
        // Only the owner's program ran: no other Wine, and no manager that
        // would start the game without its level.
        EXPECT_EQ(LogsWritten(), QStringList{c.log + ".log"});
    }
}

TEST_F(ManagedGameTest, AMissingManagerIsNamedAndNoOtherWineStarts) {
    const QString exeName = "/drive_c/Games/Qelmarch/Qel.exe";
    struct Case {
        const char* what;
        std::function<QString(ManagedGameTest&)> layOut;  // returns the prefix
        QStringList removed;                              // fakes taken away
        QString says;                                     // part of the message
    };
    const Case cases[] = {
        {"Steam",
         [](ManagedGameTest& t) {
             return t.MakePrefix(t.Home() + "/.steam/steam/steamapps/compatdata/4242/pfx");
         },
         {"steam"},
         "install the package \"steam-installer\""},
        {"Flatpak for Steam's Flatpak",
         [](ManagedGameTest& t) {
             QDir().mkpath(t.root.filePath("flatpak/app/com.valvesoftware.Steam"));
             return t.MakePrefix(t.Home() +
                                 "/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/"
                                 "compatdata/4242/pfx");
         },
         {"flatpak"},
         "install the package \"flatpak\""},
        {"Steam's Flatpak itself",
         [](ManagedGameTest& t) {
             return t.MakePrefix(t.Home() +
                                 "/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/"
                                 "compatdata/4242/pfx");
         },
         {},
         "install com.valvesoftware.Steam from Flathub"},
        {"Bottles",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/.local/share/bottles/bottles/Qel");
             Write(prefix + "/bottle.yml", "Name: Qel\n");
             return prefix;
         },
         {"bottles-cli"},
         "install Bottles"},
        {"Lutris's Wine build",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/Games/qelmarch");
             Write(t.Home() + "/.config/lutris/games/qelmarch-1.yml",
                   ("game:\n  prefix: " + prefix + "\nwine:\n  version: wine-ge-8-26\n").toUtf8());
             return prefix;
         },
         {},
         "\"wine-ge-8-26\", which is not installed: install it in Lutris"},
        {"Heroic's Wine build",
         [](ManagedGameTest& t) {
             const QString prefix = t.MakePrefix(t.Home() + "/Games/Heroic/Prefixes/Qel");
             Write(t.Home() + "/.config/heroic/GamesConfig/Qel.json",
                   ("{\"Qel\": {\"winePrefix\": \"" + prefix +
                    "\", \"wineVersion\": {\"bin\": \"/nonexistent/wine\", \"name\": "
                    "\"Wine-GE-8\", \"type\": \"wine\"}}}")
                       .toUtf8());
             return prefix;
         },
         {},
         "\"Wine-GE-8\", which is not installed: install it in Heroic's Wine Manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Home()).removeRecursively();
        QDir(root.filePath("flatpak")).removeRecursively();
        for (const char* name : {"steam", "flatpak", "bottles-cli"}) {
            MakeFake(Bin() + '/' + name, QString::fromLatin1(name));
        }
        for (const QString& name : c.removed) {
            QFile::remove(Bin() + '/' + name);
        }
        const QString prefix = c.layOut(*this);
        // The owner is found from the prefix alone, as for a store written
        // before owners were kept.
        ResolvedLaunch resolved;
        QString whyNot;
        EXPECT_FALSE(ResolveLaunch(
            LaunchCommand{prefix + exeName, {"-n", "c1l01"}, QString(), prefix, QString()},
            Finder(), &resolved, &whyNot, &folders));
        EXPECT_TRUE(whyNot.contains(c.says)) << whyNot.toStdString();
        EXPECT_TRUE(whyNot.startsWith("ERROR: Cannot start")) << whyNot.toStdString();
    }
}

TEST_F(ManagedGameTest, SteamLibrariesOnOtherDisksAndGamesWithoutARegistryKeyAreFound) {
    // The Steam folder lists a library elsewhere (another disk); the game's
    // compatibility prefix lies there.
    const QString steam = Home() + "/.local/share/Steam";
    const QString otherDisk = root.filePath("mnt/disk2/SteamLibrary");
    QDir().mkpath(steam + "/steamapps");
    QDir().mkpath(otherDisk + "/steamapps");
    Write(steam + "/steamapps/libraryfolders.vdf",
          ("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
           "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + otherDisk +
           "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"4242\"\t\t\"1000\"\n\t\t}\n\t}\n}\n")
              .toUtf8());
    const QString prefix = MakePrefix(otherDisk + "/steamapps/compatdata/4242/pfx");
    EXPECT_TRUE(WinePrefixFolders(QProcessEnvironment(), Home()).contains(prefix));
    const GameLocation inPrefix = Locate();
    EXPECT_EQ(inPrefix.winePrefix, prefix);
    EXPECT_EQ(inPrefix.prefixOwner, "steam:4242");

    // The same library holding the game by its app manifest only: no key
    // in any prefix, and a prefix not made yet.
    QDir(otherDisk + "/steamapps/compatdata").removeRecursively();
    QDir(root.filePath("config")).removeRecursively();
    Write(otherDisk + "/steamapps/appmanifest_4343.acf",
          "\"AppState\"\n{\n\t\"appid\"\t\t\"4343\"\n\t\"name\"\t\t\"Qelmarch\"\n"
          "\t\"installdir\"\t\t\"Qelmarch\"\n}\n");
    // A manifest whose folder leaves steamapps/common is not followed.
    Write(otherDisk + "/steamapps/appmanifest_1.acf",
          "\"AppState\" { \"appid\" \"1\" \"installdir\" \"..\" }");
    Write(otherDisk + "/steamapps/common/Qelmarch/QEL.EXE", "MZ\x90");
    const GameLocation fromManifest = Locate();
    EXPECT_EQ(fromManifest.strGameExe,
              QDir::cleanPath(otherDisk + "/steamapps/common/Qelmarch/QEL.EXE"));
    EXPECT_EQ(fromManifest.winePrefix, QString());
    EXPECT_EQ(fromManifest.prefixOwner, "steam:4343");

    QString whyNot;
    const QStringList log = Start(fromManifest, "steam", &whyNot);
    EXPECT_TRUE(whyNot.isEmpty()) << whyNot.toStdString();
    EXPECT_EQ(log.mid(1, 4), (QStringList{"arg=-applaunch", "arg=4343", "arg=-n", "arg=c1l01"}))
        << log.join('\n').toStdString();

    // A store from before owners were kept names only the folder: the
    // manifest that lists that folder gives the owner back.
    QDir(root.filePath("config")).removeRecursively();
    ASSERT_TRUE(FileRegistryStore(root.filePath("config/Gearloft"))
                    .WriteRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey,
                                         kGameRegistryValue,
                                         QFile::encodeName(fromManifest.strGameDir)));
    EXPECT_EQ(Locate().prefixOwner, "steam:4343");

    // Not found anywhere: every place looked is named.
    QFile::remove(otherDisk + "/steamapps/appmanifest_4343.acf");
    QDir(root.filePath("config")).removeRecursively();
    FileRegistryStore store(root.filePath("config/Gearloft"));
    GameLocation game;
    QStringList looked;
    const QString plain = MakePrefix(Home() + "/.wine");
    QFile::remove(plain + "/drive_c/Games/Qelmarch/Qel.exe");
    EXPECT_FALSE(LocateGame(game, store,
                            {&reader, WinePrefixFolders(QProcessEnvironment(), Home()), folders},
                            {root.filePath("elsewhere")}, &looked));
    const QString all = looked.join('\n');
    EXPECT_TRUE(all.contains(plain)) << all.toStdString();
    EXPECT_TRUE(all.contains("Steam libraries " + QDir::cleanPath(steam) + ", " + otherDisk))
        << all.toStdString();
    EXPECT_TRUE(all.contains(root.filePath("elsewhere"))) << all.toStdString();
}

TEST_F(ManagedGameTest, AHeroicGameWithoutARegistryKeyIsFoundThroughItsListAndStartsInItsPrefix) {
    // A GOG game that Heroic installed outside its prefix, and a game added
    // by hand whose folder has no game in it.
    const QString install = Home() + "/Games/Heroic/Qelmarch";
    Write(install + "/qel.exe", "MZ\x90");
    const QString prefix = Home() + "/Games/Heroic/Prefixes/default/Qelmarch";
    Write(prefix + "/system.reg", "WINE REGISTRY Version 2\n");
    const QString wine = Home() + "/.config/heroic/tools/wine/Wine-GE-8/bin/wine";
    MakeFake(wine, "heroic-wine");
    Write(Home() + "/.config/heroic/sideload_apps/library.json",
          ("{\"games\": [{\"app_name\": \"other\", \"install\": {\"executable\": \"" + Home() +
           "/Games/Other/other.exe\"}}]}")
              .toUtf8());
    Write(Home() + "/.config/heroic/gog_store/installed.json",
          ("{\"installed\": [{\"platform\": \"windows\", \"appName\": \"1207658930\", "
           "\"install_path\": \"" +
           install + "\"}]}")
              .toUtf8());
    Write(Home() + "/.config/heroic/GamesConfig/1207658930.json",
          ("{\"1207658930\": {\"winePrefix\": \"" + prefix + "\", \"wineVersion\": {\"bin\": \"" +
           wine + "\", \"name\": \"Wine-GE-8\", \"type\": \"wine\"}}}")
              .toUtf8());

    const GameLocation game = Locate();
    EXPECT_EQ(game.strGameExe, install + "/qel.exe");
    EXPECT_EQ(game.winePrefix, prefix);
    EXPECT_EQ(game.prefixOwner, "heroic:1207658930");
    QString whyNot;
    const QStringList log = Start(game, "heroic-wine", &whyNot);
    EXPECT_TRUE(whyNot.isEmpty()) << whyNot.toStdString();
    EXPECT_TRUE(log.contains("env=WINEPREFIX=" + prefix)) << log.join('\n').toStdString();
    EXPECT_EQ(log.mid(1, 3), (QStringList{"arg=" + game.strGameExe, "arg=-n", "arg=c1l01"}))
        << log.join('\n').toStdString();
    EXPECT_EQ(LogsWritten(), QStringList{"heroic-wine.log"});
}

TEST_F(ManagedGameTest, APipeNamedLikeTheGameIsNeverOpened) {
    const QString dir = root.filePath("game");
    QDir().mkpath(dir);
    const QString pipe = dir + "/Qel.exe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // Neither taken from the store nor found by the search...
    FileRegistryStore store(root.filePath("config/Gearloft"));
    ASSERT_TRUE(store.WriteRegistryString(RegistryRoot::LocalMachine, kGameRegistryKey,
                                          kGameRegistryValue, QFile::encodeName(dir)));
    GameLocation game;
    EXPECT_FALSE(LocateGame(game, store, {}, {dir}));
    EXPECT_EQ(SearchFile("Qel.exe", {dir}), QString());

    // ...nor taken when chosen in the dialog...
    testing::RecordingUserInteraction ui;
    testing::ScriptedFileDialog dialog;
    dialog.choices = {pipe};
    GameSearch search{store, dialog, ui, {}};
    EXPECT_FALSE(FindGame(game, search));
    EXPECT_EQ(dialog.refused, 1);
    EXPECT_EQ(ui.beeps, 1);

    // ...and refused at once when started.
    EXPECT_EQ(KindOfExecutable(pipe), ExecutableKind::Unknown);
    ResolvedLaunch resolved;
    QString whyNot;
    EXPECT_FALSE(ResolveLaunch(LaunchCommand{pipe, {}, dir, QString(), QString()}, Finder(),
                               &resolved, &whyNot, &folders));
    EXPECT_TRUE(whyNot.endsWith("It is a named pipe, not a program.")) << whyNot.toStdString();

    // A pipe planted as a prefix's system.reg is not waited on either.
    const QString prefix = Home() + "/.wine";
    QDir().mkpath(prefix);
    ASSERT_EQ(::mkfifo(QFile::encodeName(prefix + "/system.reg").constData(), 0600), 0);
    EXPECT_EQ(reader.ReadString(prefix + "/system.reg", "Software\\Ombrine\\Qelmarch", "Path"),
              std::nullopt);
}

}  // namespace
}  // namespace gearloft
