#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/shell/scene_registry.h"

#include <QStringList>
#include <QWidget>

class QTabWidget;

namespace vesk::settings {

// The tab tags the window offers for the model as it is now: with a real library "general",
// "backups", "folders", "reading"; otherwise "sync" takes the place of "folders".
QStringList settingsTags(const shell::AppModel& model);
// The tab shown for a stored tag: itself when offered, else "backups".
QString shownTag(const QStringList& offered, const QString& stored);

// The Settings window's content: one tab per pane, 780 wide, as tall as the selected pane.
// The tabs are rebuilt when the library opens or closes; the selection is the stored
// "settingsPane", written only when the person picks a tab.
class SettingsView final : public QWidget, public shell::ScreenshotPages {
  Q_OBJECT
 public:
  explicit SettingsView(const SettingsContext& context, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  QStringList tags() const;
  QString currentTag() const;
  QWidget* pane(const QString& tag) const;
  // Selects the tab as the person would, storing its tag.
  void select(const QString& tag);

  // For pictures: every tab in turn, without storing the choice.
  QStringList screenshotPages() const override { return tags(); }
  QString currentScreenshotPage() const override { return currentTag(); }
  void showScreenshotPage(const QString& page) override;

  static constexpr int kWidth = 780;
  // As wide as ever, as tall as the selected pane.
  QSize sizeHint() const override;

 private:
  void rebuild();
  void fitToPane();

  SettingsContext context_;
  QTabWidget* tabs_;
  bool rebuilding_ = false;
};

// Fills the "settings" window with the Settings view.
void registerSettingsScene();
// The Library window brought to the front as it was left: out of the dock if minimized, and
// maximized still if it was.
void bringLibraryForward(QWidget& library);

}  // namespace vesk::settings
