/*
 * Drives the engine through its C functions, and the stages behind them through their C++
 * functions, checking statuses, slots and progress counts. Most cases install a callback on the
 * test's thread, prepare a small book and read that thread's slots before the next prepare
 * replaces them. Further cases compile EPUBs built in memory, to see how stops and unusable
 * pictures are handled. The last two load the shared library and call it by symbol name, so they
 * must also read its results through the library's own functions.
 */
#include "engine/api/vesk_engine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/compile.h"
#include "engine/api/progress.h"
#include "base/crc32.h"
#include "engine/build_id.h"
#include "tests/support/epub/epub_builder.h"
#include "tests/support/paths/test_paths.h"

namespace vesk::engine {
namespace {

// Takes the length from the engine, since a pack may hold NUL bytes, and never builds a string
// from the pointer of an empty slot, which may be null.
std::string slot(std::uint32_t n) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(n));
  const std::uint32_t length = vesk_engine_result_len(n);
  return length == 0 ? std::string() : std::string(data, length);
}

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::int32_t prepare(std::span<const std::uint8_t> book, std::string_view options, std::string_view name = "a.md") {
  return vesk_engine_compile(book.data(), book.size(), bytesOf(name), name.size(), bytesOf(options), options.size());
}

// For cases about options or progress: the book is five bytes of Markdown, passed under the
// default name "a.md".
std::int32_t prepare(std::string_view options) {
  static const std::uint8_t kBook[] = {'#', ' ', 'H', 'i', '\n'};
  return prepare(kBook, options);
}

// Records every progress call; answers `answer`.
struct Recorder {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  std::int32_t answer = 1;
  // Static, so that it fits the plain C function pointer; the recorder itself travels through
  // `context`.
  static std::int32_t callback(void* context, std::uint32_t done, std::uint32_t total) {
    auto* self = static_cast<Recorder*>(context);
    self->calls.emplace_back(done, total);
    return self->answer;
  }
};

// Installs a recorder on this thread for one test and removes it afterwards.
class FlatInterface : public ::testing::Test {
 protected:
  void SetUp() override { vesk_engine_set_progress(Recorder::callback, &recorder); }
  // The engine holds a pointer to this fixture's recorder, so it must be removed before the
  // fixture is destroyed.
  void TearDown() override { vesk_engine_set_progress(nullptr, nullptr); }

  // Checks the whole rule for a status other than 0: a pack or report left from an earlier call
  // fails here just as a wrong error text does.
  void expectFailedSlots(std::string_view error) {
    EXPECT_EQ(vesk_engine_result_len(VESK_ENGINE_SLOT_PACK), 0u);
    EXPECT_EQ(vesk_engine_result_len(VESK_ENGINE_SLOT_REPORT), 0u);
    EXPECT_EQ(slot(VESK_ENGINE_SLOT_ERROR), error);
  }

  Recorder recorder;
};

TEST(FlatIdentity, BuildIdFontSetAndVersion) {
  const char* id = vesk_engine_build_id();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::strlen(id), 16u);
  for (const char* c = id; *c; ++c) EXPECT_TRUE((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')) << id;
  // Compares the addresses, not the text: both calls must give the same static string. The next
  // line compares the text with the C++ side.
  EXPECT_EQ(id, vesk_engine_build_id());
  EXPECT_STREQ(id, buildId());
  EXPECT_EQ(vesk_engine_font_set(), 16u);
  // 0x200 is 2 << 8, version 0.2.0.
  EXPECT_EQ(vesk_engine_version(), 0x200u);
}

TEST_F(FlatInterface, SizeLimitComesBeforeOptions) {
  // Untouched anonymous pages: the engine must refuse by length without reading them.
  const std::size_t limit = 209'715'200;
  // One byte over the limit of 200 * 1024 * 1024. MAP_NORESERVE asks for the address range without
  // setting swap space aside for it.
  void* memory = mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(memory), limit + 1);

  // Both the size and the options are wrong here, so the status tells which check runs first.
  EXPECT_EQ(prepare(huge, "size=bad"), VESK_ENGINE_REFUSED);
  expectFailedSlots(R"({"code":"too-large","message":"This file is larger than vesk sets (200 MB)."})");

  // Exactly the limit is still allowed, so the same options text is now reached and refused.
  EXPECT_EQ(prepare(huge.first(limit), "size=bad"), VESK_ENGINE_FAILED);
  expectFailedSlots(R"({"code":"options","message":"size bad"})");
  EXPECT_TRUE(recorder.calls.empty());
  munmap(memory, limit + 1);
}

