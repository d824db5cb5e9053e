// Gearloft: the level equipment editor for Qelmarch.
#include "app/app_state.h"
#include "app/start_up_rules.h"
#include "platform/desktop_url_opener.h"
#include "platform/file_registry_store.h"
#include "platform/message_box_interaction.h"
#include "platform/process_launcher.h"
#include "platform/qt_game_file_dialog.h"
#include "platform/termination_signal.h"
#include "platform/wine_registry_file.h"
#include "ui/gearloft_app.h"
#include "ui/main_dialog.h"
#include "ui/picture.h"
#include "ui/resource_module.h"
#include "ui/skinned_main_dialog.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Text on standard output, then the status the program ends with: a
// successful run whose text was lost (a full disk, a closed pipe) fails.
int PrintAndEnd(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()),
                                     stdout) == static_cast<size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0;
    if (written) {
        return 0;
    }
    std::fprintf(stderr, "gearloft: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and unknown options are answered before the window
    // system is touched, so that they work without a display.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.append(QString::fromLocal8Bit(argv[i]));
        }
        QString unknown;
        switch (gearloft::ReadCommandLine(arguments, &unknown)) {
            case gearloft::CommandLineRequest::kHelp:
                return PrintAndEnd(gearloft::CommandLineUsage(QStringLiteral("gearloft")));
            case gearloft::CommandLineRequest::kVersion:
                return PrintAndEnd(QStringLiteral("gearloft " PROJECT_VERSION "\n"));
            case gearloft::CommandLineRequest::kUsage:
                std::fprintf(stderr,
                             "gearloft: unknown option '%s'\nTry 'gearloft --help' for more "
                             "information.\n",
                             unknown.toLocal8Bit().constData());
                return 2;
            case gearloft::CommandLineRequest::kRun:
                break;
        }
    }

    QApplication application(argc, argv);
    // The windows' class (the class part of WM_CLASS on X11) and the app id
    // on Wayland are the desktop file's name, so that docks and task
    // switchers tie the window to its launcher. Every title names the
    // program itself.
    QApplication::setApplicationName(QStringLiteral("org.gearloft.Gearloft"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.gearloft.Gearloft"));
    // The program's icon for every window it opens, the game file dialog included.
    QApplication::setWindowIcon(gearloft::ProgramIcon());

    gearloft::CloseWindowsOnTermination();

    gearloft::AppState state;
    state.programPath = QCoreApplication::applicationFilePath();
    // Every file the program uses, from the one resolver the command-line
    // programs use too.
    const gearloft::AppPaths paths = gearloft::RunningProgramPaths();

    gearloft::MessageBoxInteraction ui;
    gearloft::FileRegistryStore registry(paths.registryFolder);
    gearloft::QtGameFileDialog fileDialog;
    gearloft::ProcessLauncher launcher;
    gearloft::DesktopUrlOpener urlOpener;
    state.urlOpener = &urlOpener;
    gearloft::WineRegistryFile wineRegistry;

    gearloft::StartUpServices services;
    services.ui = &ui;
    services.paths = paths;
    services.registry = &registry;
    services.fileDialog = &fileDialog;
    services.launcher = &launcher;
    services.arguments = QCoreApplication::arguments().mid(1);
    services.wine = gearloft::UsersWineSearch(wineRegistry);
    services.runMainDialog = [](gearloft::AppState& appState) {
        gearloft::MainDialog dialog(appState);
        return dialog.exec();
    };
    services.runSkinnedMainDialog = [](gearloft::AppState& appState) {
        gearloft::SkinnedMainDialog dialog(
            appState, gearloft::ResourceModule::Skin(appState.skinModule.get()));
        return dialog.exec();
    };

    gearloft::GearloftApp app(state, std::move(services));
    return app.Run();
}
