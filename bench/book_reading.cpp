// Reading a book into the book model: the whole of book reading, from bytes to ParsedBook.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/book/read_book.h"

namespace {

// A novel of 60 chapters with dialogue, emphasis and notes: about 1.5 MB of HTML.
std::string novelHtml() {
    std::string html = "<html lang=en><head><title>A Novel</title><meta name=author content='Jane Doe'></head><body>";
    for (int chapter = 1; chapter <= 60; ++chapter) {
        html += "<h1>Chapter " + std::to_string(chapter) + "</h1>";
        for (int paragraph = 0; paragraph < 80; ++paragraph) {
            html += "<p>\"It's a fine day,\" said Mr. Smith -- and she <em>did</em> agree... The 1914--1918 "
                    "years weighed 5 kg, more or less, on every one of them<sup><a href=#n1>1</a></sup>.</p>";
        }
    }
    // The id n1 is what all 4,800 paragraphs link to, so the one note has that many references.
    html += "<aside epub:type=footnote id=n1><p>A note.</p></aside></body></html>";
    return html;
}

// The same 60 chapters of 80 paragraphs in Markdown. The sentence is shorter than the HTML one, so
// compare the two benchmarks by bytes per second rather than by time.
std::string novelMarkdown() {
    std::string md;
    for (int chapter = 1; chapter <= 60; ++chapter) {
        md += "# Chapter " + std::to_string(chapter) + "\n\n";
        for (int paragraph = 0; paragraph < 80; ++paragraph) {
            md += "\"It's a fine day,\" said Mr. Smith -- and she *did* agree... The years weighed 5 kg[^n].\n\n";
        }
    }
    md += "[^n]: A note.\n";
    return md;
}

void read(benchmark::State& state, const std::string& text, const char* name) {
    // A view, not a copy: the text must outlive the loop. A temporary passed by the callers below
    // does, since it lives until the call to read ends.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The result is a temporary destroyed within the iteration, so freeing it is part of the
    // measured time. Besides the bytes, the name is all that tells the reader which format it
    // gets.
    for (auto _ : state) benchmark::DoNotOptimize(vesk::book::readBook(bytes, name));
    // Counts input bytes, which for an EPUB means the compressed file, not the text inside it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadHtmlNovel(benchmark::State& state) { read(state, novelHtml(), "novel.html"); }
void BM_ReadMarkdownNovel(benchmark::State& state) { read(state, novelMarkdown(), "novel.md"); }

void BM_ReadCorpusEpub(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::path(VESK_SHARED_DIR) / "corpus" / "moby-dick.epub";
    std::ifstream in(path, std::ios::binary);
    // The return leaves the timed loop unentered, and the two generated novels are still measured
    // without the corpus.
    if (!in) {
        state.SkipWithError("no corpus");
        return;
    }
    // The whole file is in memory before the loop starts, so disk reads are not timed. The empty
    // braces make the end-of-stream iterator.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    read(state, bytes, "moby-dick.epub");
}

BENCHMARK(BM_ReadHtmlNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMarkdownNovel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCorpusEpub)->Unit(benchmark::kMillisecond);

}  // namespace