TEST_F(FlatInterface, OptionsAndProfileComeBeforeTheFirstReport) {
  // With this answer the first report would cancel the prepare, so a FAILED status shows that the
  // options were refused before any report.
  recorder.answer = 0;
  EXPECT_EQ(prepare("size=1 4"), VESK_ENGINE_FAILED);
  expectFailedSlots(R"({"code":"options","message":"size 1 4"})");
  EXPECT_EQ(prepare("margins=Wide"), VESK_ENGINE_FAILED);
  expectFailedSlots(R"({"code":"options","message":"margins Wide"})");
  // Profile names are matched by case, and an empty value is an error, not a request for the
  // default.
  for (const char* profile : {"profile=x5", "profile=X4", "profile="}) {
    EXPECT_EQ(prepare(profile), VESK_ENGINE_FAILED);
    expectFailedSlots(R"({"code":"options","message":"unknown profile"})");
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(FlatInterface, CancelAtTheFirstReportStopsBeforeReading) {
  recorder.answer = 0;
  EXPECT_EQ(prepare("profile=x4"), VESK_ENGINE_CANCELLED);
  expectFailedSlots(R"({"code":"cancelled","message":"cancelled"})");
  // One call only: the 0 given to the opening report is obeyed at once, without asking again.
  EXPECT_EQ(recorder.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 10}}));
}

// A large chapter takes seconds to read and to set: while it works on one the engine asks the
// caller again with the count it last reported, and an answer of 0 stops it there.
TEST_F(FlatInterface, AStopIsHeardInsideALargeChapterWhileItIsReadAndWhileItIsSet) {
  std::string body;
  // The number of paragraphs matters: the checks below need more than 100 calls at count 0, and
  // one stop comes at the 50th of them.
  for (int i = 0; i < 3000; ++i) body += "<p>A paragraph of the one long chapter, number " + std::to_string(i) + ".</p>";
  const std::vector<std::uint8_t> book = test::EpubBuilder().chapter("c1", "c1.xhtml", body).build();
  using Calls = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const auto asks = [](const Calls& calls, std::uint32_t done) {
    return std::count(calls.begin(), calls.end(), std::pair<std::uint32_t, std::uint32_t>{done, 10});
  };

  ASSERT_EQ(prepare(book, "profile=x4", "long.epub"), VESK_ENGINE_DONE) << slot(VESK_ENGINE_SLOT_ERROR);
  Calls counts;
  // Drops a call equal to the one before it, so 0, 0, 0, 1, 1, 4 becomes 0, 1, 4. A count that
  // came back later would still show as an extra entry.
  for (const auto& call : recorder.calls)
    if (counts.empty() || counts.back() != call) counts.push_back(call);
  // The steps after 1 are the ends of three layouts: 1 of 3 is told as 4, 2 of 3 as 7 and 3 of 3
  // as 10.
  EXPECT_EQ(counts, (Calls{{0, 10}, {1, 10}, {4, 10}, {7, 10}, {10, 10}})) << "the counts, each reported once and then asked again";
  EXPECT_GT(asks(recorder.calls, 0), 100) << "asked while the chapter is read, paragraph by paragraph";
  // The layouts' chapter is set on this thread, asked paragraph by paragraph, or by helpers
  // while this one waits, asking meanwhile.
  EXPECT_GE(asks(recorder.calls, 1), 2) << "asked while it is set";

  struct Case {
    const char* name;
    std::uint32_t at;    // the count asked again when the stop comes
    int call;            // at which call of that count
    std::uint32_t next;  // the count the stage in hand would have reported at its end
  };
  // The second case stops at call 2 of count 1 because call 1 is the report itself; the next one
  // is the first asked while the layouts are being set.
  for (const Case& c : {Case{"while it is read", 0, 50, 1}, Case{"while its layouts are set", 1, 2, 4}}) {
    SCOPED_TRACE(c.name);
    struct Stopper {
      Case c;
      int asked = 0;
      Calls calls;
      static std::int32_t callback(void* context, std::uint32_t done, std::uint32_t total) {
        auto* self = static_cast<Stopper*>(context);
        self->calls.emplace_back(done, total);
        // `asked` grows only at the chosen count, and 0 is answered exactly once. Were the engine
        // to ask again after that it would hear 1, and the extra call would show in the checks
        // below.
        return done == self->c.at && ++self->asked == self->c.call ? 0 : 1;
      }
    } stopper{c, 0, {}};
    // Takes the place of the fixture's recorder. `stopper` lives for one round of the loop; the
    // next round or TearDown replaces the pointer before another prepare can use it.
    vesk_engine_set_progress(Stopper::callback, &stopper);
    EXPECT_EQ(prepare(book, "profile=x4", "long.epub"), VESK_ENGINE_CANCELLED);
    expectFailedSlots(R"({"code":"cancelled","message":"cancelled"})");
    EXPECT_EQ(stopper.calls.back(), (std::pair<std::uint32_t, std::uint32_t>{c.at, 10})) << "nothing asked after the stop";
    EXPECT_EQ(asks(stopper.calls, c.at), c.call);
    EXPECT_EQ(asks(stopper.calls, c.next), 0) << "the stage in hand went no further";
  }
}

