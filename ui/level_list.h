// The level list that both main dialogs share: one combo box row per
// catalogue row, changed only by a deliberate choice of the user.
#pragma once

#include <QString>

class QComboBox;

namespace gearloft {

class LevelCatalogue;

// Fills the list with the catalogue's names and sets it up:
// - a turn of the mouse wheel over the closed list changes nothing (it would
//   reload the level and drop the edits); a click in the open list or the
//   keyboard while the list has the focus still choose a level;
// - the closed list shows a name too long for it cut with "…", never in the
//   middle of a letter;
// - the open list is a drop-down of kLevelListRows rows with a scroll bar,
//   in the list's own colours (a skin's, in the skinned dialog), as wide as
//   its longest name but no wider than the screen less a margin; a longer
//   name is cut with "…" there too.
void SetUpLevelList(QComboBox& list, const LevelCatalogue& catalogue);

// The text the closed list shows for its current row: the name, or as much
// of it as fits followed by "…".
QString ClosedLevelListText(const QComboBox& list);

// The rows the open list shows at once.
inline constexpr int kLevelListRows = 15;

// The margin the open list leaves on the screen, on each side together.
inline constexpr int kLevelListScreenMargin = 64;

}  // namespace gearloft
