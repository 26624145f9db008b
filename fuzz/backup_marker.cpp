// Any bytes as a backup's "COMPLETE.json" beside a sound manifest: the verification
// answers the manifest or one of its problems, nothing else.
#include "base/sha256.h"
#include "vesk/backup/folder_backup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

namespace {

void write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::backup::FolderBackup;
  static QTemporaryDir dir;
  // Runs once per process: catalog and manifest stay the same for every input, and only the marker
  // is rewritten below.
  static const bool prepared = [] {
    const QByteArray catalog("a catalog");
    write(dir.filePath("library.sqlite"), catalog);
    FolderBackup::Manifest manifest;
    manifest.libraryID = QStringLiteral("fuzz");
    // A fixed time keeps the encoded manifest identical between runs, so a marker seed that holds
    // its hash goes on matching.
    manifest.created = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    manifest.catalog = {QStringLiteral("library.sqlite"), QString::fromStdString(vesk::sha256Hex(catalog.toStdString())),
                        catalog.size()};
    write(dir.filePath("manifest.json"), QByteArray::fromStdString(manifest.encode()));
    return true;
  }();
  (void)prepared;
  // Truncating matters here: without it, the tail of a longer earlier input would stay behind a
  // shorter one.
  write(dir.filePath("COMPLETE.json"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  // An exception of any other type leaves the function and stops the fuzzer as a finding.
  try {
    FolderBackup::verify(dir.path());
  } catch (const FolderBackup::Problem&) {
  }
  return 0;
}
