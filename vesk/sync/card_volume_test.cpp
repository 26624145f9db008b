/*
 * Exercises CardVolume and CardCatalog on real files in a temporary folder shaped like a reader's
 * card. The fixture gives each test a fresh card. Its helpers either go through writePack or write
 * slots and books directly, which sets up damaged, stale or foreign files. Packs are made up from
 * an id, a length and a fill byte, and their hash is computed from those bytes, so changing the
 * length or fill also changes the file name on the card. Each CardVolume made by the fixture is
 * new and carries no hook, so within a test the state passes from one step to the next through the
 * folder itself.
 */
#include "vesk/sync/card_volume.h"

#include "base/crc32.h"
#include "base/sha256.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vesk::sync {
namespace {

namespace fs = std::filesystem;
using Slot = CardCatalog::Slot;

// The six header bytes are copied over the start of the filled buffer, so `size` must be at least
// 6. The rest stays `fill`, which gives packs of equal length different hashes.
std::vector<std::uint8_t> packBytes(std::size_t size, std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(size, fill);
  const std::uint8_t head[] = {'V', 'E', 'S', 'K', 4, 0};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  return bytes;
}

// A made-up book. The hash is worked out again on each call, so it follows `bytes`, and entry()
// describes exactly what writePack would put on the card.
struct Pack {
  std::string id;
  std::vector<std::uint8_t> bytes;
  std::string hash() const { return sha256Hex(bytes); }
  CatalogEntry entry() const {
    return {QString::fromStdString(id), static_cast<std::uint32_t>(bytes.size()), QString::fromStdString(hash())};
  }
};

Pack pack(const std::string& id, std::size_t size, std::uint8_t fill) { return {id, packBytes(size, fill)}; }

// A file that can't be opened reads as an empty string, so comparing with expected text also
// catches a missing file.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, std::span<const std::uint8_t> bytes) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes can be read
  // back as soon as the helper returns. An existing file is replaced.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeFile(const fs::path& file, const std::string& text) {
  writeFile(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A temporary folder laid out as a reader's card; kept for inspection under VESK_KEEP_CARDS.
class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    if (qEnvironmentVariableIsSet("VESK_KEEP_CARDS")) dir_.setAutoRemove(false);
    // The card sits one level below the temporary folder so that outside() can lie beside it, off
    // the volume but still cleaned up with it.
    root_ = fs::path(dir_.path().toStdString()) / "card";
    writeFile(root_ / "vesk" / "index", std::string("reader"));
  }

  // A new volume each time, without fault hook or capacity source: a hook set on one volume
  // doesn't reach work done through another.
  CardVolume volume() const { return CardVolume(root_); }
  fs::path card() const { return root_ / "vesk"; }
  fs::path books() const { return card() / "books"; }
  fs::path outside() const { return fs::path(dir_.path().toStdString()) / "home"; }

  // Bypasses writeCatalog, so a test can put any generation in either slot and name books that are
  // missing or have another size.
  void writeSlot(Slot slot, std::uint32_t generation, std::vector<CatalogEntry> entries = {}) const {
    CardCatalog catalog{generation, slot, std::move(entries)};
    writeFile(card() / (slot == Slot::a ? "catalog.a" : "catalog.b"), catalog.encode());
  }

  void put(const Pack& p) const {
    volume().writePack(p.bytes, p.id, p.hash(), 0, {});
  }

  // Every book the catalog in force names is on the card with its size and fingerprint.
  void expectCatalogWhole() const {
    // Without a valid catalog there is nothing to compare and this returns quietly. A failed
    // ASSERT leaves only this helper, not the test that called it.
    const auto catalog = volume().readCatalog();
    if (!catalog) return;
    for (const auto& entry : catalog->entries) {
      const auto file = books() / CardVolume::catalogueName(entry.id.toStdString(), entry.hash.toStdString());
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_EQ(fs::file_size(file), entry.size);
      EXPECT_EQ(CardVolume::sha256(file), entry.hash.toStdString());
    }
  }

  // Deletes the whole tree when the fixture is destroyed, unless SetUp turned that off.
  QTemporaryDir dir_;
  fs::path root_;
};

const Pack kFirst = pack("0123456789abcdef", 300, 1);
const Pack kSecond = pack("fedcba9876543210", 500, 2);

