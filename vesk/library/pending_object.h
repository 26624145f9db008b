#pragma once

#include "vesk/library/object_store.h"

#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::library {

// An object stored ahead of the write whose row names it. A note of it, an empty file in the
// library's "pending-objects" folder, is made before the object is stored and goes once that
// write is over; a run stopped in between (a quit, a write refused) leaves the note, and the next
// opening removes the object unless a row names it by then. Only noted objects are ever removed
// so: after a recovery to an earlier catalog, objects no row names are still a person's books.
class PendingObject {
 public:
  static constexpr QLatin1StringView folderName{"pending-objects"};

  PendingObject() = default;
  // Notes the object. A note that can't be made is no failure: the object then merely stays
  // after a stop, as it would have without one.
  PendingObject(const ObjectStore& store, ObjectStore::Kind kind, std::string_view sha256);
  PendingObject(PendingObject&& other) noexcept : note_(std::exchange(other.note_, {})) {}
  PendingObject& operator=(PendingObject&& other) noexcept {
    note_ = std::exchange(other.note_, {});
    return *this;
  }
  PendingObject(const PendingObject&) = delete;
  PendingObject& operator=(const PendingObject&) = delete;
  // Without `settle` the note stays, for the next opening.
  ~PendingObject() = default;

  // The write that names the object is over (or it failed with the object named elsewhere):
  // the note goes.
  void settle();

  struct Note {
    QString file;    // the note's path
    QString object;  // "<kind>/<sha256>"
  };
  // The notes in the library at `root`, in no order; files that aren't notes are left out.
  static std::vector<Note> notes(const QString& root);

 private:
  std::string note_;
};

// Stores bytes whose hash the caller has just taken, noted first: what a run hands on until the
// write that names the object is over.
PendingObject storeNoted(const ObjectStore& store, std::span<const std::uint8_t> bytes, std::string_view sha256,
                         ObjectStore::Kind kind);

}  // namespace vesk::library
