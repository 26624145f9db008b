#include "vesk/app/app_views.h"

#include <QApplication>
#include <QStyleFactory>

#if __has_include("vesk/window/appearance.h")
#include "vesk/window/appearance.h"
#define VESK_HAS_WINDOW_APPEARANCE 1
#endif
#if __has_include("vesk/window/window_scenes.h")
#include "vesk/window/window_scenes.h"
#define VESK_HAS_WINDOW_SCENES 1
#endif
#if __has_include("vesk/installwindow/install_scene.h")
#include "vesk/installwindow/install_scene.h"
#define VESK_HAS_INSTALL_SCENE 1
#endif
#if __has_include("vesk/appearance/appearance_scene.h")
#include "vesk/appearance/appearance_scene.h"
#define VESK_HAS_APPEARANCE_SCENE 1
#endif

#if __has_include("vesk/libraryviews/inspector_panes.h")
#include "vesk/libraryviews/inspector_panes.h"
#define VESK_HAS_INSPECTOR_PANES 1
#endif
#if __has_include("vesk/libraryviews/library_column.h")
#include "vesk/libraryviews/library_column.h"
#define VESK_HAS_LIBRARY_PANE 1
#endif
#if __has_include("vesk/readerviews/reader_panes.h")
#include "vesk/readerviews/reader_panes.h"
#define VESK_HAS_READER_PANES 1
#endif
#if __has_include("vesk/settings/settings_view.h")
#include "vesk/settings/settings_view.h"
#define VESK_HAS_SETTINGS_VIEW 1
#endif

#if __has_include("vesk/savedviews/saved_pane.h")
#include "vesk/savedviews/saved_pane.h"
#define VESK_HAS_SAVED_PANE 1
#endif

namespace vesk::app {

void installViews(QApplication& application) {
#ifdef VESK_HAS_WINDOW_APPEARANCE
  window::Appearance::current().install(application);
#else
  application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#endif
#ifdef VESK_HAS_WINDOW_SCENES
  window::registerWindowScenes();
#endif
#ifdef VESK_HAS_INSTALL_SCENE
  installwindow::registerInstallScene();
#endif
#ifdef VESK_HAS_INSPECTOR_PANES
  libraryviews::registerInspectorPanes();
#endif
#ifdef VESK_HAS_APPEARANCE_SCENE
  appearance::registerAppearanceScene();
#endif
#ifdef VESK_HAS_SAVED_PANE
  savedviews::registerSavedPane();
#endif
#ifdef VESK_HAS_LIBRARY_PANE
  libraryviews::registerLibraryPane();
#endif
#ifdef VESK_HAS_READER_PANES
  readerviews::registerReaderPanes();
#endif
#ifdef VESK_HAS_SETTINGS_VIEW
  settings::registerSettingsScene();
#endif
}

}  // namespace vesk::app
