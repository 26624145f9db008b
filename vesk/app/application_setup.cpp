#include "vesk/app/application_setup.h"

#include "vesk/app/app_views.h"
#include "vesk/hub/reader_hub.h"
#include "vesk/shell/app_hooks.h"

#include <QApplication>
#include <QUrl>

namespace vesk::app {

std::unique_ptr<shell::VeskApp> setUpApplication(QApplication& application, const ApplicationSetup& setup) {
  QApplication::setOrganizationName(QStringLiteral("vesk"));
  QApplication::setApplicationName(QStringLiteral("vesk"));
  QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(VESK_DESKTOP_ID));  // the installed .desktop file and icon

  installViews(application);
  shell::AppModelServices services;
  services.hooks = shell::dialogHooks();
  if (setup.clock) services.clock = setup.clock;
  services.install = setup.install;
  // A library's readers; the prototype keeps its simulated one.
  if (setup.readerPlatform) {
    services.hub = [platform = setup.readerPlatform](const std::shared_ptr<shell::AppEnvironment>& environment)
        -> std::shared_ptr<shell::ReaderHubInterface> {
      return std::make_shared<hub::ReaderHub>(hub::HubEnvironment::of(environment), platform());
    };
  } else {
    services.hub = hub::ReaderHub::systemFactory();
  }
  auto app = std::make_unique<shell::VeskApp>(setup.prototype ? shell::prototypeModel(*setup.prototype, services)
                                                              : shell::libraryModel(services));
  app->setWebAddress(QUrl(QStringLiteral(VESK_WEB_ADDRESS)));
  app->newMainWindow();
  return app;
}

}  // namespace vesk::app
