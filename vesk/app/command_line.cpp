#include "vesk/app/command_line.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <cstdio>

#include "vesk/shell/prototype_library.h"

namespace vesk::app {

namespace {

CommandLineExit mistake(const QString& what) {
  return {QStringLiteral("vesk: %1; it takes --prototype, --scenario <name>, --screenshots <folder>, --open <scene>, "
                         "--help and --version")
              .arg(what),
          2};
}

// The argument as it was typed, for an option the parser names without its dashes.
QString typed(const QStringList& arguments, const QString& name) {
  for (const QString& argument : arguments.mid(1)) {
    const QString bare = argument.section(u'=', 0, 0);
    if (bare == u'-' + name || bare == QStringLiteral("--") + name) return bare;
  }
  return QStringLiteral("--") + name;
}

}  // namespace

int CommandLineExit::print() const {
  QTextStream(status == 0 ? stdout : stderr) << text << (text.endsWith('\n') ? "" : "\n");
  return status;
}

std::variant<CommandLine, CommandLineExit> parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral("Keeps a library of books and puts them on e-ink readers."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and quit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show vesk’s version and quit."));
  const QCommandLineOption prototype(QStringLiteral("prototype"),
                                     QStringLiteral("Show a temporary sample library instead of yours."));
  const QCommandLineOption scenario(QStringLiteral("scenario"),
                                    QStringLiteral("With --prototype: everyday, firstRun or recovery."),
                                    QStringLiteral("name"), QStringLiteral("everyday"));
  const QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                       QStringLiteral("Write every open window as PNG into the folder, then quit."),
                                       QStringLiteral("folder"));
  const QCommandLineOption open(QStringLiteral("open"),
                                QStringLiteral("Also open a window: appearance, install, activity or settings."),
                                QStringLiteral("scene"));
  parser.addOptions({help, version, prototype, scenario, screenshots, open});

  if (!parser.parse(arguments)) {
    if (!parser.unknownOptionNames().isEmpty())
      return mistake(QStringLiteral("unknown option “%1”").arg(typed(arguments, parser.unknownOptionNames().constFirst())));
    QString error = parser.errorText().trimmed();  // e.g. "Missing value after '--open'."
    if (error.endsWith(u'.')) error.chop(1);
    if (!error.isEmpty()) error[0] = error[0].toLower();
    return mistake(error);
  }
  if (parser.isSet(help)) {
    // The parser names the program only when an application object exists; there is none yet.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("vesk"));
    return CommandLineExit{text, 0};
  }
  if (parser.isSet(version)) return CommandLineExit{QStringLiteral("vesk %1").arg(QStringLiteral(VESK_VERSION)), 0};
  if (!parser.positionalArguments().isEmpty())
    return mistake(QStringLiteral("“%1”: vesk doesn’t open files from its command line (add books in its window)")
                       .arg(parser.positionalArguments().constFirst()));
  if (parser.isSet(scenario) && !parser.isSet(prototype)) return mistake(QStringLiteral("--scenario needs --prototype"));

  CommandLine line;
  if (parser.isSet(prototype)) {
    line.prototype = shell::PrototypeLibrary::scenarioNamed(parser.value(scenario));
    if (!line.prototype) return mistake(QStringLiteral("unknown scenario “%1”").arg(parser.value(scenario)));
  }
  line.screenshots = parser.value(screenshots);
  line.open = parser.values(open);
  return line;
}

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace vesk::app
