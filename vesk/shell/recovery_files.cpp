#include "vesk/shell/recovery_files.h"

#include <QDir>
#include <QFile>

namespace vesk::shell {

int saveOriginals(const QString& libraryRoot, const QString& destination) {
  const QDir originals(libraryRoot + QStringLiteral("/originals"));
  const QDir target(destination);
  int copied = 0;
  for (const QString& name : originals.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    // QFile::copy refuses to replace a file: a second save into one folder copies nothing.
    if (QFile::copy(originals.filePath(name), target.filePath(name + QStringLiteral(".original")))) ++copied;
  }
  return copied;
}

}  // namespace vesk::shell