// Sizes follow from 16 bytes for an empty catalog and 56 for each entry: 16 + 128 × 56 = 7184 for
// the full one.
TEST(CardCatalog, ParsesOnlyWellFormedSlots) {
  const CardCatalog full{9, Slot::a, [] {
    std::vector<CatalogEntry> entries;
    for (int i = 0; i < 128; ++i) {
      // Sixteen hex digits and the terminator. The ids count up from zero, so no two entries share
      // one.
      char id[17];
      std::snprintf(id, sizeof id, "%016x", i);
      entries.push_back({QString::fromLatin1(id), static_cast<std::uint32_t>(i), QString(64, 'a')});
    }
    return entries;
  }()};
  EXPECT_EQ(full.encode().size(), 7184u);
  EXPECT_EQ(CardCatalog::parse(full.encode(), Slot::a), full);
  EXPECT_EQ(CardCatalog{}.encode().size(), 16u);
  EXPECT_TRUE(CardCatalog::parse(CardCatalog{}.encode(), Slot::b));

  // Recomputes the checksum over everything but the last four bytes and stores it there, lowest
  // byte first. Without this an altered slot would be refused for its checksum and the intended
  // rule would go untested.
  const auto resealed = [](std::vector<std::uint8_t> bytes) {
    const auto crc = crc32(std::span(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return bytes;
  };
  const auto one = CardCatalog{3, Slot::a, {kFirst.entry()}}.encode();
  auto version2 = one;
  // Byte 4 holds the version. The table expects this slot to parse, so version 2 is accepted too.
  version2[4] = 2;
  auto count129 = one;
  // Byte 6 holds the low part of the entry count. The bytes still contain one entry, so the length
  // disagrees with the count as well.
  count129[6] = 129;
  auto longer = one;
  // The extra byte goes in before the checksum, so resealing covers it and only the length is
  // wrong.
  longer.insert(longer.end() - 4, 0);
  auto badCrc = one;
  // Deliberately not resealed: one flipped bit must be caught by the checksum alone.
  badCrc[20] ^= 1;
  auto upperId = one;
  upperId[12] = 'A';
  // encode() writes a repeated id without complaint and seals it itself, so the refusal has to
  // come from parse().
  auto twice = CardCatalog{3, Slot::a, {kFirst.entry(), kFirst.entry()}}.encode();

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
  };
  const Case cases[] = {
      {"15 bytes", std::vector<std::uint8_t>(one.begin(), one.begin() + 15), false},
      {"version 2", resealed(version2), true},
      {"count 129", resealed(count129), false},
      {"one byte too long", resealed(longer), false},
      {"bad CRC", badCrc, false},
      {"upper-case id", resealed(upperId), false},
      {"an id listed twice", twice, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CardCatalog::parse(c.bytes, Slot::a).has_value(), c.valid) << c.name;
}

// Each case fixes which slot is in force, then checks that the next write goes to the other one.
// With generations 7 and 8, b is in force, so generation 9 lands in a; with no catalog, generation
// 1 goes to a.
TEST_F(Card, CatalogInForceAndTheSlotWrittenNext) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> a, b;
    bool damageA;
    std::optional<Slot> inForce;
    Slot next;
  };
  const Case cases[] = {
      {"7 and 8", 7, 8, false, Slot::b, Slot::a},
      {"a tie", 5, 5, false, Slot::a, Slot::b},
      {"a damaged", 9, 3, true, Slot::b, Slot::a},
      {"none", std::nullopt, std::nullopt, false, std::nullopt, Slot::a},
  };
  for (const auto& c : cases) {
    // The cases share one card, so the slots of the previous case must go first. Removing a file
    // that isn't there is no error.
    fs::remove(card() / "catalog.a");
    fs::remove(card() / "catalog.b");
    if (c.a) writeSlot(Slot::a, *c.a);
    if (c.b) writeSlot(Slot::b, *c.b);
    // Overwrites the valid generation 9 just written, so b wins with the lower generation 3 and
    // the next write is generation 4 in a.
    if (c.damageA) writeFile(card() / "catalog.a", std::string("NNCT garbage"));
    const auto current = volume().readCatalog();
    ASSERT_EQ(current.has_value(), c.inForce.has_value()) << c.name;
    if (current) {
      EXPECT_EQ(current->slot, *c.inForce) << c.name;
    }
    const std::uint32_t next = current ? current->generation + 1 : 1;
    volume().writeCatalog(next, {}, current);
    const auto written = volume().readCatalog();
    ASSERT_TRUE(written) << c.name;
    // readCatalog returns the new slot only because its generation beats the one left in the other
    // slot.
    EXPECT_EQ(written->slot, c.next) << c.name;
    EXPECT_EQ(written->generation, next) << c.name;
  }
}

