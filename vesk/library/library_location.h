#pragma once

#include <QString>

namespace vesk::library {

// Where a library lives. Everything it keeps lies under `root`.
struct LibraryLocation {
  QString root;

  // The per-user data folder with "vesk" appended. The folder is not created here.
  static LibraryLocation defaultLocation();

  bool operator==(const LibraryLocation&) const = default;
};

}  // namespace vesk::library
