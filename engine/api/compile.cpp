#include "engine/api/compile.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "engine/api/engine_options.h"
#include "engine/api/json_text.h"
#include "engine/api/progress.h"
#include "engine/api/utf8.h"
#include "engine/book/read_book.h"
#include "engine/book/stop_check.h"
#include "engine/book/sort_keys.h"
#include "engine/layout/font_set.h"
#include "engine/layout/heap_pages.h"
#include "engine/layout/layout_driver.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/pack/engine_profile.h"
#include "engine/pack/pack_writer.h"

// The prepare pipeline. Each stage is called from exactly one place below, in this order:
// size limit, options, profile, first progress report, reading, the report's copy of the
// book, title and authors overrides, layout, pack, report, results.

namespace vesk::engine {

namespace {

// Reading: the book model, or the reader's refusal handed on unchanged with status 1.
std::variant<book::ParsedBook, CompileResult> readStage(std::span<const std::uint8_t> bytes,
                                                        std::string_view fileName) {
  auto read = book::readBook(bytes, fileName);
  if (!read) return compileFailure(CompileStatus::Refused, read.refusal().code, read.refusal().message);
  return std::move(read).value();
}

// The report describes the book as read, before the caller's title and authors.
BookReport bookAsRead(const book::ParsedBook& book) {
  BookReport report;
  report.id = book::bookId(book);
  report.title = book.title;
  report.sortTitle = book.sortTitle;
  report.authors = book.authors;
  report.sortAuthor = book.sortAuthor;
  report.language = book.language;
  report.normalized = book.diagnostics.normalized;
  for (const book::Warning& warning : book.diagnostics.warnings) report.warnings.push_back({warning.code, warning.message});
  return report;
}

// Layout: the edition and what the report needs of it, or the driver's message.
std::variant<LaidOutEdition, std::string> layoutStage(const book::ParsedBook& book, const EngineProfile& profile,
                                                      const Appearance& appearance) {
  return typeset::layoutEdition(book, profile, appearance, reportProgress);
}

// Cover lookup: the EPUB package's cover, without reading the text.
std::optional<CoverImage> coverStage(std::span<const std::uint8_t> book) {
  auto cover = book::readCover(book);
  if (!cover) return std::nullopt;
  return CoverImage{std::move(cover->bytes), std::move(cover->mediaType)};
}

// Contents titles may hold private-use glyphs for Tibetan stacks; the font set spells them out.
std::string expandPrivateGlyphs(std::string_view title) {
  return fonts::expandPrivateGlyphs(fonts::fontSet(), title);
}

// Reading, layout, pack and report; what the stop check throws goes to the caller.
CompileResult readAndSet(std::span<const std::uint8_t> bookBytes, std::string_view fileName,
                         const EngineOptions& options, const EngineProfile& profile) {
  preferLargeHeapPages();
  auto read = readStage(bookBytes, fileName);
  if (auto* refused = std::get_if<CompileResult>(&read)) return std::move(*refused);
  book::ParsedBook& book = std::get<book::ParsedBook>(read);

  BookReport asRead = bookAsRead(book);
  applyOverrides(book, options);

  auto laid = layoutStage(book, profile, options.appearance);
  if (auto* message = std::get_if<std::string>(&laid)) return layoutFailure(*message);
  const LaidOutEdition& layout = std::get<LaidOutEdition>(laid);
  // Pictures the layout had to leave out, through the book's own list so that none repeats.
  if (!layout.summary.warnings.empty()) {
    for (const book::Warning& warning : layout.summary.warnings) book.diagnostics.warn(warning.code, warning.message);
    asRead.warnings.clear();
    for (const book::Warning& warning : book.diagnostics.warnings) asRead.warnings.push_back({warning.code, warning.message});
  }

  return finishCompile(layout.edition, asRead, layout.summary, expandPrivateGlyphs);
}

}  // namespace

void applyOverrides(book::ParsedBook& book, const EngineOptions& options) {
  if (options.title) {
    book.title = *options.title;
    book.sortTitle = book::text::sortTitle(book.title);
  }
  if (options.authors) {
    book.authors = *options.authors;
    book.sortAuthor = book.authors.empty() ? std::string() : book::text::sortAuthor(book.authors.front());
  }
}

std::string_view utf8OrDefault(std::string_view text, std::string_view fallback) {
  return isValidUtf8(text) ? text : fallback;
}

std::uint16_t fontSetRevision() { return fonts::fontSet().revision; }

CompileResult compileFailure(CompileStatus status, std::string_view code, std::string_view message) {
  CompileResult result;
  result.status = status;
  result.error = errorJson(code, message);
  return result;
}

CompileResult layoutFailure(std::string_view message) {
  if (message == "cancelled") return compileFailure(CompileStatus::Cancelled, "cancelled", "cancelled");
  return compileFailure(CompileStatus::Failed, "layout", message);
}

CompileResult finishCompile(const Edition& edition, const BookReport& asRead, const LayoutSummary& layout,
                            const GlyphExpander& expandTitle) {
  auto pack = writePack(edition);
  if (auto* message = std::get_if<PackError>(&pack)) {
    return compileFailure(CompileStatus::Failed, "pack", message->message);
  }
  CompileResult result;
  result.status = CompileStatus::Done;
  result.pack = std::move(std::get<std::vector<std::uint8_t>>(pack));
  result.report = reportJson(asRead, layout, edition, result.pack.size(), expandTitle);
  return result;
}

std::optional<CoverImage> readCover(std::span<const std::uint8_t> book) {
  static constexpr std::uint8_t kZipSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  if (book.size() < 4 || book.size() > kMaxCoverInputBytes) return std::nullopt;
  if (!std::equal(book.begin(), book.begin() + 4, kZipSignature)) return std::nullopt;
  return coverStage(book);
}

CompileResult compile(std::span<const std::uint8_t> bookBytes, std::string_view fileName,
                      std::string_view optionsText) {
  if (bookBytes.size() > kMaxBookBytes) {
    return compileFailure(CompileStatus::Refused, "too-large", kTooLargeMessage);
  }

  auto parsed = parseOptions(optionsText);
  if (auto* error = std::get_if<OptionsError>(&parsed)) {
    return compileFailure(CompileStatus::Failed, "options", error->message);
  }
  const EngineOptions& options = std::get<EngineOptions>(parsed);

  const auto profile = profileNamed(options.profile);
  if (!profile) return compileFailure(CompileStatus::Failed, "options", "unknown profile");

  if (!reportStart()) return compileFailure(CompileStatus::Cancelled, "cancelled", "cancelled");

  // A large chapter takes seconds to read and to set: the caller is asked again meanwhile.
  const book::StopCheck heard(stillWanted);
  try {
    return readAndSet(bookBytes, fileName, options, *profile);
  } catch (const book::StopAsked&) {
    return compileFailure(CompileStatus::Cancelled, "cancelled", "cancelled");
  }
}

}  // namespace vesk::engine
