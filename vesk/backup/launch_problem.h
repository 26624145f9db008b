#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

// Why the library could not be opened at start-up. The recovery screen's content
// is computed from it; the launch sets it.
struct LaunchProblem {
  enum class Kind {
    damaged,     // opened, but "PRAGMA quick_check" did not answer the single row "ok"
    unreadable,  // opening failed
    inUse,       // another process holds the library's lock
    newer,       // the catalog was written by a newer version
    readOnly,    // the catalog or its folder can't be written: a read-only disk, or permissions
    busy,        // another program held a lock on the catalog for longer than the opening waits
  };
  Kind kind = Kind::unreadable;
  // damaged: the check's first rows, at most three, joined with "; ";
  // unreadable, readOnly and busy: the reason; empty otherwise.
  QString text;
  QString folder{};  // readOnly: the library folder that can’t be written; busy: the library folder
  // readOnly: the one file in it that can't be written while the folder can (the catalog);
  // empty when it is the folder that can't be written. busy: the catalog.
  QString file{};

  static LaunchProblem damaged(QString checkText) { return {Kind::damaged, std::move(checkText), {}, {}}; }
  static LaunchProblem unreadable(QString reason) { return {Kind::unreadable, std::move(reason), {}, {}}; }
  static LaunchProblem inUse() { return {Kind::inUse, {}, {}, {}}; }
  static LaunchProblem newer() { return {Kind::newer, {}, {}, {}}; }
  static LaunchProblem readOnly(QString folder, QString reason, QString file = {}) {
    return {Kind::readOnly, std::move(reason), std::move(folder), std::move(file)};
  }
  static LaunchProblem busy(QString folder, QString reason, QString catalog) {
    return {Kind::busy, std::move(reason), std::move(folder), std::move(catalog)};
  }

  // None when the check answered exactly "ok"; otherwise `damaged` with its
  // first three rows.
  static std::optional<LaunchProblem> fromQuickCheck(const std::vector<QString>& rows) {
    if (rows.size() == 1 && rows.front() == QLatin1StringView("ok")) return std::nullopt;
    QStringList first;
    for (std::size_t i = 0; i < rows.size() && i < 3; ++i) first << rows[i];
    return damaged(first.join(QStringLiteral("; ")));
  }

  bool operator==(const LaunchProblem&) const = default;
};

// The text of `unreadable` when the library's lock failed for another reason
// than being held.
inline QString lockFailureText() { return QStringLiteral("The library folder can’t be locked."); }

}  // namespace vesk
