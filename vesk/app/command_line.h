#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "vesk/library/enumerations.h"

namespace vesk::app {

// What vesk was asked to do when it was started.
struct CommandLine {
  std::optional<library::Scenario> prototype;  // the sample library's scenario, when one is asked for
  QString screenshots;  // empty: no pictures
  QStringList open;
};

// A start that ends before any window: the text to print and the exit status (0 on stdout, else stderr).
struct CommandLineExit {
  QString text;
  int status = 0;

  int print() const;
};

// Reads the arguments (the program's name first) without an application object, so --help,
// --version and mistakes are answered on a computer without a display.
std::variant<CommandLine, CommandLineExit> parseCommandLine(const QStringList& arguments);

QStringList argumentsOf(int argc, char** argv);

}  // namespace vesk::app
