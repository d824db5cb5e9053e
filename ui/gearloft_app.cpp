#include "ui/gearloft_app.h"

#include "app/debug_output.h"
#include "app/game_location.h"
#include "app/safe_start.h"
#include "app/settings_keys.h"
#include "app/start_up_rules.h"
#include "app/user_interaction.h"
#include "ui/level_dialog.h"
#include "ui/skin_description.h"
#include "ui/skin_loader.h"
#include "ui/splash_dialog.h"

#include <QApplication>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace gearloft {

GearloftApp::GearloftApp(AppState& state, StartUpServices services)
    : m_state(state), m_services(std::move(services)) {
    m_state.ui = m_services.ui;
}

GearloftApp::~GearloftApp() = default;

int GearloftApp::Run() {
    const bool ranMainDialog = StartUp();
    ExitSteps();
    return ranMainDialog ? 0 : 1;
}

bool GearloftApp::StartUp() {
    // The settings and the help file live beside the program when it runs
    // from its build folder, in the user's and the installed data folders
    // when it is installed.
    m_state.paths = m_services.paths.value_or(ResolveAppPaths(
        m_state.programPath, QProcessEnvironment::systemEnvironment(), QDir::homePath()));
    const QString settingsPath = m_state.paths.settingsFile;
    // A missing settings file is an empty store (the first run takes the
    // defaults); it is created at exit. One that is there but cannot be read
    // is left as it is: the run goes on with the defaults and the exit steps
    // do not write it, so the user's settings survive the fault.
    if (!m_state.settings.Load(settingsPath) && !m_state.settings.readError().isEmpty() &&
        !QFileInfo(settingsPath).isDir()) {
        m_keepSettingsFile = true;
        DebugOutput(QStringLiteral("ERROR: cannot read the settings file '%1': %2\n")
                        .arg(settingsPath, m_state.settings.readError())
                        .toLocal8Bit()
                        .constData());
        m_services.ui->ShowMessage(
            QStringLiteral("ERROR: Cannot read the settings file '%1' (%2)!\nGearloft runs with "
                           "its default settings and leaves the file as it is; changes to the "
                           "settings made in this run are not saved.")
                .arg(QDir::toNativeSeparators(settingsPath), m_state.settings.readError()),
            MessageIcon::Error);
    }

    const QString programDir = ProgramDir(m_state.programPath);
    const QStringList candidates =
        m_services.libraryCandidates.value_or(m_state.paths.libraryCandidates);
    m_state.tessera = BindTessera(m_tessera, candidates, *m_services.ui);
    if (!m_state.tessera) {
        return false;
    }

    GameSearch search{*m_services.registry, *m_services.fileDialog, *m_services.ui,
                      m_services.gameSearchDirs.value_or(DefaultSearchDirs(programDir))};
    if (!FindGame(m_state.game, search, m_services.wine)) {
        return false;
    }

    // Relative names that follow (the skin and its files) are resolved in
    // the program's folder.
    QDir::setCurrent(programDir);
    // Skin descriptions are listed from these folders, in this order.
    if (m_state.paths.skinFolders.isEmpty()) {
        m_state.paths.skinFolders = {programDir};
    }

    m_state.splashDuration =
        SplashDuration(settings::Read(m_state.settings, settings::kSplashScreen),
                       HasNoSplashSwitch(m_services.arguments));
    if (m_state.splashDuration != 0) {
        if (m_services.runSplash) {
            m_services.runSplash(m_state);
        } else {
            RunSplashDialog(m_state);
        }
    }

    const QByteArray skin =
        m_state.settings.GetString(settings::kSection, settings::kSkin, QByteArray());
    bool skinned = !skin.isEmpty() && m_services.runSkinnedMainDialog && SafeToLoadSkin(skin);
    if (skinned) {
        skinned = LoadSkin(m_state,
                           FindSkinFile(m_state.paths.skinFolders, QString::fromLocal8Bit(skin)));
        // From here on the marker names the skin as the menu shows it.
        if (skinned && !m_state.skinName.isEmpty()) {
            m_safeStart->Write(QString::fromLocal8Bit(skin), m_state.skinName);
        }
    }
    int result = 0;
    if (skinned) {
        // The skin's colours for every dialog of the program.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            QApplication::setPalette(SkinPalette(m_state.skinBackColor, m_state.skinTextColor));
        }
        result = m_services.runSkinnedMainDialog(m_state);
    } else {
        result = m_services.runMainDialog(m_state);
    }

    if (result == kResultStart) {
        LaunchGame();
    }
    return true;
}

