#include "tools/cli/level_batch.h"

#include "app/loaded_level.h"
#include "app/regular_file.h"
#include "app/user_interaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

namespace gearloft::cli {
namespace {

// The dialog's controls, as plain values: what a load shows is kept, what
// a save takes is what the run set. The spear count is the record's word as
// it was read, so a save writes it back unless the run names a new count (a
// stored 1000 stays 1000 when only a switch changes).
class BatchView final : public LevelView {
public:
    bool ExchangeFromControls(LevelFields& fields) override {
        fields = controls;
        return true;
    }
    void ExchangeToControls(const LevelFields& fields) override { controls = fields; }
    void SetEditingEnabled(bool) override {}
    void SetBusy(bool) override {}

    LevelFields controls;
};

// Keeps the level's messages instead of showing them.
class BatchMessages final : public UserInteraction {
public:
    void ShowMessage(const QString& text, MessageIcon) override { messages.append(text); }
    void Beep() override {}

    QStringList messages;
};

LevelState StateOfMissingLoad(const QString& path) {
    // Opened without waiting, as the load did: a pipe in the level's place
    // must not hold the batch.
    QString why;
    const int fd = OpenRegularFile(path, RIF_MAX_FILE_SIZE, &why);
    if (fd < 0) {
        return errno == ENOENT ? LevelState::kMissing : LevelState::kUnreadable;
    }
    ::close(fd);
    return LevelState::kNotChunkFile;
}

QString WhySaveFailed(const QString& path, tessera::replace::Failure failure) {
    using tessera::replace::Failure;
    QString why = QString::fromUtf8(tessera::replace::FailureText(failure));
    if (failure == Failure::kFolderNotWritable) {
        why = QStringLiteral("the folder %1 cannot be written to")
                  .arg(QFileInfo(path).absolutePath());
    }
    return QStringLiteral("cannot save: %1; the file is unchanged").arg(why);
}

// Loads the level of result.row and, with a change, applies and saves it.
// False when the save found the file changed on disk since the load (another
// program saved it meanwhile); *chain then holds the links the load walked.
bool TryLevel(const LevelBatch& batch, const EquipmentChange* change, LevelResult& result,
              const std::vector<tessera::replace::Step>* firstChain,
              std::vector<tessera::replace::Step>* chain) {
    BatchMessages messages;
    BatchView view;
    LoadedLevel level(LevelContext{batch.lib, batch.game.strGameDir, messages}, batch.catalogue,
                      view);

    view.controls.nLevel = result.row;
    level.Load();
    result.path = level.levelPath();
    result.failed = false;
    result.error.clear();
    *chain = level.identity().chain;
    if (!level.isLoaded()) {
        result.state = StateOfMissingLoad(result.path);
    } else if (!level.hasRecord()) {
        result.state = LevelState::kNoRecord;
    } else {
        result.state = LevelState::kOk;
        result.switches = view.controls.switches;
        result.spears = view.controls.spears;
    }
    if (change == nullptr) {
        return true;
    }
    if (result.state != LevelState::kOk) {
        result.failed = true;
        result.error = LevelStateText(result.state);
        if (!level.loadRefusal().isEmpty()) {
            result.error += QStringLiteral(": ") + level.loadRefusal();
        }
        return true;
    }
    if (firstChain != nullptr && *firstChain != *chain) {
        // The links that lead to the file are not those of the first load:
        // nothing is written where they now lead.
        result.failed = true;
        result.error = WhySaveFailed(result.path, tessera::replace::Failure::kChanged);
        return true;
    }

    bool saved = false;
    if (change->restoreDefaults) {
        saved = level.Restore();
    } else {
        for (int bit = 0; bit < kSwitchCount; ++bit) {
            if (change->switches[bit].has_value()) {
                view.controls.switches[bit] = *change->switches[bit];
            }
        }
        if (change->spears.has_value()) {
            view.controls.spears = *change->spears;
        }
        saved = level.Save();
    }
    if (!saved) {
        result.failed = true;
        result.error = WhySaveFailed(result.path, level.saveFailure());
        return level.saveFailure() != tessera::replace::Failure::kChanged;
    }
    return true;
}

// A level that another program saved between this run's load and save is
// loaded again and the run's change applied to what that program wrote, so
// that neither change is lost; after many such rounds the row is refused by
// name. A run's change sets named values, so applying it again to the newer
// file is what the user asked for.
void DoLevel(const LevelBatch& batch, const EquipmentChange* change, LevelResult& result) {
    constexpr int kAttempts = 50;
    std::vector<tessera::replace::Step> first;
    std::vector<tessera::replace::Step> chain;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (TryLevel(batch, change, result, attempt == 0 ? nullptr : &first, &chain)) {
            return;
        }
        if (attempt == 0) {
            first = chain;
        }
    }
}

// Levels are done side by side only as far as their memory allows: each
// takes from one budget what its file may cost at the peak of its load (and
// save), and waits until that much is free. A level costlier than the whole
// budget takes all of it and is done alone. Real levels cost a few MiB each
// and never wait; a batch of files at the limits of a level stays within
// about one of them.
constexpr int kBudgetMiB = 768;

// The peak a level of that file size may reach, from the size alone: the
// file's bytes; a plain stream of up to eight times a container (never more
// than RIF_MAX_PLAIN_SIZE) and the tree's copy of it; an item and a block
// for every 12 bytes of stream (never more than RIF_MAX_CHUNKS); and, to
// save, the compiled stream and the container's buffer.
int CostInMiB(qint64 fileSize, bool saving) {
    const double file = static_cast<double>(std::max<qint64>(fileSize, 0));
    const double plain = std::min(8 * file, static_cast<double>(RIF_MAX_PLAIN_SIZE));
    const double items = std::min(plain / 12, static_cast<double>(RIF_MAX_CHUNKS)) * 96;
    const double bytes = file + 2 * plain + items + (saving ? 2.4 * plain : 0);
    return std::clamp(static_cast<int>(bytes / (1 << 20)) + 1, 1, kBudgetMiB);
}

}  // namespace

