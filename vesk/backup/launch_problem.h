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
  };
  Kind kind = Kind::unreadable;
  // damaged: the check's first rows, at most three, joined with "; ";
  // unreadable: the reason; empty otherwise.
  QString text;

  static LaunchProblem damaged(QString checkText) { return {Kind::damaged, std::move(checkText)}; }
  static LaunchProblem unreadable(QString reason) { return {Kind::unreadable, std::move(reason)}; }
  static LaunchProblem inUse() { return {Kind::inUse, {}}; }
  static LaunchProblem newer() { return {Kind::newer, {}}; }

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
