// equipment_bench [--rounds N] [--scale F]
//
// What the level programs cost beside the library's own work, over the demo
// game. Each round measures, on the same files:
//  - gearloft-cli set all --jet-pack on, against loading, changing and saving
//    the same levels one after the other through the library in this one
//    process: on every core the machine gives (the program should gain from
//    its threads), and with the program and this process held to one core
//    (the program's own cost per level);
//  - gearloft-cli list, against loading the levels one after the other;
//  - the dialog's load of a level (LoadedLevel with a view that keeps the
//    values the controls would show), against LoadRifFile of that level;
//  - the same in Gearloft's plain dialog and in its skinned dialog with each
//    shipped skin (on Qt's offscreen platform unless QT_QPA_PLATFORM names
//    another): from a level chosen in the list to its controls filled, and
//    to them drawn as well.
// A first, unmeasured run writes the plain levels back compressed, so every
// round does the same work. Each figure is the median over the rounds of the
// round's ratio, as the machine may be busy with other work for a round.
#include "app/app_paths.h"
#include "app/app_state.h"
#include "app/level_catalogue.h"
#include "app/loaded_level.h"
#include "app/profile_file.h"
#include "app/user_interaction.h"
#include "tools/cli/bound_library.h"
#include "tools/demo_game.h"
#include "ui/main_dialog.h"
#include "ui/resource_module.h"
#include "ui/skin_loader.h"
#include "ui/skinned_main_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs the program once with arguments; its wall time in milliseconds, or -1
// when it did not end as expected (every level done but the demo game's
// awkward ones: exit code 1).
double TimeProgram(const QString& game, const QStringList& arguments) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(GEARLOFT_CLI_PROGRAM),
                  QStringList{QStringLiteral("--game"), game} + arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() > 1) {
        std::fprintf(stderr, "equipment_bench: gearloft-cli failed: %s\n",
                     process.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

const QStringList kSet{QStringLiteral("set"), QStringLiteral("all"), QStringLiteral("--jet-pack"),
                       QStringLiteral("on")};
const QStringList kList{QStringLiteral("list")};

// The same levels loaded (and, with save, changed and saved) one after the
// other.
double TimeOneByOne(const TESSERAEXPORT& lib, const gearloft::LevelCatalogue& catalogue,
                    const QString& game, bool save) {
    QElapsedTimer timer;
    timer.start();
    for (int row = 0; row < catalogue.rowCount(); ++row) {
        const QByteArray path =
            QFile::encodeName(gearloft::LoadedLevel::levelFilePath(game, catalogue.stem(row)));
        RifItem* root = lib.LoadRifFile(path.constData());
        if (root == nullptr) {
            continue;
        }
        RifItem* env = lib.FindFirstRifItem(root, "REBENVDT");
        RifItem* record = env ? lib.FindFirstRifItem(env, "QELENVIR") : nullptr;
        std::uint32_t size = 0;
        auto* bytes = static_cast<unsigned char*>(lib.GetRifItemData(record, &size));
        if (save && bytes != nullptr && size >= gearloft::kRecordMinSize) {
            const auto equipment = qFromLittleEndian<std::uint32_t>(bytes + 16);
            qToLittleEndian<std::uint32_t>(equipment | gearloft::kJetPack, bytes + 16);
            if (!lib.SaveRifFile(root, path.constData())) {
                std::fprintf(stderr, "equipment_bench: cannot save %s\n", path.constData());
            }
        }
        lib.DeleteRifItem(root);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The dialog's controls as plain values.
class KeptView final : public gearloft::LevelView {
public:
    bool ExchangeFromControls(gearloft::LevelFields& fields) override {
        fields.nLevel = row;
        return true;
    }
    void ExchangeToControls(const gearloft::LevelFields& fields) override { shown = fields; }
    void SetEditingEnabled(bool) override {}
    void SetBusy(bool) override {}

    int row = 0;
    gearloft::LevelFields shown;
};

class QuietUser final : public gearloft::UserInteraction {
public:
    void ShowMessage(const QString&, gearloft::MessageIcon) override {}
    void Beep() override {}
};

// For each level, `load` (choosing the level in a dialog) against the
// library loading the same file, each level done `repeat` times; the ratio
// of the two sums over all levels. `settle`, when given, runs untimed after
// each load.
double RatioToLibraryLoad(const TESSERAEXPORT& lib, const gearloft::LevelCatalogue& catalogue,
                          const QString& game, int repeat, const std::function<void(int row)>& load,
                          const std::function<void()>& settle = {}) {
    qint64 ours = 0;
    qint64 library = 0;
    for (int row = 0; row < catalogue.rowCount(); ++row) {
        const QByteArray path =
            QFile::encodeName(gearloft::LoadedLevel::levelFilePath(game, catalogue.stem(row)));
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer timer;
            timer.start();
            RifItem* root = lib.LoadRifFile(path.constData());
            lib.DeleteRifItem(root);
            library += timer.nsecsElapsed();
            timer.restart();
            load(row);
            ours += timer.nsecsElapsed();
            if (settle) {
                settle();
            }
        }
    }
    return static_cast<double>(ours) / static_cast<double>(std::max<qint64>(library, 1));
}

// Each level chosen in the list and loaded into the controls, against the
// library loading each level; the ratio of the two sums over all levels,
// each level done repeat times.
double DialogLoadRatio(const gearloft::cli::BoundLibrary& library,
                       const gearloft::LevelCatalogue& catalogue, const QString& game, int repeat) {
    QuietUser user;
    gearloft::ProfileFile settings;  // the dialog stores each level it loads
    KeptView view;
    gearloft::LoadedLevel level(gearloft::LevelContext{library.record(), game, user, &settings},
                                catalogue, view);
    return RatioToLibraryLoad(library.api(), catalogue, game, repeat, [&](int row) {
        view.row = row;
        level.Load();
    });
}

// The looks a player may choose: the plain dialog, and the skinned dialog
// with each skin that comes with the program (beside it in the build).
struct Look {
    const char* name;
    const char* description;  // null for the plain dialog
};
const Look kLooks[] = {
    {"plain dialog", nullptr},
    {"Brass Workshop", "workshop.skn"},
    {"Night Console", "console.skn"},
};

// Each level chosen in the look's list as a user chooses it, against the
// library loading the level: until its controls are filled (the load the
// choice posts has run), and until they are drawn too (every event that
// caused is done). The ratios of the sums over all levels; -1 when the
// look cannot be shown.
struct ShownRatios {
    double filled = -1;
    double drawn = -1;
};
ShownRatios ShownRatio(const Look& look, const gearloft::cli::BoundLibrary& library,
                       const gearloft::LevelCatalogue& catalogue, const QString& game, int repeat) {
    gearloft::AppState state;
    QuietUser user;
    state.tessera = library.record();
    state.game.strGameDir = game;
    state.ui = &user;
    state.paths.skinFolders = {QStringLiteral(PROGRAM_DIR)};
    std::unique_ptr<QWidget> dialog;
    if (look.description == nullptr) {
        dialog = std::make_unique<gearloft::MainDialog>(state);
    } else {
        const QString description =
            QStringLiteral(PROGRAM_DIR "/%1").arg(QLatin1String(look.description));
        if (!gearloft::LoadSkin(state, description)) {
            std::fprintf(stderr, "equipment_bench: cannot load the skin %s\n",
                         qPrintable(description));
            return {};
        }
        dialog = std::make_unique<gearloft::SkinnedMainDialog>(
            state, gearloft::ResourceModule::Skin(state.skinModule.get()));
    }
    dialog->show();
    QCoreApplication::processEvents();
    auto* list = dialog->findChild<QComboBox*>(QStringLiteral("c1000"));
    if (list == nullptr) {
        std::fprintf(stderr, "equipment_bench: the %s has no level list\n", look.name);
        return {};
    }
    const auto choose = [list](int row) {
        list->setCurrentIndex(row);
        emit list->activated(row);
    };
    ShownRatios ratios;
    ratios.filled = RatioToLibraryLoad(
        library.api(), catalogue, game, repeat,
        [&](int row) {
            choose(row);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        },
        [] { QCoreApplication::processEvents(); });
    ratios.drawn = RatioToLibraryLoad(library.api(), catalogue, game, repeat, [&](int row) {
        choose(row);
        QCoreApplication::processEvents();
    });
    dialog.reset();
    gearloft::ReleaseSkin(state);
    return ratios;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Holds this thread (and the programs it starts) to the first core it may
// use; the mask it had is put back by Restore.
class OneCore {
public:
    OneCore() {
        CPU_ZERO(&m_all);
        if (sched_getaffinity(0, sizeof m_all, &m_all) != 0) {
            return;
        }
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_all)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                m_held = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
    }
    ~OneCore() {
        if (m_held) {
            sched_setaffinity(0, sizeof m_all, &m_all);
        }
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool held() const { return m_held; }

private:
    cpu_set_t m_all;
    bool m_held = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int rounds = 5;
    gearloft::demo::Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--scale")) {
            options.scale = arguments[i + 1].toDouble();
        }
    }

    QTemporaryDir folder;
    const QString game = folder.filePath(QStringLiteral("game"));
    std::string error;
    if (!folder.isValid() || !gearloft::demo::WriteDemoGame(game.toStdString(), options, &error)) {
        std::fprintf(stderr, "equipment_bench: cannot write the demo game: %s\n", error.c_str());
        return 1;
    }
    gearloft::cli::BoundLibrary library;
    QString why;
    if (!library.Bind(gearloft::RunningProgramPaths().libraryCandidates, &why)) {
        std::fprintf(stderr, "equipment_bench: %s\n", qPrintable(why));
        return 1;
    }
    const gearloft::LevelCatalogue catalogue;
    if (TimeProgram(game, kSet) < 0) {
        return 1;
    }

    const int cores = QThread::idealThreadCount();
    std::vector<double> set;
    std::vector<double> setOneCore;
    std::vector<double> list;
    std::vector<double> dialog;
    std::vector<std::vector<double>> filled(std::size(kLooks));
    std::vector<std::vector<double>> drawn(std::size(kLooks));
    bool oneCoreHeld = true;
    for (int round = 0; round < rounds; ++round) {
        const double p = TimeProgram(game, kSet);
        const double o = TimeOneByOne(library.api(), catalogue, game + "/", true);
        double p1 = 0;
        double o1 = 0;
        {
            const OneCore oneCore;
            oneCoreHeld = oneCoreHeld && oneCore.held();
            p1 = TimeProgram(game, kSet);
            o1 = TimeOneByOne(library.api(), catalogue, game + "/", true);
        }
        const double l = TimeProgram(game, kList);
        const double lo = TimeOneByOne(library.api(), catalogue, game + "/", false);
        if (p < 0 || p1 < 0 || l < 0) {
            return 1;
        }
        set.push_back(p / o);
        setOneCore.push_back(p1 / o1);
        list.push_back(l / lo);
        dialog.push_back(DialogLoadRatio(library, catalogue, game + "/", 3));
        std::printf(
            "round %d: set %.1f / %.1f ms, set on one core %.1f / %.1f ms, "
            "list %.1f / %.1f ms, dialog load ratio %.2f",
            round + 1, p, o, p1, o1, l, lo, dialog.back());
        for (std::size_t i = 0; i < std::size(kLooks); ++i) {
            const ShownRatios ratios = ShownRatio(kLooks[i], library, catalogue, game + "/", 3);
            if (ratios.filled < 0) {
                return 1;
            }
            filled[i].push_back(ratios.filled);
            drawn[i].push_back(ratios.drawn);
            std::printf(", %s %.2f / %.2f", kLooks[i].name, ratios.filled, ratios.drawn);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\n%d levels (scale %g), %d cores, median of %d rounds\n", catalogue.rowCount(),
                options.scale, cores, rounds);
    std::printf("  gearloft-cli set / one by one                  %6.2f   (target <= 0.60)\n",
                Median(set));
    std::printf("  gearloft-cli set / one by one, one core        %6.2f   (target <= 1.10)%s\n",
                Median(setOneCore), oneCoreHeld ? "" : "  (could not hold one core)");
    std::printf("  gearloft-cli list / loading one by one         %6.2f   (target <= 1.20)\n",
                Median(list));
    std::printf("  dialog load / LoadRifFile of the level         %6.2f   (target <= 1.20)\n",
                Median(dialog));
    for (std::size_t i = 0; i < std::size(kLooks); ++i) {
        const QByteArray label = QStringLiteral("%1: chosen to filled / LoadRifFile")
                                     .arg(QLatin1String(kLooks[i].name))
                                     .toUtf8();
        std::printf("  %-46s %6.2f   (target <= 1.20)\n", label.constData(), Median(filled[i]));
    }
    // Drawing too: the skinned dialog reads each picture anew for every
    // drawing (the background's under the list at least), so there this
    // is the load plus about one picture read.
    for (std::size_t i = 0; i < std::size(kLooks); ++i) {
        const QByteArray label = QStringLiteral("%1: chosen to drawn / LoadRifFile")
                                     .arg(QLatin1String(kLooks[i].name))
                                     .toUtf8();
        std::printf("  %-46s %6.2f   (for information)\n", label.constData(), Median(drawn[i]));
    }
    return 0;
}
