#pragma once

// The model's operations as the views call them. Groups of them are still landing in the
// model; until one is there its view control does nothing (or, for derived counts, counts
// from the model's books), so every view builds and runs against the model as it stands.

#include "vesk/shell/app_model.h"
#include "vesk/window/sidebar_texts.h"

#include <QSet>
#include <QString>
#include <QUndoStack>

#include <filesystem>
#include <optional>
#include <vector>

namespace vesk::window::ops {

using shell::AppModel;

template <class M = AppModel>
std::vector<library::Book> libraryBooks(const M& m) {
  if constexpr (requires { m.libraryBooks(); }) {
    return m.libraryBooks();
  } else {
    std::vector<library::Book> out;
    for (const auto& b : m.books())
      if (!b.trashed) out.push_back(b);
    return out;
  }
}

template <class M = AppModel>
qsizetype trashedCount(const M& m) {
  if constexpr (requires { m.trashedBooks(); }) {
    return static_cast<qsizetype>(m.trashedBooks().size());
  } else {
    return std::count_if(m.books().begin(), m.books().end(), [](const auto& b) { return b.trashed; });
  }
}

template <class M = AppModel>
qsizetype attentionCount(const M& m) {
  if constexpr (requires { m.attentionCount(); }) {
    return static_cast<qsizetype>(m.attentionCount());
  } else {
    return std::count_if(m.books().begin(), m.books().end(), [](const auto& b) {
      return !b.trashed && (b.copy == library::CopyStatus::attention || b.problem || !b.missingGlyphs.isEmpty());
    });
  }
}

template <class M = AppModel>
QSet<QString> visibleBookIDs(const M& m) {
  QSet<QString> ids;
  if constexpr (requires { m.visibleBooks(); }) {
    for (const auto& b : m.visibleBooks()) ids.insert(b.id);
  }
  return ids;
}

template <class M = AppModel>
void emptyTrash(M& m) {
  if constexpr (requires { m.emptyTrash(); }) m.emptyTrash();
}

template <class M = AppModel>
std::optional<QString> createCollection(M& m, const QString& name, const QSet<QString>& books) {
  if constexpr (requires { std::optional<QString>(m.createCollection(name, books)); })
    return std::optional<QString>(m.createCollection(name, books));
  else return std::nullopt;
}

template <class M = AppModel>
void renameCollection(M& m, const QString& name, const QString& text) {
  if constexpr (requires { m.renameCollection(name, text); }) m.renameCollection(name, text);
}

template <class M = AppModel>
void deleteCollection(M& m, const QString& name, QUndoStack* undo) {
  if constexpr (requires { m.deleteCollection(name, undo); }) m.deleteCollection(name, undo);
}

template <class M = AppModel>
void renameReader(M& m, const QString& id, const QString& text) {
  if constexpr (requires { m.renameReader(id, text); }) m.renameReader(id, text);
}

template <class M = AppModel>
bool canForget(const M& m, const QString& id) {
  if constexpr (requires { bool(m.canForget(id)); }) return bool(m.canForget(id));
  else return m.sync(id).phase != library::SyncPhase::syncing;
}

template <class M = AppModel>
void forgetReader(M& m, const QString& id, QUndoStack* undo) {
  if constexpr (requires { m.forgetReader(id, undo); }) m.forgetReader(id, undo);
}

template <class M = AppModel>
QString readerStatusLine(const M& m, const QString& id) {
  if constexpr (requires { QString(m.readerStatusLine(id)); }) {
    return QString(m.readerStatusLine(id));
  } else {
    const auto r = m.reader(id);
    return r ? r->model : QString();
  }
}

template <class M = AppModel>
void syncNow(M& m, const QString& id) {
  if constexpr (requires { m.syncNow(id); }) m.syncNow(id);
}

template <class M = AppModel>
void eject(M& m, const QString& id) {
  if constexpr (requires { m.eject(id); }) m.eject(id);
}

template <class M = AppModel>
void showConnectSheet(M& m, bool goToDone) {
  if constexpr (requires { m.showConnectSheet(goToDone); }) {
    m.showConnectSheet(goToDone);
  } else {
    m.setAfterConnectGoesToDone(goToDone);
    m.setConnectReading(false);
    m.setConnectSheet(true);
  }
}

template <class M = AppModel>
void importFiles(M& m, const std::vector<std::filesystem::path>& files) {
  if constexpr (requires { m.importFiles(files); }) m.importFiles(files);
}

template <class M = AppModel>
std::optional<std::filesystem::path> sampleBook(const M& m) {
  if constexpr (requires { std::optional<std::filesystem::path>(m.sampleBookURL()); })
    return std::optional<std::filesystem::path>(m.sampleBookURL());
  else return std::nullopt;
}

template <class M = AppModel>
void finishFirstRun(M& m) {
  if constexpr (requires { m.finishFirstRun(); }) m.finishFirstRun();
  else m.setScenario(library::Scenario::everyday);
}

template <class M = AppModel>
void cancelJob(M& m, const QString& id) {
  if constexpr (requires { m.cancelJob(id); }) m.cancelJob(id);
}

template <class M = AppModel>
std::vector<BackupSnapshotInfo> backupSnapshots(const M& m) {
  std::vector<BackupSnapshotInfo> out;
  if constexpr (requires { m.backupSnapshots(); }) {
    for (const auto& s : m.backupSnapshots()) out.push_back({s.created, s.complete});
  }
  return out;
}

}  // namespace vesk::window::ops
