#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk::library {

// The state of one book's copy on one reader, and a book's summary state in the library list.
enum class CopyStatus { on, queued, update, preparing, library, attention, kept, remove };
enum class ReadingStatus { unread, reading, paused, finished };
enum class Shelf { all, recent, reading, paused, unread, finished, attention };
enum class LibraryViewMode { list, covers, compact };
enum class LibrarySort { added, read, title, author };
enum class InspectorTab { overview, saved, copies };
enum class SavedFilter { all, passages, notes, bookmarks };
enum class SavedKind { passage, bookmark };
enum class SyncPhase { idle, syncing, done, canceled, unknown };
enum class ApplyScope { book, reader, future };
enum class PreviewZoom { fit, larger, pixels, actual };
enum class Scenario { everyday, firstRun, recovery };

// The raw texts of each enumeration, in declaration order; the order is also that of allCases().
template <typename E>
struct EnumTexts;

#define VESK_ENUM_TEXTS(Type, ...)                                                 \
  template <>                                                                      \
  struct EnumTexts<Type> {                                                         \
    static constexpr std::array table = std::to_array<std::pair<Type, std::string_view>>({__VA_ARGS__}); \
  };

VESK_ENUM_TEXTS(CopyStatus, {CopyStatus::on, "on"}, {CopyStatus::queued, "queued"}, {CopyStatus::update, "update"},
                {CopyStatus::preparing, "preparing"}, {CopyStatus::library, "library"},
                {CopyStatus::attention, "attention"}, {CopyStatus::kept, "kept"}, {CopyStatus::remove, "remove"})
VESK_ENUM_TEXTS(ReadingStatus, {ReadingStatus::unread, "unread"}, {ReadingStatus::reading, "reading"},
                {ReadingStatus::paused, "paused"}, {ReadingStatus::finished, "finished"})
VESK_ENUM_TEXTS(Shelf, {Shelf::all, "all"}, {Shelf::recent, "recent"}, {Shelf::reading, "reading"},
                {Shelf::paused, "paused"}, {Shelf::unread, "unread"}, {Shelf::finished, "finished"},
                {Shelf::attention, "attention"})
VESK_ENUM_TEXTS(LibraryViewMode, {LibraryViewMode::list, "list"}, {LibraryViewMode::covers, "covers"},
                {LibraryViewMode::compact, "compact"})
VESK_ENUM_TEXTS(LibrarySort, {LibrarySort::added, "added"}, {LibrarySort::read, "read"},
                {LibrarySort::title, "title"}, {LibrarySort::author, "author"})
VESK_ENUM_TEXTS(InspectorTab, {InspectorTab::overview, "overview"}, {InspectorTab::saved, "saved"},
                {InspectorTab::copies, "copies"})
VESK_ENUM_TEXTS(SavedFilter, {SavedFilter::all, "all"}, {SavedFilter::passages, "passages"},
                {SavedFilter::notes, "notes"}, {SavedFilter::bookmarks, "bookmarks"})
VESK_ENUM_TEXTS(SavedKind, {SavedKind::passage, "passage"}, {SavedKind::bookmark, "bookmark"})
VESK_ENUM_TEXTS(ApplyScope, {ApplyScope::book, "book"}, {ApplyScope::reader, "reader"},
                {ApplyScope::future, "future"})
VESK_ENUM_TEXTS(PreviewZoom, {PreviewZoom::fit, "fit"}, {PreviewZoom::larger, "larger"},
                {PreviewZoom::pixels, "pixels"}, {PreviewZoom::actual, "actual"})
VESK_ENUM_TEXTS(Scenario, {Scenario::everyday, "everyday"}, {Scenario::firstRun, "firstRun"},
                {Scenario::recovery, "recovery"})
#undef VESK_ENUM_TEXTS

template <typename E>
concept SharedEnum = requires { EnumTexts<E>::table; };

template <SharedEnum E>
QString rawText(E value) {
  for (const auto& [c, text] : EnumTexts<E>::table)
    if (c == value) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return {};
}

// The case with exactly this raw text (case-sensitive), or none.
template <SharedEnum E>
std::optional<E> fromRawText(QStringView text) {
  for (const auto& [c, raw] : EnumTexts<E>::table)
    if (text == QLatin1StringView(raw.data(), static_cast<qsizetype>(raw.size()))) return c;
  return std::nullopt;
}

template <SharedEnum E>
constexpr auto allCases() {
  std::array<E, EnumTexts<E>::table.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = EnumTexts<E>::table[i].first;
  return cases;
}

// Reading and paused books show a percentage.
constexpr bool showsProgress(ReadingStatus status) {
  return status == ReadingStatus::reading || status == ReadingStatus::paused;
}

// The sidebar selection: a case with its payload.
struct SidebarItem {
  enum class Case { shelf, collection, trash, reader, saved };
  Case kind = Case::shelf;
  Shelf shelf = Shelf::all;  // for `shelf`
  QString text;              // the collection's name or the reader's id

  static SidebarItem ofShelf(Shelf s) { return {Case::shelf, s, {}}; }
  static SidebarItem ofCollection(QString name) { return {Case::collection, Shelf::all, std::move(name)}; }
  static SidebarItem trash() { return {Case::trash, Shelf::all, {}}; }
  static SidebarItem ofReader(QString id) { return {Case::reader, Shelf::all, std::move(id)}; }
  static SidebarItem saved() { return {Case::saved, Shelf::all, {}}; }

  bool operator==(const SidebarItem&) const = default;  // factories keep unused payloads at defaults
};

inline size_t qHash(const SidebarItem& item, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(item.kind), static_cast<int>(item.shelf), item.text);
}

}  // namespace vesk::library
