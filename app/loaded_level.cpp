#include "app/loaded_level.h"

#include "app/debug_output.h"
#include "app/level_catalogue.h"
#include "app/path_bytes.h"
#include "app/regular_file.h"
#include "app/settings_keys.h"
#include "app/user_interaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gearloft {

namespace {

const char kLevelFolder[] = "Qel_Rifs";
const char kEnvFolder[] = "REBENVDT";
const char kRecordName[] = "QELENVIR";

constexpr int kSpinMax = 255;

std::uint32_t ReadWord(const unsigned char* record, std::uint32_t offset) {
    return qFromLittleEndian<std::uint32_t>(record + offset);
}

void WriteWord(unsigned char* record, std::uint32_t offset, std::uint32_t value) {
    qToLittleEndian<std::uint32_t>(value, record + offset);
}

// The entry of folder whose name equals name without regard to letter case,
// or an empty text.
QString FindIgnoringCase(const QString& folder, const QString& name, QDir::Filters filters) {
    const QStringList entries = QDir(folder).entryList(filters | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    return QString();
}

// The size of the file path names (0 when it cannot be examined), by the
// path's own bytes.
qint64 SizeOnDisk(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
}

// One line of the program's debug output.
void Report(const QString& line) {
    DebugOutput((line + QLatin1Char('\n')).toLocal8Bit().constData());
}

}  // namespace

// ---------------------------------------------------------------------------
// How the two looks show the count

int SpinPosition(std::uint32_t spears) {
    return static_cast<int>(std::min<std::uint32_t>(spears & 0xFFFF, kSpinMax));
}

std::uint32_t FieldCountToSave(std::int32_t typed) {
    const auto value = static_cast<std::uint32_t>(typed);
    return value > kSpinMax ? kSpinMax : value;
}

// ---------------------------------------------------------------------------
// LoadedLevel

// Shows the wait cursor for the life of the guard.
class LoadedLevel::BusyGuard {
public:
    explicit BusyGuard(LevelView& view) : m_view(view) { m_view.SetBusy(true); }
    ~BusyGuard() { m_view.SetBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    LevelView& m_view;
};

LoadedLevel::LoadedLevel(const LevelContext& context, const LevelCatalogue& catalogue,
                         LevelView& view)
    : m_context(context), m_catalogue(catalogue), m_view(view) {}

LoadedLevel::~LoadedLevel() {
    Release();
}

QString LoadedLevel::levelFilePath(const QString& gameDir, const QString& stem) {
    QString dir = gameDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    const QString fileName = stem + QStringLiteral(".rif");
    const QString exact = dir + QLatin1String(kLevelFolder) + QLatin1Char('/') + fileName;
    struct stat info {};
    if (dir.isEmpty() || ::stat(PathToBytes(exact).constData(), &info) == 0) {
        return exact;
    }
    QString folder = QLatin1String(kLevelFolder);
    if (!QFileInfo(dir + folder).isDir()) {
        const QString found = FindIgnoringCase(dir, folder, QDir::Dirs | QDir::NoDotAndDotDot);
        if (found.isEmpty()) {
            return exact;
        }
        folder = found;
    }
    const QString file = FindIgnoringCase(dir + folder, fileName, QDir::Files);
    return file.isEmpty() ? exact : dir + folder + QLatin1Char('/') + file;
}

void LoadedLevel::SetEditingEnabled(bool enabled) {
    m_view.SetEditingEnabled(enabled);
}

void LoadedLevel::Load() {
    m_view.ExchangeFromControls(fields);  // a count field that fails does not stop a load
    if (!m_catalogue.isValidRow(fields.nLevel)) {
        m_context.ui.Beep();
        return;
    }
    if (m_context.settings != nullptr) {
        settings::Write(*m_context.settings, settings::kLastLevel, fields.nLevel);
    }

    // The controls keep what they show until the outcome is known and are
    // then set once: a level that loads leaves unchanged controls as they
    // are (nothing to disable, enable and draw again), one that does not is
    // shown empty and locked before its message.
    BusyGuard busy(m_view);
    m_strLevelPath = levelFilePath(m_context.gameDir, m_catalogue.stem(fields.nLevel));
    Release();
    m_pEnvItem = nullptr;
    m_loadRefusal.clear();

    // What is not a level file at all is refused by name, before anything
    // is read: a folder, a pipe, a device, a loop of links, a file larger
    // than any level. The library refuses these too, but cannot say which.
    // The identity taken here, before the library reads the file, is what a
    // save checks against: a change made while the file is read counts.
    {
        QString why;
        const int fd = OpenRegularFile(m_strLevelPath, RIF_MAX_FILE_SIZE, &why, &m_identity);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == ELOOP) {
            m_loadRefusal = QStringLiteral("it is a loop of symbolic links, not a file");
        } else if (errno == EINVAL || errno == EFBIG) {
            m_loadRefusal = why;
        }
    }
    if (!m_loadRefusal.isEmpty()) {
        ShowNothingLoaded();
        Report(QStringLiteral("ERROR: cannot load the level file '%1': %2")
                   .arg(m_strLevelPath, m_loadRefusal));
        m_context.ui.ShowMessage(QStringLiteral("ERROR: Failed to parse Level data!\n%1: %2.")
                                     .arg(QDir::toNativeSeparators(m_strLevelPath), m_loadRefusal),
                                 MessageIcon::Error);
        return;
    }