TEST_F(Card, InventoryListsCatalogueThenHandCopies) {
  put(kFirst);
  auto wrongSize = kSecond.entry();
  // The catalog claims 501 bytes while the file has 500. The hash, and so the file name, still
  // match, so size alone makes the book count as not present.
  wrongSize.size += 1;
  put(kSecond);
  writeSlot(Slot::a, 4, {kFirst.entry(), wrongSize});
  writeFile(books() / "aaaaaaaaaaaaaaaa.pack", packBytes(100, 3));
  writeFile(books() / "bbbbbbbbbbbbbbbb.pack", std::string("not a pack"));
  // The upper-case name and the dotted one below are absent from the expected list, although both
  // hold valid pack headers.
  writeFile(books() / "0123456789ABCDEF.pack", packBytes(100, 3));
  writeFile(books() / ".hidden.pack", packBytes(100, 3));

  const auto inventory = volume().inventory();
  ASSERT_TRUE(inventory.catalog);
  // A catalogued book is listed with the catalog's size, hence 501 and not 500. The last flag is
  // set only for the ten bytes of text that don't start like a pack.
  const std::vector<DeviceBook> expected = {
      {kFirst.entry().id, 300, kFirst.entry().hash, true, true, false, false},
      {kSecond.entry().id, 501, kSecond.entry().hash, true, false, false, false},
      {"aaaaaaaaaaaaaaaa", 100, "", false, true, true, false},
      {"bbbbbbbbbbbbbbbb", 10, "", false, true, true, true},
  };
  EXPECT_EQ(inventory.books, expected);
}

