#pragma once

#include "vesk/library/book.h"
#include "vesk/library/reader.h"

#include <QString>

#include <vector>

namespace vesk::libraryviews {

// "2 on Desk · 1 going on at next sync · 3 in library only": per reader (in the readers'
// order) the books on it, then those still to go on, then those only in the library.
QString severalBooksSummary(const std::vector<const library::Book*>& books, const std::vector<library::Reader>& readers);

// Where the i-th cover of the fan lies: turned about its centre, then moved.
struct FanPlacement {
  double degrees;
  double dx;
  double dy;
  bool operator==(const FanPlacement&) const = default;
};
FanPlacement fanPlacement(int index);
// The fan shows at most this many covers.
inline constexpr int kFanCovers = 4;

}  // namespace vesk::libraryviews
