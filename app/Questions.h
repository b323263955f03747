#pragma once

#include "platform/QuestionPresenter.h"

#include <string>

namespace tarnwick {

// The questions the clients ask, each with its default answer (Return) and
// its cancelling answer (Escape, closing the box). Whatever removes or
// replaces something of the user's is never either: it takes a deliberate
// choice.
class Questions {
public:
    // Cancel (0) or Delete (1), about the entry named `name`.
    static Question deleteEntry(const std::string& name);
    // Yes (0) replaces the file of the same name, No (1) keeps it; `names`
    // says which files, one a line.
    static Question replace(const std::string& names);
    // The same about the one file the user reads as `path`, named in the question.
    static Question replaceNamed(const std::string& path);
    // Replace (0), Skip (1) or Cancel (2) for a file of the same name as one
    // being uploaded, with "apply to all" for the other files of the same kind.
    static Question replaceUpload(const std::string& name);
    // Whether the others of a shared folder may edit what goes into it:
    // Yes (0), No (1) or Cancel (2).
    static Question editPermission();
    // Sign Out (0) so that changed settings take effect, or Cancel (1).
    static Question signOutForSettings();
    // The new device identifier was copied for the administrator: one button,
    // OK in device-only mode, else Sign Out.
    static Question deviceIdentifierCopied(bool deviceOnly);
    // Closing the window that shows a web link made: Yes (0) closes and the
    // link's address and password are no longer shown, No (1) keeps it open.
    static Question closeWebLink();
    // Quitting or signing out while edits of `names` have not reached the
    // service: Send now (0), Keep for later (1), Discard (2) or Cancel (3),
    // which neither quits nor signs out.
    static Question unsentEdits(const std::string& names);
    // Closing the file window while transfers run: Keep Running (0) in the
    // status icon, Stop and Quit (1), or Cancel (2), which leaves the window.
    static Question closeWhileTransfersRun();
    // After sign-in, edits kept at an earlier quit: Send now (0), Keep for
    // later (1) or Discard (2).
    static Question keptEdits(const std::string& names);
    // No application opens the file named `name`: Download (0) saves it
    // where the user chooses, Cancel (1) does nothing.
    static Question noApplication(const std::string& name);
};

}  // namespace tarnwick