    if (m_context.tessera && m_context.tessera->LoadRifFile) {
        m_pRoot = m_context.tessera->LoadRifFile(PathToBytes(m_strLevelPath).constData());
    }
    if (!m_pRoot) {
        ShowNothingLoaded();
        Report(QStringLiteral("ERROR: cannot load the level file '%1': %2")
                   .arg(m_strLevelPath, m_identity.exists ? QStringLiteral("damaged or unreadable")
                                                          : QStringLiteral("no such file")));
        m_context.ui.ShowMessage(QStringLiteral("ERROR: Failed to parse Level data!"),
                                 MessageIcon::Error);
        return;
    }
    m_tessera = m_context.tessera;
    const TESSERAEXPORT& lib = *m_tessera;

    RifItem* envFolder = lib.FindFirstRifItem(m_pRoot, kEnvFolder);
    m_pEnvItem = envFolder ? lib.FindFirstRifItem(envFolder, kRecordName) : nullptr;
    const unsigned char* record = nullptr;
    if (m_pEnvItem) {
        std::uint32_t size = 0;
        record = static_cast<const unsigned char*>(lib.GetRifItemData(m_pEnvItem, &size));
        if (!record || size < kRecordMinSize) {
            Report(QStringLiteral("WARNING: the equipment record of '%1' is %2 bytes, fewer than "
                                  "%3; editing is off")
                       .arg(m_strLevelPath)
                       .arg(size)
                       .arg(kRecordMinSize));
            m_pEnvItem = nullptr;
        }
    } else {
        Report(QStringLiteral("WARNING: '%1' holds no equipment record; editing is off")
                   .arg(m_strLevelPath));
    }
    if (!m_pEnvItem) {
        ShowNothingLoaded();
        return;
    }
    const std::uint32_t equipment = ReadWord(record, kEquipmentOffset);
    for (int bit = 0; bit < kSwitchCount; ++bit) {
        fields.switches[bit] = (equipment >> bit) & 1u;
    }
    fields.spears = ReadWord(record, kSpearCountOffset);
    SetEditingEnabled(true);
    m_view.ExchangeToControls(fields);
}

void LoadedLevel::ShowNothingLoaded() {
    fields.switches.fill(false);
    fields.spears = 0;
    m_view.ExchangeToControls(fields);
    SetEditingEnabled(false);
}

bool LoadedLevel::ConfirmOverwriteIfChanged(bool* overwrite) {
    *overwrite = false;
    // Links, folders, inode, size and times, without reading the file. Where
    // they differ the bytes may still be those loaded (a file touched or
    // written back unchanged): the library's own check under its lock
    // compares a hash of the bytes it read, and a save it refuses is asked
    // about then. Only a file that is gone, or another file now, is asked
    // about here, before the tree is changed.
    const QByteArray path = PathToBytes(m_strLevelPath);
    if (!m_identity.known || tessera::replace::StillTheSame(path.constData(), m_identity)) {
        return true;
    }
    if (!tessera::replace::SameFile(path.constData(), m_identity)) {
        return AskAboutChange(overwrite);
    }
    return true;
}

bool LoadedLevel::AskAboutChange(bool* overwrite) {
    Report(QStringLiteral("WARNING: '%1' changed on disk since it was loaded").arg(m_strLevelPath));
    m_saveFailure = tessera::replace::Failure::kChanged;
    switch (m_context.ui.AskAboutChangedFile(m_strLevelPath)) {
        case ChangedFileAnswer::Overwrite:
            *overwrite = true;
            return true;
        case ChangedFileAnswer::Reload:
            Load();
            return false;
        case ChangedFileAnswer::Cancel:
            break;
    }
    return false;
}

bool LoadedLevel::Overwrite() {
    // The library writes a loaded tree only over the file it was loaded
    // from; a copy of the tree, made from its bytes, has no such file and
    // is written over what the path holds now.
    // Only over a change of the file's bytes: where a link now stands in its
    // place, or its folder was swapped, nothing is written there.
    if (m_identity.known &&
        !tessera::replace::SameLinks(PathToBytes(m_strLevelPath).constData(), m_identity)) {
        return false;
    }
    const TESSERAEXPORT& lib = *m_tessera;
    std::uint32_t length = 0;
    void* block = lib.SaveRif(m_pRoot, &length);
    RifItem* copy = block != nullptr ? lib.LoadRif(block, length) : nullptr;
    lib.ReleaseBuffer(block);
    const bool saved =
        copy != nullptr && lib.SaveRifFile(copy, PathToBytes(m_strLevelPath).constData());
    lib.DeleteRifItem(copy);
    if (saved) {
        Load();  // the file now holds these edits; the tree is read from it
    }
    return saved;
}

bool LoadedLevel::Save() {
    m_saveFailure = tessera::replace::Failure::kNone;
    if (!m_view.ExchangeFromControls(fields)) {
        return false;
    }
    if (m_strLevelPath.isEmpty() || !m_pRoot || !m_pEnvItem) {
        m_context.ui.Beep();
        return false;
    }
    bool overwrite = false;
    if (!ConfirmOverwriteIfChanged(&overwrite)) {
        return false;
    }
    const std::uint32_t spears = fields.spears;

    BusyGuard busy(m_view);
    const TESSERAEXPORT& lib = *m_tessera;
    std::uint32_t size = 0;
    auto* record = static_cast<unsigned char*>(lib.GetRifItemData(m_pEnvItem, &size));
    if (!record || size < kRecordMinSize) {
        m_context.ui.ShowMessage(QStringLiteral("ERROR: No data!"), MessageIcon::Error);
        return false;
    }

    std::uint32_t equipment = ReadWord(record, kEquipmentOffset) & ~kEquipmentMask;
    for (int bit = 0; bit < kSwitchCount; ++bit) {
        if (fields.switches[bit]) {
            equipment |= 1u << bit;
        }
    }
    WriteWord(record, kEquipmentOffset, equipment);
    WriteWord(record, kSpearCountOffset, spears);

    SetEditingEnabled(false);
    const QByteArray path = PathToBytes(m_strLevelPath);
    bool saved = overwrite ? Overwrite() : lib.SaveRifFile(m_pRoot, path.constData()) != 0;
    m_saveFailure = tessera::replace::Failure::kNone;
    if (!saved) {
        // The library refuses without saying why through its ABI; the cause
        // is looked for here, against what this program loaded.
        m_saveFailure =
            tessera::replace::ExplainFailure(path.constData(), m_identity, SizeOnDisk(path));
        if (m_saveFailure == tessera::replace::Failure::kChanged && !overwrite) {
            // Changed between the check above and the library's own, under
            // its lock: the same question as before.
            SetEditingEnabled(true);
            if (!AskAboutChange(&overwrite)) {
                return false;
            }
            SetEditingEnabled(false);
            saved = Overwrite();
            if (!saved) {
                m_saveFailure = tessera::replace::ExplainFailure(path.constData(), m_identity,
                                                                 SizeOnDisk(path));
            }
        }
    }
    if (saved) {
        m_saveFailure = tessera::replace::Failure::kNone;
        QString why;
        const int fd = OpenRegularFile(m_strLevelPath, RIF_MAX_FILE_SIZE, &why, &m_identity);
        if (fd >= 0) {
            ::close(fd);
        }
    } else {
        const QString reason = QString::fromUtf8(tessera::replace::FailureText(m_saveFailure));
        Report(QStringLiteral("ERROR: cannot save the level file '%1': %2")
                   .arg(m_strLevelPath, reason));
        m_context.ui.ShowMessage(QStringLiteral("ERROR: Failed to compile and save Level data!\n"
                                                "%1: %2.")
                                     .arg(QDir::toNativeSeparators(m_strLevelPath), reason),
                                 MessageIcon::Error);
    }
    SetEditingEnabled(true);
    return saved;
}

bool LoadedLevel::Restore() {
    fields.spears = LevelCatalogue::kDefaultSpears;
    const std::uint32_t equipment = LevelCatalogue::defaultEquipment(fields.nLevel);
    for (int bit = 0; bit < kSwitchCount; ++bit) {
        fields.switches[bit] = (equipment >> bit) & 1u;
    }
    m_view.ExchangeToControls(fields);
    return Save();
}

std::optional<QString> LoadedLevel::Start() {
    if (!m_catalogue.isValidRow(fields.nLevel)) {
        m_context.ui.Beep();
        return std::nullopt;
    }
    return QStringLiteral("-n %1").arg(m_catalogue.stem(fields.nLevel));
}

void LoadedLevel::Release() {
    if (m_pRoot) {
        m_tessera->DeleteRifItem(m_pRoot);
        m_pRoot = nullptr;
    }
    m_pEnvItem = nullptr;
    m_tessera.reset();
}

}  // namespace gearloft