TEST_F(FlatInterface, InvalidUtf8OptionsTakeEveryDefault) {
  // Were the text read, profile "x9" would be refused before any progress report.
  EXPECT_NE(prepare("profile=x9\n\xff"), VESK_ENGINE_CANCELLED);
  // The status alone can't tell the two outcomes apart, since an options error isn't CANCELLED
  // either; the error slot and the last count can.
  EXPECT_NE(slot(VESK_ENGINE_SLOT_ERROR), R"({"code":"options","message":"unknown profile"})");
  EXPECT_EQ(recorder.calls.back(), (std::pair<std::uint32_t, std::uint32_t>{10, 10}));  // set to the end
  // C3 A9 is a whole character and passes. C3 before a dot lacks its second byte, and ED A0 80
  // decodes to U+D800. Either one discards the whole text for the default, not just the bad bytes.
  EXPECT_EQ(utf8OrDefault("caf\xc3\xa9.epub", "book"), "caf\xc3\xa9.epub");
  EXPECT_EQ(utf8OrDefault("caf\xc3.epub", "book"), "book");
  EXPECT_EQ(utf8OrDefault("\xed\xa0\x80.md", "book"), "book");  // a surrogate
}

TEST_F(FlatInterface, EveryPrepareReplacesAllThreeSlots) {
  EXPECT_EQ(prepare("profile=nope"), VESK_ENGINE_FAILED);
  recorder.answer = 0;
  // Empty options are valid, so this prepare gets as far as the first report and its error must
  // take the place of the options error left by the call above.
  EXPECT_EQ(prepare(""), VESK_ENGINE_CANCELLED);
  expectFailedSlots(R"({"code":"cancelled","message":"cancelled"})");
}

