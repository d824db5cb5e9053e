// F1 in the main dialogs: the help file (beside the program, or in the
// installed data folder), opened by the desktop's own viewer for it.
#pragma once

namespace gearloft {

struct AppState;

// Opens state.paths.helpFile. Tells the user when the file is missing, and, apart from that,
// when nothing on the system can show it.
void OpenHelpFile(const AppState& state);

}  // namespace gearloft
