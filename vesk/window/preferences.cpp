/*
 * Reads and writes view preferences straight through QSettings, with no cached copy in the shared
 * object, so a getter sees what the last setter stored. A setter stores first and signals
 * afterwards, so a slot that reads the preference back gets the new value. Scene flags add a
 * per-window layer on top.
 */
#include "vesk/window/preferences.h"

#include <QSettings>

namespace vesk::window {

namespace {
const QString kSidebarStatus = QStringLiteral("sidebarStatus");
const QString kSettingsPane = QStringLiteral("settingsPane");
const QString kScenePrefix = QStringLiteral("scene/");
}  // namespace

Preferences& Preferences::shared() {
  static Preferences* preferences = new Preferences;  // lives as long as the process
  return *preferences;
}

bool Preferences::sidebarStatus() const { return QSettings().value(kSidebarStatus, true).toBool(); }

void Preferences::setSidebarStatus(bool shown) {
  // An unchanged value sends no signal, so a slot that sets the same value again can't start a
  // loop.
  if (shown == sidebarStatus()) return;
  QSettings().setValue(kSidebarStatus, shown);
  emit sidebarStatusChanged(shown);
}

QString Preferences::settingsPane() const { return QSettings().value(kSettingsPane).toString(); }

void Preferences::setSettingsPane(const QString& pane) {
  if (pane == settingsPane()) return;
  QSettings().setValue(kSettingsPane, pane);
  emit settingsPaneChanged(pane);
}

bool SceneStorage::flag(const QString& key, bool fallback) const {
  // This window's own value wins; the stored one counts only until setFlag is first called here
  // for the key.
  if (const auto it = flags_.constFind(key); it != flags_.constEnd()) return *it;
  return QSettings().value(kScenePrefix + key, fallback).toBool();
}

void SceneStorage::setFlag(const QString& key, bool value) {
  flags_.insert(key, value);
  QSettings().setValue(kScenePrefix + key, value);
}

}  // namespace vesk::window
