#include "vesk/import/folder_monitor.h"

#include "vesk/import/files_for_tests.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using test::writeFile;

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
  writeFile(root / "fake/META-INF/container.xml/not-a-file.html");
  fs::create_symlink(root / "Book.EPUB", root / "link.epub");
  fs::create_directories(root / "x.epub");

  EXPECT_EQ(names(FolderMonitor::enumerate(root, true), root),
            (std::vector<std::string>{"Book.EPUB", "fake/META-INF/container.xml/not-a-file.html", "sub/deep/chapter.md"}));
  EXPECT_EQ(names(FolderMonitor::enumerate(root, false), root), (std::vector<std::string>{"Book.EPUB"}));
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
  std::ofstream(root / "renamed/book.md", std::ios::app) << " edited in place";
  EXPECT_EQ(FolderMonitor::seen(root / "renamed/book.md")->resourceID, fileId);
  writeFile(root / "renamed/book.md.new", "replacement");
  fs::rename(root / "renamed/book.md.new", root / "renamed/book.md");
  EXPECT_NE(FolderMonitor::seen(root / "renamed/book.md")->resourceID, fileId);
  fs::create_directories(root / "folder");
  EXPECT_NE(FolderMonitor::rootIdentity((root / "folder").string()), folderId);
  EXPECT_FALSE(FolderMonitor::rootIdentity((root / "gone").string()));
}

TEST(FolderMonitorFiles, UnderAPath) {
  const std::set<std::string> paths{"Sub"};
  const std::pair<const char*, bool> cases[] = {{"Sub", true}, {"Sub/a.epub", true}, {"Subway.epub", false}, {"a/Sub", false}};
  for (const auto& [path, under] : cases) EXPECT_EQ(FolderMonitor::isUnder(path, paths), under) << path;
}

}  // namespace
}  // namespace vesk::import