bool GearloftApp::SafeToLoadSkin(const QByteArray& skin) {
    m_safeStart = std::make_unique<SafeStartMarker>(m_state.paths.settingsFile);
    const SafeStartMarker::Leftover leftover = m_safeStart->Read();
    if (leftover.found && !leftover.stillRunning) {
        // The last start with a skin did not end normally: this one uses the
        // plain look, and the skin stays set aside until the player chooses
        // it again from the menu, so a skin that crashes cannot lock them out.
        m_safeStart->Discard();
        m_state.settings.SetString(settings::kSection, settings::kSkin, QByteArray(""));
        const QString name = !leftover.skinName.isEmpty()   ? leftover.skinName
                             : !leftover.skinFile.isEmpty() ? leftover.skinFile
                                                            : QString::fromLocal8Bit(skin);
        DebugOutput(QStringLiteral("WARNING: the last start with the skin '%1' did not end "
                                   "normally (%2 was left); the standard look is used\n")
                        .arg(name, m_safeStart->path())
                        .toLocal8Bit()
                        .constData());
        m_services.ui->ShowMessage(
            QStringLiteral("Gearloft did not end normally the last time it ran with the skin "
                           "\"%1\".\nIt starts with its standard look this time. To use the "
                           "skin again, choose it from the menu that a right click on the "
                           "window opens.")
                .arg(name),
            MessageIcon::Information);
        return false;
    }
    // Without a marker the protection is lost, not the skin.
    if (!m_safeStart->Write(QString::fromLocal8Bit(skin))) {
        DebugOutput(QStringLiteral("WARNING: cannot write '%1'; a skin that crashes will not be "
                                   "set aside at the next start\n")
                        .arg(m_safeStart->path())
                        .toLocal8Bit()
                        .constData());
    }
    return true;
}

void GearloftApp::LaunchGame() {
    QStringList arguments;
    if (settings::Read(m_state.settings, settings::kStartLevel) != 0) {
        arguments = QProcess::splitCommand(m_state.strLaunchParameters);
    }
    QString whyNot;
    if (!m_services.launcher->Launch(
            LaunchCommand{m_state.game.strGameExe, arguments, m_state.game.strGameDir,
                          m_state.game.winePrefix, m_state.game.prefixOwner},
            &whyNot)) {
        m_services.ui->ShowMessage(whyNot, MessageIcon::Error);
    }
}

void GearloftApp::ExitSteps() {
    // The library unloads here, unless something still holds a tree of it.
    m_state.tessera.reset();
    m_tessera.Unbind();
    ReleaseSkin(m_state);
    // The run ended normally: the next start may use the skin.
    if (m_safeStart) {
        m_safeStart->Remove();
    }

    // The settings folder of an installed program may not exist yet.
    if (!m_keepSettingsFile && !m_state.settings.path().isEmpty()) {
        QDir().mkpath(QFileInfo(m_state.settings.path()).absolutePath());
    }
    if (m_keepSettingsFile) {
        // Said at start-up; the file stays as the user left it.
    } else if (!m_state.settings.Save()) {
        DebugOutput(QStringLiteral("ERROR: cannot save the settings file '%1'\n")
                        .arg(m_state.settings.path())
                        .toLocal8Bit()
                        .constData());
        m_services.ui->ShowMessage(QStringLiteral("ERROR: Failed to save the settings to '%1'!")
                                       .arg(m_state.settings.path()),
                                   MessageIcon::Error);
    }

    if (m_state.restartRequested) {
        QString whyNot;
        if (!m_services.launcher->Launch(m_state.programPath, {QStringLiteral("-nosplash")},
                                         QString(), &whyNot)) {
            m_services.ui->ShowMessage(whyNot, MessageIcon::Error);
        }
    }
}

}  // namespace gearloft