TEST_F(FlatInterface, SlotsBeyondTwoAreEmpty) {
  EXPECT_EQ(prepare("profile=nope"), VESK_ENGINE_FAILED);
  // 3 is the first number past the slots, and 0xFFFFFFFF is what a caller's -1 turns into.
  for (std::uint32_t n : {3u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(vesk_engine_result_len(n), 0u);
    EXPECT_EQ(vesk_engine_result_data(n), nullptr);
  }
}

TEST_F(FlatInterface, CoverWithoutOneLeavesTheSlots) {
  // Leaves a known error in slot 2, so that a cover call that touched the slots would be noticed.
  EXPECT_EQ(prepare("profile=nope"), VESK_ENGINE_FAILED);
  const std::string markdown = "# Title\n";
  // The signature cut short, then a full signature with no archive behind it: neither may be
  // reported as a fault, only as no cover.
  const std::uint8_t shortZip[] = {0x50, 0x4B, 0x03};
  const std::uint8_t emptyZip[] = {0x50, 0x4B, 0x03, 0x04, 0, 0};
  EXPECT_EQ(vesk_engine_cover(bytesOf(markdown), markdown.size()), 1);
  EXPECT_EQ(vesk_engine_cover(shortZip, sizeof shortZip), 1);
  EXPECT_EQ(vesk_engine_cover(emptyZip, sizeof emptyZip), 1);
  EXPECT_EQ(vesk_engine_cover(nullptr, 0), 1);
  expectFailedSlots(R"({"code":"options","message":"unknown profile"})");
}

TEST_F(FlatInterface, ResultsAndProgressBelongToTheirThread) {
  // Fails at the options, before any report, so a call found in the recorder at the end could only
  // have come from the other thread.
  EXPECT_EQ(prepare("profile=nope"), VESK_ENGINE_FAILED);
  std::thread([] {
    // No registration here: the main thread's recorder must not be called.
    EXPECT_NE(prepare("profile=x4"), VESK_ENGINE_CANCELLED);
    EXPECT_GT(vesk_engine_result_len(VESK_ENGINE_SLOT_PACK), 0u);  // this thread's own pack
  }).join();
  // Read after join, so the other thread has finished: its prepare neither called this recorder
  // nor replaced this thread's error.
  EXPECT_TRUE(recorder.calls.empty());
  expectFailedSlots(R"({"code":"options","message":"unknown profile"})");
}

TEST_F(FlatInterface, AnythingThrownInsideBecomesTheInternalError) {
  // Lambdas without captures convert to the C function pointer. The thrown 42 is no
  // std::exception, so only a catch-all handler stops it.
  const vesk_engine_progress_fn throwers[] = {
      [](void*, std::uint32_t, std::uint32_t) -> std::int32_t { throw std::bad_alloc(); },
      [](void*, std::uint32_t, std::uint32_t) -> std::int32_t { throw std::runtime_error("boom"); },
      [](void*, std::uint32_t, std::uint32_t) -> std::int32_t { throw 42; },
  };
  for (const auto thrower : throwers) {
    vesk_engine_set_progress(thrower, nullptr);
    EXPECT_EQ(prepare(""), VESK_ENGINE_FAILED);
    expectFailedSlots(kInternalErrorJson);
    // The line above compares with the engine's own constant; the number 79 also notices a change
    // to the constant's length.
    EXPECT_EQ(vesk_engine_result_len(VESK_ENGINE_SLOT_ERROR), 79u);
  }
}

TEST_F(FlatInterface, LayoutProgressBecomesTenths) {
  const struct {
    // The cases fit 1 + 9 * done / total: 1 of 3 gives 4, 2 of 3 gives 7. A total of 0 counts as
    // 1, so 0 of 0 gives 1 and 1 of 0 gives 10.
    std::uint32_t done, total, reported;
  } cases[] = {{0, 3, 1}, {1, 3, 4}, {2, 3, 7}, {3, 3, 10}, {0, 7, 1}, {7, 7, 10}, {0, 0, 1}, {1, 0, 10}};
  for (const auto& c : cases) {
    recorder.calls.clear();
    EXPECT_TRUE(reportProgress(c.done, c.total));
    EXPECT_EQ(recorder.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{c.reported, 10}}))
        << c.done << " of " << c.total;
  }
  recorder.answer = 0;
  EXPECT_FALSE(reportProgress(1, 3));
  vesk_engine_set_progress(nullptr, nullptr);
  // Without a callback there is nobody to stop the work, so the answer is to go on.
  EXPECT_TRUE(reportProgress(1, 3));
}

