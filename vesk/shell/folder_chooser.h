#pragma once

#include <QString>

#include <optional>

class QFileDialog;

namespace vesk::shell {

// Asks for one folder (new folders may be made in it); its button says `prompt` where one is
// given, and its title is `title`, or the prompt where there is no title. None when the person
// cancels.
std::optional<QString> chooseOneFolder(const QString& prompt, const QString& title, const std::optional<QString>& startIn);

// The folder an accepted folder dialog chose: the one typed into its name field where that
// exists, else the dialog's own choice. Typing a path selects each folder it passes through in
// the list, and Qt's dialog answers the first selected one: the folder shown, not the one typed.
QString chosenFolder(const QFileDialog& dialog);

}  // namespace vesk::shell
