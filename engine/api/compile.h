#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/engine_options.h"
#include "engine/api/report_json.h"
#include "engine/book/parsed_book.h"
#include "engine/pack/edition.h"

namespace vesk::engine {

enum class CompileStatus : std::int32_t {
  Done = 0,
  Refused = 1,    // the size limit or the book reader's refusal
  Failed = 2,     // options, profile, layout, pack or an internal fault
  Cancelled = 3,  // the progress callback asked to stop
};

// What one prepare leaves for the result slots.
struct CompileResult {
  CompileStatus status = CompileStatus::Failed;
  std::vector<std::uint8_t> pack;  // Done only
  std::string report;              // Done only: the report JSON
  std::string error;               // every other status: the error JSON
};

// Largest book the engine prepares: 200 MB.
inline constexpr std::uint64_t kMaxBookBytes = 200ull * 1024 * 1024;
inline constexpr std::string_view kTooLargeMessage = "This file is larger than vesk sets (200 MB).";
inline constexpr std::string_view kInternalErrorJson =
    R"({"code":"internal","message":"The compiler stopped unexpectedly on this book."})";

// Revision of the built-in font set, mixed into every preparation key and the report.
std::uint16_t fontSetRevision();

// The file name and options text as the flat interface hands them on: invalid UTF-8 becomes
// the fallback ("book" for a name, the empty text for options).
std::string_view utf8OrDefault(std::string_view text, std::string_view fallback);

// One prepare, on the calling thread, reporting progress to the thread's registration.
// Throws only on internal faults; the flat interface turns those into the internal error.
CompileResult compile(std::span<const std::uint8_t> book, std::string_view fileName,
                      std::string_view optionsText);

// The caller's title and authors replace the book's own for layout and pack, and so do the
// sort keys made from them: the book's own would sort the copy under the old title.
void applyOverrides(book::ParsedBook& book, const EngineOptions& options);

// An EPUB's cover picture as stored and its declared media type.
struct CoverImage {
  std::vector<std::uint8_t> bytes;
  std::string mediaType;
};

// Only ZIP input of 4 bytes to 256 MB is looked at; anything else has no cover.
inline constexpr std::uint64_t kMaxCoverInputBytes = 256ull * 1024 * 1024;
std::optional<CoverImage> readCover(std::span<const std::uint8_t> book);

// The end of a prepare once layout is done: pack, report, results.
CompileResult finishCompile(const Edition& edition, const BookReport& asRead, const LayoutSummary& layout,
                            const GlyphExpander& expandTitle);

// A layout error: "cancelled" is the caller's stop, anything else a layout failure.
CompileResult layoutFailure(std::string_view message);

CompileResult compileFailure(CompileStatus status, std::string_view code, std::string_view message);

}  // namespace vesk::engine