TEST(CompileStages, LayoutStopIsCancelAndOtherMessagesAreLayoutFailures) {
  // The text "cancelled" is itself the signal for a stop; other messages are passed on word for
  // word under the code "layout".
  const CompileResult cancelled = layoutFailure("cancelled");
  EXPECT_EQ(cancelled.status, CompileStatus::Cancelled);
  EXPECT_EQ(cancelled.error, R"({"code":"cancelled","message":"cancelled"})");
  const CompileResult nothing = layoutFailure("The book has nothing to set.");
  EXPECT_EQ(nothing.status, CompileStatus::Failed);
  EXPECT_EQ(nothing.error, R"({"code":"layout","message":"The book has nothing to set."})");
}

TEST(CompileStages, TitleAndAuthorsOverridesBringTheirSortKeys) {
  book::ParsedBook read;
  read.title = "Metamorphosis";
  // This key can't be worked out from the title, so finding it unchanged below shows that it was
  // kept and not derived again.
  read.sortTitle = "Metamorphosis (file-as)";
  read.authors = {"F. Kafka"};
  read.sortAuthor = "Kafka, F.";
  book::ParsedBook kept = read;
  applyOverrides(kept, EngineOptions{});
  EXPECT_EQ(kept.sortTitle, "Metamorphosis (file-as)");
  EXPECT_EQ(kept.sortAuthor, "Kafka, F.");

  EngineOptions options;
  options.title = "The Transformation";
  options.authors = std::vector<std::string>{"Franz Kafka", "Willa Muir"};
  applyOverrides(read, options);
  EXPECT_EQ(read.title, "The Transformation");
  // The new keys come from the new values: the leading article moves to the end, and of the two
  // authors only the first gives the sort name.
  EXPECT_EQ(read.sortTitle, "Transformation, The");
  EXPECT_EQ(read.sortAuthor, "Kafka, Franz");
}

// An Adam7 PNG's signature and header alone: enough for the reader to size it and for the
// layout to refuse it as too large to buffer, without writing its millions of pixels.
std::string interlacedPngHeader(std::uint32_t side) {
  // PNG stores its numbers with the highest byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    // The length counts the data alone, while the checksum covers the type and the data.
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
  };
  // After width and height: 8 bits a channel, red, green, blue and alpha, the standard compression
  // and filter methods, and 1 for Adam7.
  const std::string header = be32(side) + be32(side) + std::string{8, 6, 0, 0, 1};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "") + chunk("IEND", "");
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(CompileStages, PicturesLeftOutWhileSettingAddNoRepeatedWarnings) {
  // 4200 * 4200 pixels at four bytes each come to 70,560,000 bytes.
  const std::string picture = interlacedPngHeader(4200);
  const auto book = test::EpubBuilder()
                        .chapter("c1", "c1.xhtml", "<p>Two plates.</p><p><img src=\"a.png\"/></p><p><img src=\"b.png\"/></p>")
                        .file("OEBPS/a.png", picture)
                        .file("OEBPS/b.png", picture)
                        .build();
  const CompileResult result = compile(book, "plates.epub", "profile=x4");
  ASSERT_EQ(result.status, CompileStatus::Done) << result.error;
  // Both pictures have the same size and so give the same sentence, which the report must hold
  // once, not once for each picture.
  EXPECT_EQ(occurrences(result.report, "An image is too large to set (4200 \u00D7 4200): left out."), 1u) << result.report;
}

