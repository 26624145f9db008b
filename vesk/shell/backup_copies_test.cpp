// A backup's copy counts as whole only when read in full beneath its folder: a manifest that
// names a path out of the folder or through a link, or a read that was stopped, finds nothing.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "vesk/shell/backup_copies.h"

namespace vesk::shell {
namespace {

using Entry = backup::FolderBackup::Manifest::Entry;

QString sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(BackupCopies, AWholeCopyIsFoundOnlyBeneathItsFolder) {
  QTemporaryDir dir;
  const QString backup = dir.filePath("backup");
  const QByteArray bytes(3 << 20, 'b');  // several pieces to read
  write(backup + "/originals/ab", bytes);
  write(dir.filePath("outside"), bytes);
  QDir(backup).mkpath("linked");
  ASSERT_TRUE(QFile::link(backup + "/originals", backup + "/linked/originals"));
  ASSERT_TRUE(QFile::link(backup + "/originals/ab", backup + "/originals/link"));

  struct Case {
    const char* name;
    QString path;
    bool whole;
  };
  const Case cases[] = {
      {"the copy", "originals/ab", true},
      {"a path up out of the folder", "originals/../../outside", false},
      {"a folder that is a link", "linked/originals/ab", false},
      {"a file that is a link", "originals/link", false},
      {"no such file", "originals/cd", false},
  };
  for (const Case& c : cases) {
    BackupCopies copies;
    EXPECT_EQ(copies.whole(backup, Entry{c.path, sha256Of(bytes), bytes.size()}), c.whole) << c.name;
  }
  BackupCopies copies;
  EXPECT_FALSE(copies.whole(backup, Entry{"originals/ab", sha256Of(bytes + "x"), bytes.size()})) << "another file";

  // A stopped read finds nothing and remembers nothing: the next look reads it whole.
  int pieces = 0;
  EXPECT_FALSE(copies.whole(backup, Entry{"originals/ab", sha256Of(bytes), bytes.size()}, false,
                            [&] { return ++pieces > 1; }));
  EXPECT_EQ(pieces, 2);
  EXPECT_TRUE(copies.whole(backup, Entry{"originals/ab", sha256Of(bytes), bytes.size()}));
}

}  // namespace
}  // namespace vesk::shell
