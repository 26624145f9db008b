#include "vesk/import/epub_folder.h"

#include "base/little_endian.h"

#include "vesk/import/deep_tree_for_tests.h"
#include "vesk/import/files_for_tests.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>


#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using test::writeFile;

struct Entry {
  std::string name;
  std::uint32_t offset, crc, size;
  std::uint16_t flags;
};

// Reads the central directory back, checking that each entry's local record agrees.
std::vector<Entry> entries(const std::vector<std::uint8_t>& zip) {
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(loadLE32(&zip[end]), 0x06054B50u);
  const std::uint16_t count = loadLE16(&zip[end + 8]);
  std::size_t at = loadLE32(&zip[end + 16]);
  std::vector<Entry> out;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(loadLE32(&zip[at]), 0x02014B50u);
    const std::uint16_t nameLength = loadLE16(&zip[at + 28]);
    Entry e{std::string(reinterpret_cast<const char*>(&zip[at + 46]), nameLength), loadLE32(&zip[at + 42]),
            loadLE32(&zip[at + 16]), loadLE32(&zip[at + 24]), loadLE16(&zip[at + 8])};
    EXPECT_EQ(loadLE32(&zip[e.offset]), 0x04034B50u);
    EXPECT_EQ(loadLE16(&zip[e.offset + 6]), e.flags);
    EXPECT_EQ(loadLE32(&zip[e.offset + 14]), e.crc);
    out.push_back(e);
    at += 46 + nameLength;
  }
  return out;
}

TEST(EPUBFolder, ContainerOnlyHasTheSpecifiedShape) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "META-INF/container.xml", "<container/>");
  ASSERT_TRUE(EPUBFolder::isUnpacked(root));
  const auto zip = EPUBFolder::archive(root);
  EXPECT_EQ(zip.size(), 30u + 8 + 20 + 30 + 22 + 12 + 46 + 8 + 46 + 22 + 22);
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 58), "mimetypeapplication/epub+zip");
  const auto list = entries(zip);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "mimetype");
  EXPECT_EQ(list[0].offset, 0u);
  EXPECT_EQ(list[1].name, "META-INF/container.xml");
}

TEST(EPUBFolder, KeepsPlainVisibleFilesInByteOrderAndIsRepeatable) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "META-INF/container.xml", "c");
  writeFile(root / "OEBPS/content.opf", "opf");
  writeFile(root / "OEBPS/Text/ch1.xhtml", "one");
  writeFile(root / "OEBPS/Text/caf\xC3\xA9.xhtml", "two");
  writeFile(root / "OEBPS/empty.css", "");
  writeFile(root / "mimetype", "something else");
  writeFile(root / "OEBPS/mimetype", "kept");
  writeFile(root / ".hidden", "x");
  writeFile(root / ".git/config", "x");
  fs::create_directories(root / "empty-folder");
  fs::create_symlink(root / "OEBPS/content.opf", root / "link.opf");

  const auto zip = EPUBFolder::archive(root);
  std::vector<std::string> names;
  for (const Entry& e : entries(zip)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/Text/caf\xC3\xA9.xhtml",
                                             "OEBPS/Text/ch1.xhtml", "OEBPS/content.opf", "OEBPS/empty.css",
                                             "OEBPS/mimetype"}));
  for (const Entry& e : entries(zip)) {
    EXPECT_EQ(e.flags, e.name.find('\xC3') != std::string::npos ? 0x0800 : 0) << e.name;
    if (e.name == "OEBPS/empty.css") {
      EXPECT_EQ(e.crc, 0u);
    }
    if (e.name == "mimetype") {
      EXPECT_EQ(e.size, 20u);
    }
  }

  // A copy with other dates packs to the same bytes.
  QTemporaryDir other;
  const fs::path copy = fs::path(other.path().toStdString()) / "copy";
  fs::copy(root, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::last_write_time(copy / "OEBPS/content.opf", fs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_EQ(EPUBFolder::archive(copy), zip);
}

TEST(EPUBFolder, FolderThatCantBeWalkedWholeIsUnreadable) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "META-INF/container.xml", "c");
  const DeepTree deep(root / "OEBPS");
  EXPECT_THROW(EPUBFolder::archive(root), EPUBFolder::Unreadable);
}

TEST(EPUBFolder, LimitsAreRefused) {
  EPUBFolder::Writer writer;
  EXPECT_THROW(writer.checkAdd("big", 0xFFFFFFFFull), EPUBFolder::TooLarge);
  EXPECT_NO_THROW(writer.checkAdd("big", 0xFFFFFFFEull));
  EXPECT_THROW(writer.checkAdd(std::string(65'536, 'n'), 0), EPUBFolder::TooLarge);
  for (int i = 0; i < 65'535; ++i) writer.add("e", {});
  EXPECT_THROW(writer.add("e", {}), EPUBFolder::TooLarge);
  EXPECT_EQ(loadLE16(&writer.finish()[writer.finish().size() - 14]), 65'535);

  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  writeFile(root / "META-INF/container.xml", std::string(4096, 'x'));
  EXPECT_THROW(EPUBFolder::archive(root, 1024), EPUBFolder::TooLarge);
}

}  // namespace
}  // namespace vesk::import
