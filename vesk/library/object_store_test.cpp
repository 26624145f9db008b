/*
 * Exercises ObjectStore on a real temporary folder: storing, verifying, refusing bad names,
 * clearing leftovers and reporting failed writes. Each fixture test opens a store on the fixture's
 * root, acts through its public calls, and in many cases then inspects the folders directly, with
 * entries() for file names and stat for mode and inode. writeFile() changes files behind the
 * store's back to damage an object or plant a leftover, and problemOf() reduces a thrown Problem
 * to its kind. A fault given to setWriteFault() stays in force until it is replaced, so the test
 * that sets one clears it before looking at the folders.
 */
#include "vesk/library/object_store.h"

#include "base/sha256.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/problem_text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace vesk::library {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Replaces a file's content even where the store made it read-only. The parent folder must exist,
// since changing its permissions throws otherwise. The file itself may be new: the second
// permission change then fails, and that error is dropped because the stream creates the file.
void writeFile(const fs::path& path, std::string_view content) {
  fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::add);
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // caller can read the content at once.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order; sorting lets callers compare the result with a literal
  // vector.
  std::sort(names.begin(), names.end());
  return names;
}

// Only ObjectStore::Problem is caught; another exception type passes through and fails the test.
// With no exception the failure is recorded before fileError is returned, so a test that expects
// fileError can't pass by accident.
ObjectStore::Problem::Kind problemOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ObjectStore::Problem& problem) {
    return problem.kind;
  }
  ADD_FAILURE() << "no problem raised";
  return ObjectStore::Problem::Kind::fileError;
}

class ObjectStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Must stay declared after dir, whose path it reads during initialisation. The "library" folder
  // doesn't exist yet, so opening a store has to create it, and files placed beside it lie outside
  // the store.
  fs::path root = fs::path(dir.path().toStdString()) / "library";
};

TEST_F(ObjectStoreTest, PutStoresReadOnlyObjectsNamedByTheirHashOnce) {
  const ObjectStore store(root);
  for (const char* folder : {"originals", "packs", "firmware", "incoming"}) EXPECT_TRUE(fs::is_directory(root / folder));

  const auto book = bytes("a whole book");
  const std::string name = store.put(book, ObjectStore::Kind::originals);
  EXPECT_EQ(name, sha256Hex(book));
  const fs::path path = root / "originals" / name;
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0444u);

  EXPECT_EQ(store.put(book, ObjectStore::Kind::originals), name);
  struct stat second {};
  // Writing a new file and moving it into place would give another inode, so an equal inode shows
  // that the first file was kept.
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "an object that verifies is not written again";
  EXPECT_TRUE(entries(root / "incoming").empty());

  // Storing no bytes is valid. The object's size is 0, which must stay distinct from the nullopt
  // that size() gives for an absent object.
  const std::string empty = store.put({}, ObjectStore::Kind::packs);
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(store.size(ObjectStore::Kind::packs, empty), 0);
  EXPECT_EQ(store.size(ObjectStore::Kind::originals, name), static_cast<std::int64_t>(book.size()));
}

TEST_F(ObjectStoreTest, CorruptedObjectIsDetectedAndReplacedByPut) {
  const ObjectStore store(root);
  const auto pack = bytes("VESK pack bytes");
  const std::string name = store.put(pack, ObjectStore::Kind::packs);
  // The replacement has the same 15 bytes of length and differs only in the last one, so comparing
  // sizes can't reveal the damage; the content has to be hashed.
  writeFile(root / "packs" / name, "VESK pack bytez");

  EXPECT_EQ(problemOf([&] { store.verify(ObjectStore::Kind::packs, name); }), ObjectStore::Problem::Kind::damaged);
  // A file of the right name is already there, so put() must check its content and not just its
  // presence, or the damaged bytes would stay.
  EXPECT_EQ(store.put(pack, ObjectStore::Kind::packs), name);
  EXPECT_NO_THROW(store.verify(ObjectStore::Kind::packs, name));
}

