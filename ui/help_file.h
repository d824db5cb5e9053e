// F1 in the main dialogs: the help file (beside the program, or in the
// installed data folder), handed to the desktop's own viewer through the
// program's UrlOpener.
#pragma once

namespace gearloft {

struct AppState;

// Opens state.paths.helpFile with state.urlOpener. Tells the user when the
// file is missing, and, apart from that, when nothing on the system can show
// it (no opener counts as none).
void OpenHelpFile(const AppState& state);

}  // namespace gearloft