TEST_F(Card, CopiesInChunksAndSkipsWhatIsThere) {
  struct Case {
    std::size_t size;
    std::vector<std::uint64_t> reports;
  };
  // Reports are running totals that start from the 10 bytes sent before. An exact chunk gives the
  // single report 1048586, with no empty report after it; one byte more adds a second, 1048587.
  const Case cases[] = {{1 << 20, {10 + (1 << 20)}}, {(1 << 20) + 1, {10 + (1 << 20), 10 + (1 << 20) + 1}}};
  for (const auto& c : cases) {
    const Pack p = pack("0123456789abcdef", c.size, 7);
    std::vector<std::uint64_t> reports;
    volume().writePack(p.bytes, p.id, p.hash(), 10, [&](std::uint64_t sent) { reports.push_back(sent); });
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(CardVolume::sha256(books() / CardVolume::catalogueName(p.id, p.hash())), p.hash());
    EXPECT_TRUE(fs::is_empty(card() / "staging"));

    // Already on the card: nothing written, the whole length reported at once.
    int calls = 0;
    // Counting hook calls shows that skipping a book already there reaches none of the hooked file
    // calls.
    CardVolume watched = volume();
    watched.setFaultHook([&](std::string_view) {
      ++calls;
      return CardVolume::FaultAction::proceed;
    });
    reports.clear();
    watched.writePack(p.bytes, p.id, p.hash(), 10, [&](std::uint64_t sent) { reports.push_back(sent); });
    EXPECT_EQ(reports, std::vector<std::uint64_t>{10 + c.size});
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(Card, CancellingACopyLeavesNothing) {
  // Three chunks long, so cancelling from the first progress report stops the copy with data still
  // to send.
  const Pack big = pack("0123456789abcdef", 3 << 20, 9);
  preparation::CancelToken cancel;
  EXPECT_THROW(volume().writePack(big.bytes, big.id, big.hash(), 0, [&](std::uint64_t) { cancel.cancel(); },
                                  cancel),
               preparation::Cancelled);
  EXPECT_TRUE(fs::is_empty(card() / "staging"));
  // is_empty throws for a missing path, so this also shows that the folder had been made before
  // the copy was cancelled.
  EXPECT_TRUE(fs::is_empty(books()));
}

// The first half checks the order inside writeCatalog: the named books are checked before the slot
// is touched, so a refused catalog leaves no catalog.b. The second half checks what pruning takes
// and what it spares.
TEST_F(Card, CatalogWriteRefusesMissingBooksThenPrunes) {
  put(kFirst);
  writeSlot(Slot::a, 1, {kFirst.entry()});
  try {
    volume().writeCatalog(2, {kFirst.entry(), kSecond.entry()}, volume().readCatalog());
    FAIL() << "wrote a catalog naming a missing book";
  } catch (const CardVolume::Failure& failure) {
    EXPECT_EQ(failure.description(), "couldn’t write the new catalog to the card, as a book it names is missing");
  }
  EXPECT_FALSE(fs::exists(card() / "catalog.b"));

  put(kSecond);
  const auto stale = pack("1111111111111111", 64, 4);
  put(stale);  // left behind by an interrupted run
  writeFile(books() / (kSecond.id + ".pack"), packBytes(64, 5));  // hand copy the new catalog names
  writeFile(books() / "2222222222222222.pack", packBytes(64, 5));  // hand copy kept
  writeFile(books() / "0123456789ABCDEF.pack", packBytes(64, 5));  // not ours: left alone
  writeFile(card() / "staging" / "leftover.part", std::string("x"));

  volume().writeCatalog(2, {kFirst.entry(), kSecond.entry()}, volume().readCatalog());
  std::set<std::string> left;
  // Collected into a set because directory iteration has no fixed order.
  for (const auto& file : fs::directory_iterator(books())) left.insert(file.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{CardVolume::catalogueName(kFirst.id, kFirst.hash()),
                                         CardVolume::catalogueName(kSecond.id, kSecond.hash()),
                                         "2222222222222222.pack", "0123456789ABCDEF.pack"}));
  EXPECT_TRUE(fs::is_empty(card() / "staging"));
  EXPECT_EQ(volume().readCatalog()->slot, Slot::b);
}

// The caller's DeviceBook is an earlier reading of the card, so removal compares it with the file
// as it is now: a record of 99 bytes for a 100-byte file is refused.
TEST_F(Card, RemovesOnlyUnchangedHandCopies) {
  writeFile(books() / "aaaaaaaaaaaaaaaa.pack", packBytes(100, 3));
  const DeviceBook hand{"aaaaaaaaaaaaaaaa", 100, "", false, true, true, false};

  auto changed = hand;
  changed.size = 99;
  EXPECT_THROW(
      {
        try {
          volume().removeHandCopy(changed);
        } catch (const CardVolume::Failure& failure) {
          EXPECT_EQ(failure.description(), "the copy has changed since the card was read");
          // Rethrown so that EXPECT_THROW can check the type once the sentence has been checked
          // here.
          throw;
        }
      },
      CardVolume::Failure);
  auto catalogued = hand;
  catalogued.committed = true;
  try {
    volume().removeHandCopy(catalogued);
    ADD_FAILURE() << "removed a catalogued copy";
  } catch (const CardVolume::Failure& failure) {
    EXPECT_EQ(failure.description(), "it is no longer a hand copy");
  }

  volume().removeHandCopy(hand);
  EXPECT_FALSE(fs::exists(books() / "aaaaaaaaaaaaaaaa.pack"));
  volume().removeHandCopy(hand);  // already gone: nothing to do
}

TEST_F(Card, LinksOnTheCardAreNeverFollowed) {
  fs::create_directories(outside());
  writeFile(outside() / "precious.txt", std::string("keep me"));
  // Named like a hand copy and a valid pack, so it would show up in the inventory if the "books"
  // link were followed.
  writeFile(outside() / "0123456789abcdef.pack", packBytes(100, 1));
  fs::create_directory_symlink(outside(), card() / "staging");
  fs::create_directory_symlink(outside(), card() / "books");

  EXPECT_TRUE(volume().inventory().books.empty());
  EXPECT_THROW(put(kFirst), std::system_error);
  volume().writeCatalog(1, {}, std::nullopt);  // prunes nothing through the links
  EXPECT_EQ(readText(outside() / "precious.txt"), "keep me");
  // Still the two files written above: nothing was added through the links or deleted through
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside()), {}), 2);

  // A catalog slot or the card folder itself as a link: no catalog, no card.
  fs::remove(card() / "books");
  // Removing a symbolic link takes away the link and leaves its target alone.
  fs::remove(card() / "staging");
  fs::remove(card() / "catalog.a");
  CardCatalog elsewhere{5, Slot::a, {}};
  // A valid catalog, so being reached through a link is the only reason to refuse it.
  writeFile(outside() / "catalog", elsewhere.encode());
  fs::create_symlink(outside() / "catalog", card() / "catalog.a");
  EXPECT_FALSE(volume().readCatalog());
  fs::rename(card(), root_ / "real");
  fs::create_directory_symlink(root_ / "real", card());
  EXPECT_FALSE(volume().hasIndex());
}

