/*
 * Checks the file-system side of the folder monitor against real files in a temporary directory:
 * which entries count as books, what keeps an identity through renames, edits and replacements,
 * when a bookmark still leads to its folder, and how paths are matched by prefix. The steps within
 * a test build on each other, since each one changes the same directory that the next one looks
 * at.
 */
#include "vesk/import/folder_monitor.h"

#include "vesk/import/files_for_tests.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using test::writeFile;

// Keeps the order of the enumeration, so the comparisons below check the sorting as well as the
// contents.
std::vector<std::string> names(const FolderMonitor::Enumeration& e, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& s : e.seen) out.push_back(s.url.lexically_relative(root).string());
  return out;
}

TEST(FolderMonitorFiles, WhatCountsAsABookFile) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "Book.EPUB");
  writeFile(root / ".hidden.epub");
  writeFile(root / "book.pdf");
  writeFile(root / "notes.txt");
  writeFile(root / "sub/deep/chapter.md");
  writeFile(root / ".secret/inside.md");
  writeFile(root / "unpacked/META-INF/container.xml");
  writeFile(root / "unpacked/OEBPS/ch1.xhtml");
  // Here container.xml is a directory, so "fake" doesn't count as an unpacked EPUB and the page
  // inside it is listed, while "unpacked" is passed over whole.
  writeFile(root / "fake/META-INF/container.xml/not-a-file.html");
  fs::create_symlink(root / "Book.EPUB", root / "link.epub");
  // A directory with a book's extension is walked like another directory, and being empty it adds
  // nothing.
  fs::create_directories(root / "x.epub");

  EXPECT_EQ(names(FolderMonitor::enumerate(root, true), root),
            (std::vector<std::string>{"Book.EPUB", "fake/META-INF/container.xml/not-a-file.html", "sub/deep/chapter.md"}));
  EXPECT_EQ(names(FolderMonitor::enumerate(root, false), root), (std::vector<std::string>{"Book.EPUB"}));
  // A folder that isn't there gives an empty list marked incomplete, so it can't be mistaken for a
  // folder whose books were deleted.
  const auto missing = FolderMonitor::enumerate(root / "gone", true);
  EXPECT_TRUE(missing.seen.empty());
  EXPECT_FALSE(missing.complete);
  EXPECT_TRUE(FolderMonitor::isInsideUnpackedEPUB("unpacked/OEBPS/ch1.xhtml", root));
  EXPECT_TRUE(FolderMonitor::isInsideUnpackedEPUB("unpacked", root));
  EXPECT_FALSE(FolderMonitor::isInsideUnpackedEPUB("sub/deep/chapter.md", root));
}

TEST(FolderMonitorFiles, IdentitiesFollowRenamesNotReplacements) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "folder/book.md", "one");
  const auto folderId = FolderMonitor::rootIdentity((root / "folder").string());
  const auto fileId = FolderMonitor::seen(root / "folder/book.md")->resourceID;
  fs::rename(root / "folder", root / "renamed");
  EXPECT_EQ(FolderMonitor::rootIdentity((root / "renamed").string()), folderId);
  EXPECT_EQ(FolderMonitor::seen(root / "renamed/book.md")->resourceID, fileId);
  // Appending writes to the same inode, so the identity stays although size and content change.
  std::ofstream(root / "renamed/book.md", std::ios::app) << " edited in place";
  EXPECT_EQ(FolderMonitor::seen(root / "renamed/book.md")->resourceID, fileId);
  // The replacement is written while the old file still exists, so the two must have different
  // inodes; renaming it over the book then brings the new inode to the old path.
  writeFile(root / "renamed/book.md.new", "replacement");
  fs::rename(root / "renamed/book.md.new", root / "renamed/book.md");
  EXPECT_NE(FolderMonitor::seen(root / "renamed/book.md")->resourceID, fileId);
  // The first folder still exists as "renamed", so its inode can't be given to this new one.
  fs::create_directories(root / "folder");
  EXPECT_NE(FolderMonitor::rootIdentity((root / "folder").string()), folderId);
  EXPECT_FALSE(FolderMonitor::rootIdentity((root / "gone").string()));
}

// A bookmark leads back only to the folder it was made of: another folder made at its path (an
// empty mount point, a folder made anew) is there, but isn't it. A bookmark that keeps no
// identity (its folder's status couldn't be read) takes whatever folder is there.
TEST(FolderMonitorFiles, ABookmarkResolvesOnlyToTheFolderItWasMadeOf) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path chosen = root / "Backups";
  fs::create_directories(chosen);
  const QByteArray bookmark = FolderMonitor::bookmark(FolderMonitor::canonicalPath(chosen));
  // Written by hand without an identity, to show what resolve does when it has just the path to go
  // by.
  const QByteArray pathOnly = QByteArrayLiteral("{\"path\":\"") + QByteArray::fromStdString(FolderMonitor::canonicalPath(chosen)) + "\"}";
  ASSERT_TRUE(FolderMonitor::keepsIdentity(bookmark));
  ASSERT_FALSE(FolderMonitor::keepsIdentity(pathOnly));

  // The cases run in order on one directory, each starting from what the last one left. resolves
  // is for the full bookmark, resolvesWithoutIdentity for the path alone, and located is what
  // locate finds before identities are compared.
  struct Case {
    const char* name;
    std::function<void()> change;
    bool resolves, resolvesWithoutIdentity, located;
  };
  const Case cases[] = {
      {"the chosen folder", [] {}, true, true, true},
      {"moved away and another made at its path",
       [&] {
         // A rename keeps the inode, so the folder waiting at "Away" can be recognised when the
         // last case brings it back.
         fs::rename(chosen, root / "Away");
         fs::create_directories(chosen);
       },
       false, true, true},
      {"nothing at its path", [&] { fs::remove(chosen); }, false, false, false},
      {"a file at its path", [&] { writeFile(chosen, "not a folder"); }, false, false, false},
      {"the chosen folder back",
       [&] {
         // Clears away the file left by the previous case, so that the original folder can return
         // to its path.
         fs::remove(chosen);
         fs::rename(root / "Away", chosen);
       },
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(FolderMonitor::resolve(bookmark).has_value(), c.resolves);
    EXPECT_EQ(FolderMonitor::resolve(pathOnly).has_value(), c.resolvesWithoutIdentity);
    EXPECT_EQ(FolderMonitor::locate(bookmark), c.located ? std::optional(fs::path(FolderMonitor::canonicalPath(chosen)))
                                                         : std::nullopt);
  }
}

TEST(FolderMonitorFiles, UnderAPath) {
  const std::set<std::string> paths{"Sub"};
  // "Subway.epub" shares the beginning without a slash after it, and "a/Sub" has the name in the
  // wrong place.
  const std::pair<const char*, bool> cases[] = {{"Sub", true}, {"Sub/a.epub", true}, {"Subway.epub", false}, {"a/Sub", false}};
  for (const auto& [path, under] : cases) EXPECT_EQ(FolderMonitor::isUnder(path, paths), under) << path;
}

}  // namespace
}  // namespace vesk::import
