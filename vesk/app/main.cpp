#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "vesk/app/app_views.h"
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
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("vesk"));
  QApplication::setApplicationName(QStringLiteral("vesk"));
  QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Keeps a library of books and puts them on e-ink readers."));
  parser.addHelpOption();
  parser.addVersionOption();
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
  parser.addOptions({prototype, scenario, screenshots, open});
  parser.process(application);

  std::unique_ptr<vesk::shell::PrototypeLibrary> sample;
  if (parser.isSet(prototype)) {
    const auto chosen = vesk::shell::PrototypeLibrary::scenarioNamed(parser.value(scenario));
    if (!chosen) return fail(QStringLiteral("unknown scenario “%1”").arg(parser.value(scenario)));
    try {
      sample = std::make_unique<vesk::shell::PrototypeLibrary>(*chosen, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
  } else if (parser.isSet(scenario)) {
    return fail(QStringLiteral("--scenario needs --prototype"));
  }

  vesk::app::installViews(application);
  vesk::shell::AppModelServices services;
  services.hooks = vesk::shell::dialogHooks();
  // A library's readers; the prototype keeps its simulated one.
  services.hub = vesk::hub::ReaderHub::systemFactory();
  vesk::shell::VeskApp app(sample ? vesk::shell::prototypeModel(*sample, services) : vesk::shell::libraryModel(services));
  app.setWebAddress(QUrl(QStringLiteral(VESK_WEB_ADDRESS)));
  app.newMainWindow();
  for (const QString& scene : parser.values(open))
    if (!app.openWindow(scene)) return fail(QStringLiteral("unknown window “%1”").arg(scene));

  int status = 0;
  if (parser.isSet(screenshots)) {
    // Lets layouts settle and the first covers arrive before the pictures are taken.
    QTimer::singleShot(600, &application, [&] {
      QString error;
      const QStringList written = app.writeScreenshots(parser.value(screenshots), &error);
      for (const QString& file : written) QTextStream(stdout) << file << '\n';
      if (!error.isEmpty()) status = fail(error);
      QApplication::closeAllWindows();
      QApplication::quit();
    });
  }
  const int loop = application.exec();
  return status != 0 ? status : loop;
}