TEST_F(ObjectStoreTest, PutFileStreamsAFileInPiecesAndNamesItByWhatWasRead) {
  const ObjectStore store(root);
  // Larger than one read, and not a whole number of them.
  std::string content(3 * (1 << 20) + 17, 'x');
  // Every 4093rd byte takes the low byte of its index. As 4093 doesn't divide 1 MiB, the pattern
  // falls differently in each piece, and a piece skipped, repeated or swapped would change the
  // hash.
  for (std::size_t i = 0; i < content.size(); i += 4093) content[i] = char(i);
  const fs::path source = fs::path(dir.path().toStdString()) / "source";
  std::ofstream(source, std::ios::binary) << content;

  for (int round = 0; round < 2; ++round) {  // the second finds the object in place
    // Opened anew in each round so that reading starts at offset 0; the descriptor of the round
    // before stands at the end of the file.
    const int fd = ::open(source.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string name = store.putFile(fd, ObjectStore::Kind::originals);
    ::close(fd);
    EXPECT_EQ(name, sha256Hex(content));
    EXPECT_NO_THROW(store.verify(ObjectStore::Kind::originals, name));
    EXPECT_TRUE(entries(root / "incoming").empty());
  }
  // A damaged object of that name is replaced.
  writeFile(root / "originals" / sha256Hex(content), "other");
  const int fd = ::open(source.c_str(), O_RDONLY);
  EXPECT_EQ(store.putFile(fd, ObjectStore::Kind::originals), sha256Hex(content));
  ::close(fd);
  EXPECT_NO_THROW(store.verify(ObjectStore::Kind::originals, sha256Hex(content)));

  // Bytes that aren't what the caller expects are stored under no name at all.
  const std::string expected = sha256Hex(std::string("what the backup listed"));
  const int other = ::open(source.c_str(), O_RDONLY);
  // The object from the steps above has to go first, or the contains() check below would find it
  // and say nothing about the refused call.
  fs::remove(root / "originals" / sha256Hex(content));
  try {
    store.putFile(other, ObjectStore::Kind::originals, {}, expected);
    ADD_FAILURE() << "stored bytes of another hash";
  } catch (const ObjectStore::Problem& problem) {
    EXPECT_EQ(problem.kind, ObjectStore::Problem::Kind::damaged);
    // The problem carries the hash the caller asked for, not the one that was read.
    EXPECT_EQ(problem.name, expected);
  }
  ::close(other);
  EXPECT_FALSE(store.contains(ObjectStore::Kind::originals, sha256Hex(content)));
  EXPECT_FALSE(store.contains(ObjectStore::Kind::originals, expected));
  EXPECT_TRUE(entries(root / "incoming").empty());
}

// A check of a large original from a slow disk takes seconds: a stop is heard between its
// pieces, and the verify ends at the one after it.
TEST_F(ObjectStoreTest, AVerifyHearsAStopBetweenThePiecesOfALargeObject) {
  const ObjectStore store(root);
  const std::vector<std::uint8_t> large(9 * (1 << 20) + 123, 0x3c);
  const std::string name = store.put(large, ObjectStore::Kind::originals);
  struct Stop {};
  int pieces = 0;
  EXPECT_NO_THROW(store.verify(ObjectStore::Kind::originals, name, [&] { ++pieces; }));
  // With pieces of 1 MiB, 9 * 1 MiB + 123 bytes makes nine whole pieces and one of 123 bytes, with
  // one call for each. Another piece size in the store would change this count and the stop below.
  EXPECT_EQ(pieces, 10);
  pieces = 0;
  EXPECT_THROW(store.verify(ObjectStore::Kind::originals, name,
                            [&] {
                              // Stop is unrelated to Problem, so catching it outside shows that
                              // verify() lets the callback's own exception through unchanged. The
                              // count of 3 afterwards shows that no further piece was announced.
                              if (++pieces == 3) throw Stop{};
                            }),
               Stop);
  EXPECT_EQ(pieces, 3);
  EXPECT_NO_THROW(store.verify(ObjectStore::Kind::originals, name));
}

TEST_F(ObjectStoreTest, ConcurrentPutsOfTheSameBytesLeaveOneReadOnlyFile) {
  const ObjectStore store(root);
  const std::vector<std::uint8_t> firmware(1 << 20, 0x5a);
  std::vector<std::string> names(8);
  std::vector<std::thread> writers;
  // Each thread writes only its own element, and the vector is never resized while they run, so
  // the references stay valid. The names may be read only after the joins below.
  for (auto& name : names) writers.emplace_back([&] { name = store.put(firmware, ObjectStore::Kind::firmware); });
  for (auto& writer : writers) writer.join();

  for (const auto& name : names) EXPECT_EQ(name, names.front());
  // Eight writers race for one name: all of them must succeed, and neither a second file nor a
  // temporary one may remain.
  EXPECT_EQ(entries(root / "firmware"), std::vector<std::string>{names.front()});
  EXPECT_TRUE(entries(root / "incoming").empty());
  struct stat info {};
  ASSERT_EQ(::stat((root / "firmware" / names.front()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST_F(ObjectStoreTest, OpeningRemovesWhatAnEarlierRunLeftInIncomingAndAdoptsNothing) {
  const std::string kept = "already stored";
  {
    // This store is gone before the leftovers are planted, so the one opened further down stands
    // for a later run on the same folder.
    const ObjectStore store(root);
    store.put(bytes(kept), ObjectStore::Kind::originals);
  }
  const fs::path incoming = root / "incoming";
  // A pack whose writer was killed half-way: its bytes hash to a name no row gives, and
  // adopting them would put a broken file among the packs.
  writeFile(incoming / "packs-0C1F7C3E-1B7A-4D4B-9A57-3C2C1E0F4A11", "VESK\x04 half a pa");
  // The leftovers differ on purpose: bytes equal to a stored object, a name without a dash, an
  // unknown kind, a folder with a file in it, which needs recursive removal, and a dot file that a
  // plain listing might skip.
  writeFile(incoming / "originals-anything", kept);
  writeFile(incoming / "nodash", "x");
  writeFile(incoming / "bogus-1", "x");
  fs::create_directory(incoming / "firmware-folder");
  writeFile(incoming / "firmware-folder" / "inside", "x");
  writeFile(incoming / ".hidden", "x");

  // Only the constructor matters here; the checks read the folders and call nothing on the store.
  const ObjectStore store(root);
  EXPECT_TRUE(entries(incoming).empty());
  EXPECT_TRUE(entries(root / "packs").empty());
  EXPECT_EQ(entries(root / "originals"), std::vector<std::string>{sha256Hex(kept)});
  EXPECT_TRUE(entries(root / "firmware").empty());
}

TEST_F(ObjectStoreTest, AFullDiskIsToldApartFromOtherWriteFailuresAndLeavesNothing) {
  const ObjectStore store(root);
  struct Case {
    int error;
    const char* text;
  };
  // ENOSPC and EDQUOT share one message while EIO gets the general one. The exact error still has
  // to arrive in errnoValue.
  for (const Case& c : {Case{ENOSPC, "the disk is full"}, Case{EDQUOT, "the disk is full"},
                        Case{EIO, "the library’s files couldn’t be read or written"}}) {
    SCOPED_TRACE(c.text);
    // The fault holds a reference to c, so it must be cleared before this turn of the loop ends.
    // It doesn't touch writeFile(), which uses a plain std::ofstream and can still make the
    // source.
    setWriteFault([&](const fs::path&) { return c.error; });
    for (const auto& put : std::vector<std::function<void()>>{
             [&] { store.put(bytes("a pack"), ObjectStore::Kind::packs); },
             [&] {
               const fs::path source = root / "source";
               writeFile(source, "a book");
               const int fd = ::open(source.c_str(), O_RDONLY);
               // The descriptor is closed on both ways out, and the exception is thrown on so that
               // the outer catch can check it.
               try {
                 store.putFile(fd, ObjectStore::Kind::originals);
               } catch (...) {
                 ::close(fd);
                 throw;
               }
               ::close(fd);
             }}) {
      try {
        put();
        ADD_FAILURE() << "stored on a refusing disk";
      } catch (const ObjectStore::Problem& problem) {
        EXPECT_EQ(problem.errnoValue, c.error);
        EXPECT_EQ(problemText(problem), QString::fromUtf8(c.text));
      }
    }
    setWriteFault({});
    EXPECT_TRUE(entries(root / "incoming").empty());
    EXPECT_TRUE(entries(root / "packs").empty());
    EXPECT_TRUE(entries(root / "originals").empty());
  }
}

TEST_F(ObjectStoreTest, MissingObjectsAndNamesThatAreNoObjectNames) {
  const ObjectStore store(root);
  // Sixty-four lower-case hex digits form a valid name, so what follows tests a missing object and
  // not a refused name.
  const std::string absent(64, 'a');
  try {
    store.verify(ObjectStore::Kind::packs, absent);
    ADD_FAILURE();
  } catch (const ObjectStore::Problem& problem) {
    EXPECT_TRUE(problem.isNotFound());
  }
  EXPECT_EQ(store.size(ObjectStore::Kind::packs, absent), std::nullopt);
  EXPECT_EQ(problemOf([&] { store.removePack(absent); }), ObjectStore::Problem::Kind::fileError);
  EXPECT_FALSE(store.contains(ObjectStore::Kind::packs, absent));

  const std::string stored = store.put(bytes("pack"), ObjectStore::Kind::packs);
  // The upper-case name differs from the stored one only if the digest holds a letter from a to f,
  // which matters if the stored bytes are ever changed.
  std::string upper = stored;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // Names reach us from catalog rows, readers and backups: none of these may become a path.
  for (const std::string& bad : {upper, std::string("../../etc/passwd"), stored.substr(1), stored + "0",
                                 std::string(), std::string(63, 'a') + "/"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(problemOf([&] { store.verify(ObjectStore::Kind::packs, bad); }), ObjectStore::Problem::Kind::invalidName);
    EXPECT_EQ(problemOf([&] { store.removePack(bad); }), ObjectStore::Problem::Kind::invalidName);
    EXPECT_EQ(problemOf([&] { (void)store.url(ObjectStore::Kind::packs, bad); }), ObjectStore::Problem::Kind::invalidName);
    // size() and contains() answer a bad name as they do an absent object, while verify(),
    // removePack() and url() throw.
    EXPECT_EQ(store.size(ObjectStore::Kind::packs, bad), std::nullopt);
    EXPECT_FALSE(store.contains(ObjectStore::Kind::packs, bad));
  }
  store.removePack(stored);
  EXPECT_FALSE(store.contains(ObjectStore::Kind::packs, stored));
}

// The texts match exactly, including case. "incoming" is a folder of the store but not a kind, so
// no object can be addressed there.
TEST(ObjectStoreKind, RawTexts) {
  EXPECT_EQ(ObjectStore::kindFromRawText("packs"), ObjectStore::Kind::packs);
  EXPECT_EQ(ObjectStore::kindFromRawText("Packs"), std::nullopt);
  EXPECT_EQ(ObjectStore::kindFromRawText("incoming"), std::nullopt);
  EXPECT_EQ(ObjectStore::rawText(ObjectStore::Kind::firmware), "firmware");
}

}  // namespace
}  // namespace vesk::library
