/*
 * Checks how the planner turns wanted books, a reader's catalog, free bytes, removals and
 * capabilities into one plan, and how it reads a pack's header. One-letter builders make the
 * inputs, so a book in a failed comparison can be traced by its letter. The tests share no mutable
 * state: capability cases start from current() and then clear or lower what they are about.
 * Planning sees packs only as hashes and sizes; the header test alone builds pack bytes.
 */
#include "vesk/sync/sync_planner.h"

#include <gtest/gtest.h>

#include <array>

namespace vesk::sync {
namespace {

using SyncPlanner::Wanted;

// A decimal million, not 1048576. Products stay in 32 bits: 100 * MB is 100,000,000, but a factor
// above 4294 would wrap.
constexpr std::uint32_t MB = 1000000;

// bid('a') is sixteen a's. Letters past f are used too, so such ids serve for comparison and are
// not all valid hex.
QString bid(char c) { return QString(16, QLatin1Char(c)); }
QString hash(char c) { return QString(64, QLatin1Char(c)); }

// The source starts with the id, the tie that packHeader checks. With pack left at 0 the hash
// follows c; another letter gives new content under the same id, so want('b', MB, 'x') against
// held('b', MB) makes an update.
Wanted want(char c, std::uint32_t size, char pack = 0) {
  return {.bookID = QStringLiteral("B") + c, .id = bid(c), .title = QString(c), .source = bid(c) + QString(48, '0'),
          .hash = hash(pack ? pack : c), .size = size, .geometry = 1, .fontSet = 16};
}

// A committed catalog entry. With present false the entry is still listed but its file is gone,
// which the planner must treat as something to send again or to drop.
DeviceBook held(char c, std::uint32_t size, char pack = 0, bool present = true) {
  return {.id = bid(c), .size = size, .hash = hash(pack ? pack : c), .committed = true, .present = present};
}

// The hash is empty, so sameHash can't match a hand copy with a wanted book, whose hash has 64
// letters.
DeviceBook handCopy(char c, std::uint32_t size) {
  return {.id = bid(c), .size = size, .hash = {}, .committed = false, .present = true, .handCopy = true};
}

// A current reader: transactions, bounded state pages, current packs, hand-copy removal.
ReaderCapabilities current(std::int64_t maxBooks = 128) {
  ReaderCapabilities caps;
  caps.maxPayload = 4112;
  caps.geometry = 1;
  caps.fontSet = 16;
  // 0x4B is 0x40 + 0x08 + 0x02 + 0x01. Tests below clear 0x40, 0x02 or 0x01 singly to take one
  // ability away, or reset features altogether.
  caps.features = ReaderCapabilities::Features{.flags = 0x4B, .maxBooks = maxBooks};
  return caps;
}

// Same content when the hashes agree: what the forecast's snapshot test says of a plain library.
const SyncPlanner::SameContent sameHash = [](const DeviceBook& h, const Wanted& w) { return h.hash == w.hash; };

// Keeps the list's order, so comparing ids also checks the order in which the planner put the
// books.
std::vector<QString> ids(const std::vector<Wanted>& list) {
  std::vector<QString> out;
  for (const Wanted& w : list) out.push_back(w.id);
  return out;
}
std::vector<QString> ids(const std::vector<DeviceBook>& list) {
  std::vector<QString> out;
  for (const DeviceBook& b : list) out.push_back(b.id);
  return out;
}
using Ids = std::vector<QString>;

// One letter for each outcome: a is unchanged, b has another hash, c lost its file, d is new, e is
// wanted and also marked for removal. Of the unwanted, f stays, g lost its file, h is removed, i
// is a hand copy left alone and j one to remove.
TEST(SyncPlanner, SortsWantedAndHeldCopies) {
  const std::vector<Wanted> wanted = {want('a', MB), want('b', MB, 'x'), want('c', MB), want('d', MB), want('e', MB)};
  const std::vector<DeviceBook> catalog = {held('a', MB),          held('b', MB),        held('c', MB, 0, false),
                                           held('f', 2 * MB),      held('g', MB, 0, false), held('h', 3 * MB),
                                           handCopy('i', MB),      handCopy('j', MB),    held('e', MB)};
  const auto p = SyncPlanner::plan(wanted, catalog, 100 * MB, {bid('h'), bid('j'), bid('e')}, current(), sameHash);
  EXPECT_EQ(ids(p.keep), (Ids{bid('a'), bid('e')}));  // wanted wins over a removal
  EXPECT_EQ(ids(p.add), (Ids{bid('b'), bid('c'), bid('d')}));  // updates (other hash, missing file), then new
  EXPECT_EQ(ids(p.remove), Ids{bid('h')});
  EXPECT_EQ(ids(p.removeHandCopies), Ids{bid('j')});
  EXPECT_EQ(ids(p.handCopies), Ids{bid('i')});
  EXPECT_EQ(ids(p.preserved), Ids{bid('f')});
  EXPECT_EQ(ids(p.dropped), Ids{bid('g')});
  // The new catalog lists preserved books first, then kept ones, then additions. Here that is f,
  // then a and e, then b, c and d, with b under its wanted hash x.
  std::vector<CatalogEntry> entries = {{bid('f'), 2 * MB, hash('f')}, {bid('a'), MB, hash('a')}, {bid('e'), MB, hash('e')},
                                       {bid('b'), MB, hash('x')},    {bid('c'), MB, hash('c')}, {bid('d'), MB, hash('d')}};
  EXPECT_EQ(p.entries, entries);
  // b, c and d at 1 MB each; kept books cost nothing.
  EXPECT_EQ(p.bytesToSend, 3u * MB);
  EXPECT_TRUE(p.problems.empty());
  // h and j. The dropped g isn't counted, as its file was already gone.
  EXPECT_EQ(p.removalCount(), 2);
  // An update is a wanted book whose id the catalog already lists: b is there, d is not.
  EXPECT_TRUE(p.isUpdate(wanted[1], catalog));
  EXPECT_FALSE(p.isUpdate(wanted[3], catalog));
}

// A hand copy the reader lists in its catalog is one of its committed books: it stays in the
// catalog or leaves with it, listed and counted once, and needs no hand-copy removal.
TEST(SyncPlanner, AHandCopyInTheCatalogIsCountedOnce) {
  DeviceBook listedKept = handCopy('k', MB), listedGone = handCopy('g', MB);
  listedKept.committed = listedGone.committed = true;
  ReaderCapabilities noHandRemoval = current();
  // Without this bit, removing an unlisted hand copy is reported as a problem. The empty problems
  // list below thus shows that g leaves through the catalog.
  noHandRemoval.features->flags &= ~std::uint32_t{0x40};
  const auto p = SyncPlanner::plan({want('a', MB)}, {held('a', MB), listedKept, listedGone, handCopy('h', MB)},
                                   100 * MB, {bid('g')}, noHandRemoval, sameHash);
  EXPECT_EQ(ids(p.preserved), Ids{bid('k')});
  EXPECT_EQ(ids(p.handCopies), Ids{bid('h')});
  EXPECT_EQ(ids(p.remove), Ids{bid('g')});
  EXPECT_TRUE(p.removeHandCopies.empty());
  EXPECT_EQ(p.removalCount(), 1);
  // a and k in the catalog, plus the unlisted hand copy h.
  EXPECT_EQ(p.entries.size() + p.handCopies.size(), 3u) << "the books the reader holds after the sync";
  EXPECT_TRUE(p.problems.empty());
}

TEST(SyncPlanner, AdmitsFirstFitInPriorityOrder) {
  // Leaves exactly 10 MB above the reserve. a takes 5 MB, b needs 50 MB and is passed over, and c
  // still fits its 4 MB into the 5 MB left.
  const std::uint64_t free = 10 * MB + SyncPlanner::reserveBytes;
  const auto p = SyncPlanner::plan({want('a', 5 * MB), want('b', 50 * MB), want('c', 4 * MB)}, {}, free, {}, current());
  EXPECT_EQ(ids(p.add), (Ids{bid('a'), bid('c')}));
  EXPECT_EQ(ids(p.notFitting), Ids{bid('b')});
  EXPECT_FALSE(p.moreAfterCommit);
}

// Free space equal to the reserve leaves no room even for one byte. The 9 bytes of a's old copy
// aren't counted as room for its update.
TEST(SyncPlanner, NothingFitsInTheReserve) {
  const auto p = SyncPlanner::plan({want('a', 1), want('b', 1)}, {held('a', 9, 'x'), held('c', 1)},
                                   SyncPlanner::reserveBytes, {}, current(), sameHash);
  EXPECT_TRUE(p.add.empty());
  EXPECT_EQ(ids(p.notFitting), (Ids{bid('a'), bid('b')}));
  EXPECT_EQ(ids(p.preserved), (Ids{bid('c'), bid('a')}));  // the held copy of the update stays
}

// With 1 MB of room the 2 MB update waits. Removing r would free 3 MB once the switch is done, so
// another sync can help. Without that removal the answer is no, although a's old copy holds 1 MB:
// that copy stays until its update goes through.
TEST(SyncPlanner, MoreAfterCommitNeedsFreedBytes) {
  const std::uint64_t free = MB + SyncPlanner::reserveBytes;
  const std::vector<DeviceBook> catalog = {held('a', MB, 'x'), held('r', 3 * MB)};
  EXPECT_TRUE(SyncPlanner::plan({want('a', 2 * MB)}, catalog, free, {bid('r')}, current(), sameHash).moreAfterCommit);
  EXPECT_FALSE(SyncPlanner::plan({want('a', 2 * MB)}, catalog, free, {}, current(), sameHash).moreAfterCommit);
}

TEST(SyncPlanner, CatalogLimitFollowsTheReader) {
  struct Case {
    const char* name;
    std::optional<ReaderCapabilities> caps;
    std::size_t admitted;  // of 130 small new books
  };
  ReaderCapabilities single = current();
  single.features.reset();
  ReaderCapabilities tiny = single;
  tiny.maxPayload = 59;
  ReaderCapabilities singleFew = current(10);
  singleFew.features->flags &= ~1u;
  // The smallest limit that applies wins. maxBooks 200 doesn't lift the ceiling of 128, while 40
  // lowers it. Without transactions the catalog must also fit one request, so maxPayload 4112
  // allows 76 entries and 59 none; maxBooks 10 still wins over 76.
  const std::vector<Case> cases = {{"no caps", std::nullopt, 128},       {"transactions, 200", current(200), 128},
                                   {"transactions, 40", current(40), 40}, {"single request 4112", single, 76},
                                   {"single request 59", tiny, 0},       {"single request, maxBooks 10", singleFew, 10}};
  std::vector<Wanted> wanted;
  for (int i = 0; i < 130; ++i) {
    Wanted w = want('a', 1);
    // The index as 16 zero-padded hex digits, so 129 becomes 0000000000000081. Distinct ids keep
    // the duplicate check out of this test.
    w.id = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
    w.bookID = w.id;
    wanted.push_back(w);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 130 books of one byte are far below the free space, so only the entry limit can hold any
    // back.
    EXPECT_EQ(SyncPlanner::plan(wanted, {}, 100 * MB, {}, c.caps).add.size(), c.admitted);
  }
  // Updates take no slot: with room for no entry, an update still goes by space.
  const auto p = SyncPlanner::plan({want('a', 1)}, {held('a', 1, 'x')}, 100 * MB, {}, tiny, sameHash);
  EXPECT_EQ(ids(p.add), Ids{bid('a')});
}

// Each case compares the whole problems list, so a surplus message fails as surely as a missing
// one.
TEST(SyncPlanner, ReportsProblems) {
  ReaderCapabilities old = current();
  old.features.reset();
  ReaderCapabilities noHandRemoval = current();
  noHandRemoval.features->flags &= ~64u;
  ReaderCapabilities oldType = current();
  oldType.fontSet = 15;
  ReaderCapabilities otherScreen = current();
  otherScreen.geometry = 2;
  ReaderCapabilities noPages = current();
  noPages.features->flags &= ~2u;
  const QString version = QString::fromUtf8("Update this reader’s vesk before sending: it can’t read books prepared by "
                                            "this version of vesk. Its books have been kept.");
  const QString places = QString::fromUtf8("Update this reader’s vesk before changing its library, so its reading "
                                           "places can be kept first.");
  struct Case {
    const char* name;
    std::optional<ReaderCapabilities> caps;
    std::vector<Wanted> wanted;
    std::vector<DeviceBook> catalog;
    QSet<QString> removals;
    Ids problems;
  };
  // Font set 16 is refused by a reader at 15, and geometry 1 by one at 2. Two wrong-screen books
  // give a single message. The reading-places case asks for nothing, yet m lost its file and must
  // be dropped, which already changes the library.
  const std::vector<Case> cases = {
      {"no caps: no checks", std::nullopt, {want('a', 1)}, {handCopy('h', 1)}, {bid('h')}, {}},
      {"old firmware", old, {want('a', 1)}, {}, {}, {version}},
      {"hand copies", noHandRemoval, {}, {handCopy('h', 1)}, {bid('h')},
       {QString::fromUtf8("Update this reader’s vesk or connect its card to remove books copied by hand.")}},
      {"newer type", oldType, {want('a', 1)}, {}, {},
       {QString::fromUtf8("Update this reader’s vesk before sending books prepared with newer type. Its books have "
                          "been kept.")}},
      {"other screen", otherScreen, {want('a', 1), want('b', 1)}, {}, {},
       {QString::fromUtf8("A copy was prepared for another reader’s screen. Prepare it for this reader before "
                          "sending.")}},
      {"reading places", noPages, {}, {held('m', 1, 0, false)}, {}, {places}},
      {"duplicate ids first", current(), {want('a', 1), want('a', 1, 'z')}, {}, {},
       {"Two editions of one book use the same reader book ID. Take one off readers."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SyncPlanner::plan(c.wanted, c.catalog, 100 * MB, c.removals, c.caps).problems, c.problems);
  }
  std::vector<DeviceBook> many;
  for (int i = 0; i < 130; ++i)
    many.push_back({QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0')), 1, hash('a'), true, true});
  // Two books over the ceiling are enough to report, though nothing is wanted or removed.
  EXPECT_EQ(SyncPlanner::plan({}, many, 100 * MB, {}, current()).problems,
            Ids{"This reader can safely hold 128 books; it lists 130. Its library will be kept as it is."});
}

// Little-endian, lowest byte first: 2048 in four bytes is 00 08 00 00. The caller must leave room
// for at + bytes.
void put(std::vector<std::uint8_t>& h, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Geometry 3 goes at offset 8, font set 16 at 14, the source at 20 to 51 and the size at 56. The
// source needs 64 hex digits, or substr or stoi throws.
std::vector<std::uint8_t> header(std::uint16_t version, std::uint32_t size, const std::string& source) {
  std::vector<std::uint8_t> h(64, 0);
  std::copy_n("VESK", 4, h.begin());
  put(h, 4, version, 2);
  put(h, 8, 3, 2);
  put(h, 14, 16, 2);
  for (int i = 0; i < 32; ++i) h[20 + i] = static_cast<std::uint8_t>(std::stoi(source.substr(i * 2, 2), nullptr, 16));
  put(h, 56, size, 4);
  return h;
}

// Starts from one good header and spoils one thing at a time. Versions 3 and 4 pass and 5 doesn't;
// 63 bytes are one too few; 1023 fails though header and argument agree on it, and 2049 because
// they don't.
TEST(SyncPlanner, ChecksPackHeaders) {
  const std::string source = "0123456789abcdef" + std::string(48, 'e');
  const QString id = "0123456789abcdef";
  const auto good = header(4, 2048, source);
  EXPECT_EQ(SyncPlanner::packHeader(good, 2048, id), std::make_pair(std::int64_t(3), std::int64_t(16)));
  EXPECT_TRUE(SyncPlanner::packHeader(good, 2048, id, QString::fromStdString(source)));
  EXPECT_FALSE(SyncPlanner::packHeader(good, 2048, id, QString(64, 'f')));
  EXPECT_FALSE(SyncPlanner::packHeader(std::span(good).first(63), 2048, id));
  EXPECT_FALSE(SyncPlanner::packHeader(header(5, 2048, source), 2048, id));
  EXPECT_TRUE(SyncPlanner::packHeader(header(3, 2048, source), 2048, id));
  EXPECT_FALSE(SyncPlanner::packHeader(header(4, 1023, source), 1023, id));
  EXPECT_FALSE(SyncPlanner::packHeader(good, 2049, id));
  EXPECT_FALSE(SyncPlanner::packHeader(good, 2048, "fedcba9876543210"));
  auto foreign = good;
  foreign[0] = 'X';
  EXPECT_FALSE(SyncPlanner::packHeader(foreign, 2048, id));
}

}  // namespace
}  // namespace vesk::sync
