#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/book/read_book.h"
#include "engine/layout/cluster_left_out.h"
#include "engine/layout/layout_driver.h"

namespace vesk::fuzz {

// The options a book was prepared with, as the checks need them.
struct LayoutCheckOptions {
  std::string profile;
  engine::Margins margins = engine::Margins::Medium;
  bool hang = true;
};

// What the layouts say they left out: by layout, each character with the marks it carries
// that the layout could not set (more marks than any font sets, or wider than its paragraph's
// lines), where it stood; and pictures, of all those placed.
struct ReportedLeftOut {
  std::array<std::vector<engine::ClusterLeftOut>, 3> clusters;
  std::uint32_t imagesPlaced = 0, imagesLeftOut = 0;
};

// What a reader would see of a pack prepared from a book, checked page by page in each of its
// three layouts: every page draws; no page but a cover has ink in its margins, on any
// side, beyond what hanging punctuation may take; every run stands inside the page's area,
// below or beside the run before it and over none other; and the pages set the book's text,
// in order, with no word lost, added or run into the next (invisible characters, the hyphens
// of breaks and the clusters the layout says it left out aside), and every picture the book
// shows in the text area. Gives what failed and where, or nothing when all is well.
std::string layoutBookFault(const book::ParsedBook& parsed, std::span<const std::uint8_t> pack,
                            const LayoutCheckOptions& options, const ReportedLeftOut& leftOut);

}  // namespace vesk::fuzz