// The most this process has held resident so far, in bytes.
std::uint64_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this figure in kilobytes; stoull skips the blanks before the number and
    // stops at the unit after it.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(CompileStages, APictureClaimingGigabytesCostsNoMoreThanItsCap) {
  // A PNG of 41 bytes whose text chunk claims 1.7 GB with nothing behind it.
  const auto path = std::filesystem::path(vesk::test::sharedDir()) / "testdata" / "hostile" / "png-itxt-length.png";
  std::ifstream file(path, std::ios::binary);
  if (!file) GTEST_SKIP() << "no hostile picture at " << path;
  const std::string picture{std::istreambuf_iterator<char>(file), {}};
  const auto book = test::EpubBuilder()
                        .chapter("c1", "c1.xhtml", "<p>A plate.</p><p><img src=\"a.png\"/></p>")
                        .file("OEBPS/a.png", picture)
                        .build();
  // In a process of its own, so that nothing earlier has already raised its peak.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program again and runs this test up to the block. The
  // child's exit code carries the verdict: 0 needs a finished book, one picture left out and a
  // peak that grew by less than 64 MB. The figures go to stderr, and the empty pattern accepts
  // whatever is printed.
  EXPECT_EXIT(
      {
        const std::uint64_t before = peakResident();
        const CompileResult result = compile(book, "plate.epub", "profile=x4");
        const std::uint64_t grown = peakResident() - before;
        const bool leftOut = result.report.find("\"leftOut\":1") != std::string::npos;
        std::fprintf(stderr, "status %d, grown %llu MB, %s\n", static_cast<int>(result.status),
                     static_cast<unsigned long long>(grown >> 20), result.report.c_str());
        std::exit(result.status == CompileStatus::Done && leftOut && grown < (64u << 20) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SharedEngine, ExportsTheEightFlatFunctionsOnly) {
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
  // library's names apart from those linked into the test.
  void* library = dlopen(VESK_ENGINE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"vesk_engine_build_id", "vesk_engine_font_set", "vesk_engine_version",
                           "vesk_engine_set_progress", "vesk_engine_compile", "vesk_engine_cover",
                           "vesk_engine_result_len", "vesk_engine_result_data"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  const auto buildIdOf = reinterpret_cast<const char* (*)()>(dlsym(library, "vesk_engine_build_id"));
  ASSERT_NE(buildIdOf, nullptr);
  // Compares the text, and so also shows a library built from other sources than the engine linked
  // into this test.
  EXPECT_STREQ(buildIdOf(), buildId());
  // The C++ engine behind them stays hidden.
  for (const char* name : {"_ZN4vesk6engine13formatVersionEv", "_ZN4vesk6engine7buildIdEv", "_ZN4vesk5crc32ESt4spanIKhLm18446744073709551615EEj"}) {
    // These are mangled names, which change with a function's namespace or parameters. They must
    // be kept in step, because a name that exists nowhere gives null as well.
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

TEST(SharedEngine, LeavesOutADocumentItsHtmlParserAssertsAgainst) {
  void* library = dlopen(VESK_ENGINE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // decltype takes each pointer's type from the header, so the casts follow any change to the
  // declarations.
  const auto compileIn = reinterpret_cast<decltype(&vesk_engine_compile)>(dlsym(library, "vesk_engine_compile"));
  const auto lengthIn = reinterpret_cast<decltype(&vesk_engine_result_len)>(dlsym(library, "vesk_engine_result_len"));
  const auto dataIn = reinterpret_cast<decltype(&vesk_engine_result_data)>(dlsym(library, "vesk_engine_result_data"));
  ASSERT_TRUE(compileIn != nullptr && lengthIn != nullptr && dataIn != nullptr);
  // The first chapter leaves the book something to set, so the prepare can end with status 0
  // although the second one is dropped.
  const auto book = test::EpubBuilder()
                        .chapter("c1", "c1.xhtml", "<h1>One</h1><p>Kept.</p>")
                        .chapter("c2", "c2.xhtml", "<p>Lost.</p><table><svg><title><![CDATA[x]]>'")
                        .build();
  const std::string_view name = "hostile.epub", options = "profile=x4";
  ASSERT_EQ(compileIn(book.data(), book.size(), bytesOf(name), name.size(), bytesOf(options), options.size()),
            VESK_ENGINE_DONE);
  // Copies the report out through the library's functions; slot() would read the engine linked
  // into the test.
  const std::string report(reinterpret_cast<const char*>(dataIn(VESK_ENGINE_SLOT_REPORT)),
                           lengthIn(VESK_ENGINE_SLOT_REPORT));
  EXPECT_NE(report.find("A document of the book is too damaged to read: left out."), std::string::npos) << report;
  dlclose(library);
}

}  // namespace
}  // namespace vesk::engine
