#pragma once

#include <QString>

#include <optional>

class QFileDialog;

namespace vesk::shell {

// Asks for one folder (new folders may be made in it); its button says `prompt` where one is
// given, and its title is `title`, or the prompt where there is no title. A `message` stands
// above the folders, wrapping however long (a dialog of the desktop's own, which takes none,
// is titled with it instead). None when the person cancels.
std::optional<QString> chooseOneFolder(const QString& prompt, const QString& title, const std::optional<QString>& startIn,
                                       const QString& message = {});

// The folder an accepted folder dialog chose: the one typed into its name field where that
// exists, else the dialog's own choice. Typing a path selects each folder it passes through in
// the list, and Qt's dialog answers the first selected one: the folder shown, not the one typed.
QString chosenFolder(const QFileDialog& dialog);

}  // namespace vesk::shell
