#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace vesk::window {

// The application-wide preferences the windows share ("sidebarStatus", "settingsPane"), kept
// in QSettings; every window follows a change at once through the signals.
class Preferences final : public QObject {
  Q_OBJECT
 public:
  static Preferences& shared();

  bool sidebarStatus() const;
  void setSidebarStatus(bool shown);
  QString settingsPane() const;
  void setSettingsPane(const QString& pane);

 signals:
  void sidebarStatusChanged(bool shown);
  void settingsPaneChanged(const QString& pane);

 private:
  Preferences() = default;
};

// One window's remembered view state ("collectionsExpanded", "readersExpanded", …): each window
// keeps its own values, starting from the last ones any window stored.
class SceneStorage final : public QObject {
  Q_OBJECT
 public:
  explicit SceneStorage(QObject* parent = nullptr) : QObject(parent) {}

  bool flag(const QString& key, bool fallback) const;
  void setFlag(const QString& key, bool value);

 private:
  QHash<QString, bool> flags_;
};

}  // namespace vesk::window