// Stops a sync's file work at each call in turn, failing it or ending there as if the program
// died: the card always has the old or the new catalog in force, whole.
TEST_F(Card, InterruptedAtEveryCallKeepsOneWholeCatalog) {
  for (const auto action : {CardVolume::FaultAction::fail, CardVolume::FaultAction::die}) {
    // Moves the stopping point one call later each round and ends at the first run that gets
    // through without throwing. The limit of 100 at the bottom keeps a run that never finishes
    // from looping forever.
    for (int stopAt = 1;; ++stopAt) {
      // Every round starts from the same card: generation 1 in slot a naming the first book, plus
      // one hand copy.
      fs::remove_all(card());
      writeFile(card() / "index", std::string("reader"));
      put(kFirst);
      writeSlot(Slot::a, 1, {kFirst.entry()});
      writeFile(books() / "aaaaaaaaaaaaaaaa.pack", packBytes(64, 5));

      int calls = 0;
      CardVolume run = volume();
      // Only the call numbered `stopAt` is disturbed. The count runs on from writePack into
      // writeCatalog, so one number covers both.
      run.setFaultHook([&](std::string_view) { return ++calls == stopAt ? action : CardVolume::FaultAction::proceed; });
      bool finished = false;
      try {
        put(kSecond);  // unhooked: the earlier run's copy
        // Same id as the first book but other bytes, so it gets another file name and the old copy
        // can stay beside it while generation 1 is in force.
        const Pack updated = pack(kFirst.id, 400, 8);
        run.writePack(updated.bytes, updated.id, updated.hash(), 0, {});
        run.writeCatalog(2, {updated.entry(), kSecond.entry()}, run.readCatalog());
        finished = true;
      } catch (const std::exception&) {
      }
      expectCatalogWhole();
      const auto generation = volume().readCatalog()->generation;
      EXPECT_TRUE(generation == 1 || generation == 2) << stopAt;
      if (finished) {
        EXPECT_EQ(generation, 2u);
        break;
      }
      // The next run finishes the job and prunes what the stopped one left.
      const Pack updated = pack(kFirst.id, 400, 8);
      volume().writePack(updated.bytes, updated.id, updated.hash(), 0, {});
      const auto current = volume().readCatalog();
      // Generation 2 or 3, depending on whether the stopped run had already put its catalog in
      // force.
      volume().writeCatalog(current->generation + 1, {updated.entry(), kSecond.entry()}, current);
      expectCatalogWhole();
      EXPECT_EQ(std::distance(fs::directory_iterator(books()), {}), 3) << stopAt;  // two books, one hand copy
      ASSERT_LT(stopAt, 100);
    }
  }
}

TEST_F(Card, CapacityComesFromTheVolumeOrTheSeam) {
  EXPECT_GT(volume().capacity().total, 0);
  CardVolume sized = volume();
  sized.setCapacitySource([](const fs::path&) { return CardVolume::Capacity{10, 20}; });
  EXPECT_EQ(sized.capacity(), (CardVolume::Capacity{10, 20}));
  // A root that doesn't exist gives zeros instead of throwing.
  EXPECT_EQ(CardVolume(root_ / "missing").capacity(), CardVolume::Capacity{});
  EXPECT_TRUE(volume().hasIndex());
}

}  // namespace
}  // namespace vesk::sync
