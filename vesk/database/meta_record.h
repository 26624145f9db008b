#pragma once

#include "vesk/database/database_value.h"

#include <QString>

#include <optional>

namespace vesk {

// A row of `library_meta`: small named values of the library.
struct MetaRecord {
  static constexpr std::string_view table = "library_meta";
  QString key;
  QString value;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("key", self.key);
    visit("value", self.value);
  }

  bool operator==(const MetaRecord&) const = default;
};

}  // namespace vesk
