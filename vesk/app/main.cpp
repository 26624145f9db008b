#include <QApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <variant>

#include "vesk/app/application_setup.h"
#include "vesk/app/command_line.h"
#include "vesk/platform/termination_signal.h"
#include "vesk/shell/prototype_library.h"

namespace {

int fail(const QString& message) {
  QTextStream(stderr) << "vesk: " << message << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto command = vesk::app::parseCommandLine(vesk::app::argumentsOf(argc, argv));
  if (const auto* done = std::get_if<vesk::app::CommandLineExit>(&command)) return done->print();
  const auto& line = std::get<vesk::app::CommandLine>(command);

  QApplication application(argc, argv);
  std::unique_ptr<vesk::shell::PrototypeLibrary> sample;
  if (line.prototype) {
    try {
      sample = std::make_unique<vesk::shell::PrototypeLibrary>(*line.prototype, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
  }

  // The desktop ends a session, and the system stops a program, with SIGTERM: vesk quits as
  // Quit vesk does, and a signal again while it quits changes nothing. It outlives the
  // application's set-up, so a signal can't cut the library's close short; one that comes
  // during the set-up is carried out once it is done.
  vesk::TerminationSignal termination;
  std::unique_ptr<vesk::shell::VeskApp> app;
  bool quitAsked = false;
  QObject::connect(&termination, &vesk::TerminationSignal::received, &application, [&] {
    if (app)
      app->quit();
    else
      quitAsked = true;
  });

  vesk::app::ApplicationSetup setup;
  setup.prototype = sample.get();
  app = vesk::app::setUpApplication(application, setup);
  if (quitAsked) app->quit();
  for (const QString& scene : line.open)
    if (!app->openWindow(scene)) return fail(QStringLiteral("unknown window “%1”").arg(scene));

  int status = 0;
  if (!line.screenshots.isEmpty()) {
    // Lets layouts settle and the first covers arrive before the pictures are taken.
    QTimer::singleShot(600, &application, [&] {
      QString error;
      const QStringList written = app->writeScreenshots(line.screenshots, &error);
      for (const QString& file : written) QTextStream(stdout) << file << '\n';
      if (!error.isEmpty()) status = fail(error);
      app->quit();
    });
  }
  const int loop = application.exec();
  return status != 0 ? status : loop;
}
