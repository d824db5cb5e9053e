// LoadedLevel: one level file opened for editing its equipment record.
//
// The record is the data block of the chunk "QELENVIR" inside the folder
// "REBENVDT" directly below the level's root. Its words are little-endian:
//
//   offset  0  16 bytes   not interpreted, kept
//   offset 16  dwEquipment   bits 0-5 the six switches; bits 6-31 kept
//   offset 20  dwSpearCount  spears the player is given
//   offset 24  any rest      not interpreted, kept
//
// A record shorter than 24 bytes is not used. The record is changed in place
// in the loaded tree (the library hands out the item's own block) and the
// whole tree is saved back, so every byte but the six bits and the count
// comes back as it was read.
//
// The class holds no widgets: a main dialog gives it a LevelView (control
// exchange, enabling, the wait cursor), the batch tool a view of plain
// values, and tests drive it through a fake one.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "app/library_binding.h"
#include "chunkfile/file_replace.h"
#include "chunkfile/tessera.h"

namespace gearloft {

class LevelCatalogue;
class ProfileFile;
class UserInteraction;

constexpr std::uint32_t kRecordMinSize = 24;
constexpr std::uint32_t kEquipmentOffset = 16;
constexpr std::uint32_t kSpearCountOffset = 20;

// The values that a dialog's data exchange moves to and from its controls.
struct LevelFields {
    int nLevel = 0;                  // catalogue row, the level list's selection
    std::array<bool, 6> switches{};  // Pistol ... Jet pack, bit 0 ... bit 5
    // The record's dwSpearCount word: what a load read (0 while none is
    // loaded, 30 for Restore), and what a save writes. Each look shows it and
    // takes it back in its own way (SpinPosition, FieldCountToSave).
    std::uint32_t spears = 0;
};

// The plain look's spin control shows a stored count as its low 16 bits,
// kept within the control's range 0 to 255, so 1000 shows as 255.
int SpinPosition(std::uint32_t spears);
// The skinned look's text field holds a signed integer, shown as the stored
// word whole; a value above 255 (taken as unsigned, so a negative one too)
// is saved as 255.
std::uint32_t FieldCountToSave(std::int32_t typed);

// The dialog side of a loaded level.
class LevelView {
public:
    virtual ~LevelView() = default;
    // Copies the controls' values into fields; false when a control holds a
    // value that cannot be taken (the view has told the user why). The level
    // list's selection is taken even then, so that a load still follows it.
    virtual bool ExchangeFromControls(LevelFields& fields) = 0;
    virtual void ExchangeToControls(const LevelFields& fields) = 0;
    // The six switches and the count's controls.
    virtual void SetEditingEnabled(bool enabled) = 0;
    // Shows or removes the wait cursor; calls come in pairs.
    virtual void SetBusy(bool busy) = 0;
};

// What a loaded level uses of the program around it. The library and the
// game folder are read where they live at each load: the program binds the
// library and may let go of it while a dialog still holds a level (which
// keeps the library its tree came from until it is released).
struct LevelContext {
    const TesseraRecord& tessera;  // null: no level loads
    const QString& gameDir;        // the game's folder; levels lie in its Qel_Rifs
    UserInteraction& ui;           // messages, beeps, the question about a changed file
    // Where a load stores its row as "Last Level"; null stores nothing (a
    // batch run leaves the dialog's choice alone).
    ProfileFile* settings = nullptr;
};

class LoadedLevel {
public:
    LoadedLevel(const LevelContext& context, const LevelCatalogue& catalogue, LevelView& view);
    ~LoadedLevel();
    LoadedLevel(const LoadedLevel&) = delete;
    LoadedLevel& operator=(const LoadedLevel&) = delete;

    // (Re)loads the level of the list's selection. Stores it as "Last Level"
    // first; a missing or unreadable file leaves no level loaded.
    void Load();
    // Writes the switches and the count into the record and saves the file.
    // False when nothing was written. When the file on disk is no longer the
    // one that was loaded (another program saved it, replaced it or removed
    // it), the user is asked first: overwrite it, reload it (dropping the
    // edits) or cancel.
    bool Save();
    // Sets the level's default equipment and 30 spears, then saves.
    bool Restore();
    // The launch parameters "-n <stem>" for the selected level; none (with a
    // beep) when the selection names no level.
    std::optional<QString> Start();
    // Frees the loaded tree and lets go of the library it came from.
    void Release();

    LevelFields fields;

    const QString& levelPath() const { return m_strLevelPath; }
    bool isLoaded() const { return m_pRoot != nullptr; }
    bool hasRecord() const { return m_pEnvItem != nullptr; }
    // Why the last Load refused the file before reading it ("it is a named
    // pipe, not a file", "it is 4 GiB, more than ..."); empty otherwise.
    const QString& loadRefusal() const { return m_loadRefusal; }
    // Why the last Save wrote nothing: kChanged when the file changed on
    // disk and the user (or a service that cannot ask) did not overwrite it;
    // the cause of a failed write otherwise. kNone after a save.
    tessera::replace::Failure saveFailure() const { return m_saveFailure; }
    // The file as this program saw it when it loaded or last saved it (device,
    // inode, the links walked), for checks of its own.
    const tessera::replace::Identity& identity() const { return m_identity; }

    // The level file of a row: <game dir>Qel_Rifs/<stem>.rif. When that
    // exact path does not exist, a folder and file of the same names in other
    // letter case are used (a copy of the game taken from a file system that
    // ignores case).
    static QString levelFilePath(const QString& gameDir, const QString& stem);

private:
    class BusyGuard;
    void SetEditingEnabled(bool enabled);
    // Empty, locked controls: what a level that could not be loaded shows.
    void ShowNothingLoaded();
    // False when the user chose to write nothing (after a reload or cancel);
    // *overwrite when the user chose to write over the other program's file.
    bool ConfirmOverwriteIfChanged(bool* overwrite);
    bool AskAboutChange(bool* overwrite);
    // Writes the tree over whatever the path holds now, then reads it back so
    // that the next save checks against the file just written.
    bool Overwrite();

    LevelContext m_context;
    const LevelCatalogue& m_catalogue;
    LevelView& m_view;
    // The library that made m_pRoot, kept while the tree lives: the tree is
    // freed by that library's code even when the program has let go of it.
    TesseraRecord m_tessera;
    RifItem* m_pRoot = nullptr;
    RifItem* m_pEnvItem = nullptr;
    QString m_strLevelPath;
    QString m_loadRefusal;
    tessera::replace::Identity m_identity;
    tessera::replace::Failure m_saveFailure = tessera::replace::Failure::kNone;
};

}  // namespace gearloft
