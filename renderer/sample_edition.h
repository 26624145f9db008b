#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pack/edition.h"

namespace vesk::testing {

// What a sample book holds: documents of paragraphs, one note, and whether it has a cover
// and a picture.
struct SampleBook {
  std::vector<std::vector<std::string>> documents;  // paragraphs of each document (chapter)
  std::vector<std::string> chapterTitles;            // one per document
  std::string note = "A note with a few words of its own.";
  bool cover = true;
  bool picture = true;
};

// A book of prose: `paragraphs` paragraphs in each of `documents` documents, one of them
// longer than a TEXT chunk, with curly quotes, dashes and accented letters.
SampleBook proseBook(std::uint32_t documents, std::uint32_t paragraphs);

// Sets a book for one reader model as a typesetter would, without one: every paragraph
// wrapped into justified lines measured in the built-in fonts at the three size steps
// around the model's default, pages filled line by line, the cover first (flags 6), the
// picture on a page of its own (flags 2), and a link to the note on the first text page.
engine::Edition sampleEdition(const SampleBook& book, const std::string& profileId);

}  // namespace vesk::testing
