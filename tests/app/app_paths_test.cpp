// Where the program keeps its files: beside itself in the build folder, in
// the user's folders and the installed data folders once installed.
#include "app/app_paths.h"
#include "app/path_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gearloft {
namespace {

TEST(AppPaths, BuildFolderKeepsEverythingBesideTheProgram) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("build/bin/gearloft"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    const AppPaths paths = ResolveAppPaths(program, environment, dir.filePath(QStringLiteral("h")));
    const QString bin = dir.filePath(QStringLiteral("build/bin"));
    EXPECT_FALSE(paths.installed);
    EXPECT_EQ(paths.settingsFile, bin + QStringLiteral("/gearloft.cfg"));
    EXPECT_EQ(paths.levelsCfg, bin + QStringLiteral("/levels.cfg"));
    EXPECT_EQ(paths.skinFolders, QStringList{bin});
    EXPECT_EQ(paths.helpFile, bin + QStringLiteral("/gearloft.html"));
    EXPECT_EQ(paths.registryFolder, dir.filePath(QStringLiteral("config/Gearloft")));
    EXPECT_EQ(paths.libraryCandidates.value(0),
              dir.filePath(QStringLiteral("build/lib/libtessera.so.1")));
}

// Every program of one tree sees the same levels.cfg, stored game location
// and skins: the command-line programs edit what the dialog program shows.
TEST(AppPaths, EveryProgramOfATreeSharesItsFiles) {
    QTemporaryDir dir;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("cfg")));
    const QString home = dir.filePath(QStringLiteral("home"));
    for (const bool installed : {false, true}) {
        const QString bin =
            dir.filePath(installed ? QStringLiteral("usr/bin") : QStringLiteral("build/bin"));
        if (installed) {
            ASSERT_TRUE(QDir().mkpath(InstalledSkinsDir(bin)));
        }
        const AppPaths gui = ResolveAppPaths(bin + QStringLiteral("/gearloft"), environment, home);
        for (const char* name : {"gearloft-cli", "tessera"}) {
            const AppPaths cli =
                ResolveAppPaths(bin + QLatin1Char('/') + QLatin1String(name), environment, home);
            EXPECT_EQ(cli.installed, installed) << name;
            EXPECT_EQ(cli.levelsCfg, gui.levelsCfg) << name;
            EXPECT_EQ(cli.registryFolder, gui.registryFolder) << name;
            EXPECT_EQ(cli.skinFolders, gui.skinFolders) << name;
            EXPECT_EQ(cli.libraryCandidates, gui.libraryCandidates) << name;
            // Each program keeps its own settings file.
            EXPECT_NE(cli.settingsFile, gui.settingsFile) << name;
        }
    }
}

TEST(AppPaths, InstalledProgramUsesTheUsersAndTheInstalledFolders) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("usr"));
    const QString program = prefix + QStringLiteral("/bin/gearloft");
    const QString skins = InstalledSkinsDir(prefix + QStringLiteral("/bin"));
    ASSERT_TRUE(skins.startsWith(prefix + QStringLiteral("/lib"))) << skins.toStdString();
    ASSERT_TRUE(QDir().mkpath(skins));
    const QString home = dir.filePath(QStringLiteral("home"));

    struct Case {
        const char* what;
        QString configHome;
        QString dataHome;
        QString config;  // expected settings folder
        QString data;    // expected user skins folder
    };
    const Case cases[] = {
        {"XDG folders set", dir.filePath(QStringLiteral("cfg")),
         dir.filePath(QStringLiteral("dat")), dir.filePath(QStringLiteral("cfg/Gearloft")),
         dir.filePath(QStringLiteral("dat/gearloft/skins"))},
        {"XDG folders unset", QString(), QString(), home + QStringLiteral("/.config/Gearloft"),
         home + QStringLiteral("/.local/share/gearloft/skins")},
        {"relative XDG folders are ignored", QStringLiteral("cfg"), QStringLiteral("dat"),
         home + QStringLiteral("/.config/Gearloft"),
         home + QStringLiteral("/.local/share/gearloft/skins")},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        if (!c.configHome.isEmpty()) {
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), c.configHome);
            environment.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        }
        const AppPaths paths = ResolveAppPaths(program, environment, home);
        EXPECT_TRUE(paths.installed) << c.what;
        EXPECT_EQ(paths.settingsFile, c.config + QStringLiteral("/gearloft.cfg")) << c.what;
        EXPECT_EQ(paths.levelsCfg, c.config + QStringLiteral("/levels.cfg")) << c.what;
        EXPECT_EQ(paths.skinFolders, (QStringList{skins, c.data})) << c.what;
        // The help file is the program's data, never under share/doc.
        EXPECT_EQ(paths.helpFile, prefix + QStringLiteral("/share/gearloft/gearloft.html"))
            << c.what;
        EXPECT_EQ(paths.registryFolder, c.config) << c.what;
    }

    // A "Skin" setting names a file found in either skins folder.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("dat")));
    const AppPaths paths = ResolveAppPaths(program, environment, home);
    ASSERT_TRUE(QDir().mkpath(paths.skinFolders[1]));
    QFile own(paths.skinFolders[1] + QStringLiteral("/mine.skn"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    QFile shipped(paths.skinFolders[0] + QStringLiteral("/shipped.skn"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    EXPECT_EQ(FindSkinFile(paths.skinFolders, QStringLiteral("mine.skn")), own.fileName());
    EXPECT_EQ(FindSkinFile(paths.skinFolders, QStringLiteral("shipped.skn")), shipped.fileName());
    EXPECT_EQ(FindSkinFile(paths.skinFolders, QStringLiteral("gone.skn")),
              paths.skinFolders[0] + QStringLiteral("/gone.skn"));
    EXPECT_EQ(FindSkinFile(paths.skinFolders, QStringLiteral("/abs/x.skn")),
              QStringLiteral("/abs/x.skn"));
}

// Every byte string survives the way from a command line to open(): valid
// UTF-8 reads as text, anything else keeps its bytes.
TEST(PathBytes, EveryByteStringComesBackUnchanged) {
    struct Case {
        QByteArray bytes;
        QString text;  // what valid UTF-8 reads as; empty: not checked
    } const cases[] = {
        {"plain.rif", QStringLiteral("plain.rif")},
        {"caf\xc3\xa9.rif", QStringLiteral("caf\u00e9.rif")},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"caf\xe9.rif", QString()},             // Latin-1
        {"\xc3", QString()},                    // cut short
        {"\xc0\xaf", QString()},                // overlong "/"
        {"\xed\xa0\x80", QString()},            // an encoded surrogate
        {"\xf4\x90\x80\x80", QString()},        // above U+10FFFF
        {"a\x80\xff\xfe/\xe2\x82", QString()},  // stray bytes and a cut sequence
        {"\xed\xb2\x80", QString()},            // the escape's own code point, encoded
    };
    for (const Case& c : cases) {
        const QString path = PathFromBytes(c.bytes);
        EXPECT_EQ(PathToBytes(path), c.bytes) << c.bytes.toHex().toStdString();
        if (!c.text.isEmpty()) {
            EXPECT_EQ(path, c.text);
        }
    }
    // All 256 bytes, alone and after a valid character.
    for (int b = 1; b < 256; ++b) {
        const QByteArray bytes = QByteArray("\xc3\xa9") + static_cast<char>(b);
        EXPECT_EQ(PathToBytes(PathFromBytes(bytes)), bytes) << b;
    }
}

}  // namespace
}  // namespace gearloft
