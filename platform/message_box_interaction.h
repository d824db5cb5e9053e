// The program's message boxes (caption "Gearloft", an OK button) and beep.
// Each box belongs to the window that raised it (MessageOwner): it is
// centred over that window, stays above it and is modal.
#pragma once

#include "app/user_interaction.h"

class QWidget;

namespace gearloft {

class MessageBoxInteraction : public UserInteraction {
public:
    void ShowMessage(const QString& text, MessageIcon icon) override;
    void Beep() override;
    // Overwrite, Reload and Cancel, Cancel being the default and Esc.
    ChangedFileAnswer AskAboutChangedFile(const QString& path) override;
};

// The window a message belongs to: the modal window running, else the
// active window, else the last visible top-level window; null before any
// window shows.
QWidget* MessageOwner();

// A message's text as the box shows it: line breaks kept, and each quoted
// name ('...') on an unwrapped line of its own, so a path is never broken.
QString MessageBoxHtml(const QString& text);

}  // namespace gearloft
