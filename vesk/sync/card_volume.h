#pragma once

#include "vesk/core/device_book.h"
#include "vesk/preparation/cancel_token.h"
#include "vesk/sync/card_catalog.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::sync {


// A reader's memory card mounted on this computer: the folder "vesk" with the firmware's
// "index", the catalog slots "catalog.a"/"catalog.b", "books" and "staging". Every change leaves
// the old or the new catalog in force with every book it names on the card.
//
// The card is outside input: no symbolic link is followed under the volume ("vesk" included),
// and only regular files are read, replaced or deleted.
class CardVolume {
 public:
  // The sentence shown inside the card run's messages.
  class Failure : public std::exception {
   public:
    enum class Kind { write, readBack, removal };
    // "couldn’t write <subject> to the card", and ", as <reason>" when there is one.
    static Failure write(std::string subject, std::string reason = {}) {
      return {Kind::write, std::move(subject), std::move(reason)};
    }
    static Failure readBack(std::string subject) { return {Kind::readBack, std::move(subject), {}}; }
    // Why a hand copy is left where it is.
    static Failure removal(std::string reason) { return {Kind::removal, {}, std::move(reason)}; }

    Kind kind() const { return kind_; }
    const std::string& subject() const { return subject_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

   private:
    Failure(Kind kind, std::string subject, std::string reason);
    Kind kind_;
    std::string subject_;
    std::string description_;
  };

  struct Capacity {
    std::int64_t available = 0;
    std::int64_t total = 0;
    bool operator==(const Capacity&) const = default;
  };

  struct Inventory {
    std::optional<CardCatalog> catalog;
    std::vector<DeviceBook> books;  // catalogued books first, then hand copies
  };

  // A seam for tests that stop a run at one of the card's file calls.
  enum class FaultAction { proceed, fail, die };
  using FaultHook = std::function<FaultAction(std::string_view call)>;
  // Thrown when the fault hook ends the run as if the program had died there: nothing is
  // tidied up on the way out.
  struct SimulatedDeath : std::exception {
    const char* what() const noexcept override { return "the program stopped here"; }
  };
  using CapacitySource = std::function<Capacity(const std::filesystem::path& root)>;
  using Progress = std::function<void(std::uint64_t sent)>;

  static constexpr std::size_t chunkSize = 1 << 20;

  explicit CardVolume(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  void setFaultHook(FaultHook hook) { fault_ = std::move(hook); }
  void setCapacitySource(CapacitySource source) { capacity_ = std::move(source); }

  // From statvfs unless a source is set; zeros when it can't be read.
  Capacity capacity() const;
  // "vesk/index" exists and isn't a folder.
  bool hasIndex() const;
  // The valid slot with the highest generation (slot a on a tie), or none.
  std::optional<CardCatalog> readCatalog() const;
  Inventory inventory() const;

  // Puts one pack on the card as "books/<id>.<hash16>.pack" through "staging", synced and read
  // back. Throws Failure, preparation::Cancelled, or std::system_error for a folder it can't make.
  void writePack(std::span<const std::uint8_t> pack, const std::string& id, const std::string& hash,
                 std::uint64_t sentBefore, const Progress& progress,
                 const preparation::CancelToken& cancel = {}) const;
  // Writes generation `generation` into the slot not in force, reads it back, then prunes.
  void writeCatalog(std::uint32_t generation, const std::vector<CatalogEntry>& entries,
                    const std::optional<CardCatalog>& current) const;
  void removeHandCopy(const DeviceBook& book) const;

  // Whether the file starts like a pack a reader opens ("VESK", format 3 or 4).
  static bool isPackFile(const std::filesystem::path& file);
  // 64 lower-case hex digits, read in pieces; throws std::system_error.
  static std::string sha256(const std::filesystem::path& file);

  static std::string catalogueName(const std::string& id, const std::string& hash);

 private:
  class Folder;
  bool proceed(std::string_view call) const;
  Folder cardFolder() const;
  void prune(const Folder& card, const std::vector<CatalogEntry>& keep) const;

  std::filesystem::path root_;
  FaultHook fault_;
  CapacitySource capacity_;
};

}  // namespace vesk::sync
