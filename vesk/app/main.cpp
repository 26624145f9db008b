#include <QApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <variant>

#include "vesk/app/app_views.h"
#include "vesk/app/command_line.h"
#include "vesk/hub/reader_hub.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/shell/app_hooks.h"
#include "vesk/shell/vesk_app.h"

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
  QApplication::setOrganizationName(QStringLiteral("vesk"));
  QApplication::setApplicationName(QStringLiteral("vesk"));
  QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(VESK_DESKTOP_ID));  // the installed .desktop file and icon

  std::unique_ptr<vesk::shell::PrototypeLibrary> sample;
  if (line.prototype) {
    try {
      sample = std::make_unique<vesk::shell::PrototypeLibrary>(*line.prototype, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
  }

  vesk::app::installViews(application);
  vesk::shell::AppModelServices services;
  services.hooks = vesk::shell::dialogHooks();
  // A library's readers; the prototype keeps its simulated one.
  services.hub = vesk::hub::ReaderHub::systemFactory();
  vesk::shell::VeskApp app(sample ? vesk::shell::prototypeModel(*sample, services) : vesk::shell::libraryModel(services));
  app.setWebAddress(QUrl(QStringLiteral(VESK_WEB_ADDRESS)));
  app.newMainWindow();
  for (const QString& scene : line.open)
    if (!app.openWindow(scene)) return fail(QStringLiteral("unknown window “%1”").arg(scene));

  int status = 0;
  if (!line.screenshots.isEmpty()) {
    // Lets layouts settle and the first covers arrive before the pictures are taken.
    QTimer::singleShot(600, &application, [&] {
      QString error;
      const QStringList written = app.writeScreenshots(line.screenshots, &error);
      for (const QString& file : written) QTextStream(stdout) << file << '\n';
      if (!error.isEmpty()) status = fail(error);
      QApplication::closeAllWindows();
      QApplication::quit();
    });
  }
  const int loop = application.exec();
  return status != 0 ? status : loop;
}