QString LevelStateText(LevelState state) {
    switch (state) {
        case LevelState::kOk:
            return QStringLiteral("ok");
        case LevelState::kMissing:
            return QStringLiteral("missing");
        case LevelState::kUnreadable:
            return QStringLiteral("unreadable");
        case LevelState::kNotChunkFile:
            return QStringLiteral("not a chunk file");
        case LevelState::kNoRecord:
            return QStringLiteral("no equipment record");
    }
    return QString();
}

bool EquipmentChange::empty() const {
    if (restoreDefaults || spears.has_value()) {
        return false;
    }
    for (const auto& value : switches) {
        if (value.has_value()) {
            return false;
        }
    }
    return true;
}

std::vector<LevelResult> RunLevels(const LevelBatch& batch, const std::vector<int>& rows,
                                   const EquipmentChange* change, int threads,
                                   const std::function<void(int done)>& progress) {
    std::vector<LevelResult> results(rows.size());
    QThreadPool pool;
    // A level is decoded, encoded and written by one thread. A save then
    // waits for the disk to flush the file and its folder, on a local disk
    // about as long as the level took to encode, so saving runs two levels
    // per core: one encodes while the other's flush is under way. Reading
    // only waits for nothing, so it runs one per core.
    const int perCore = change != nullptr ? 2 : 1;
    pool.setMaxThreadCount(threads > 0 ? threads : perCore * QThread::idealThreadCount());
    std::atomic<int> done{0};
    // Rows whose stems name the same file (a levels.cfg may do that) are done
    // one after the other by one task, in the order given, as the dialog would
    // do them; two tasks never write one file.
    std::map<QString, std::vector<LevelResult*>> byFile;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        results[i].row = rows[i];
        const QString path =
            LoadedLevel::levelFilePath(batch.game.strGameDir, batch.catalogue.stem(rows[i]));
        byFile[QFileInfo(path).absoluteFilePath()].push_back(&results[i]);
    }
    // The biggest files first: the small ones at the end fill in around
    // them, so no core waits idle while one big level finishes alone.
    std::vector<std::pair<qint64, const std::vector<LevelResult*>*>> bySize;
    for (const auto& [path, group] : byFile) {
        bySize.emplace_back(QFileInfo(path).size(), &group);
    }
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QSemaphore budget(kBudgetMiB);
    // Levels that take most of the budget are done last, one by one, on
    // this thread: the memory each frees is then the next one's, where on
    // the pool's threads every thread would keep its own.
    std::vector<const std::vector<LevelResult*>*> alone;
    for (const auto& [size, group] : bySize) {
        const int cost = CostInMiB(size, change != nullptr);
        if (cost > kBudgetMiB / 2) {
            alone.push_back(group);
            continue;
        }
        pool.start([&batch, change, group = *group, &done, &budget, cost] {
            for (LevelResult* result : group) {
                budget.acquire(cost);
                DoLevel(batch, change, *result);
                budget.release(cost);
                done.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (!pool.waitForDone(100)) {
        if (progress) {
            progress(done.load(std::memory_order_relaxed));
        }
    }
    for (const std::vector<LevelResult*>* group : alone) {
        for (LevelResult* result : *group) {
            DoLevel(batch, change, *result);
            done.fetch_add(1, std::memory_order_relaxed);
            if (progress) {
                progress(done.load(std::memory_order_relaxed));
            }
        }
    }
    if (progress) {
        progress(static_cast<int>(rows.size()));
    }
    return results;
}

}  // namespace gearloft::cli
