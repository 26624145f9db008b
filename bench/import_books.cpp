// Goal: a thousand small EPUB files dropped at once are all recorded (originals stored, rows
// written, first preparations queued) in under 20 s. The preparations themselves don't run.
#include "vesk/import/epub_folder.h"
#include "vesk/import/import_service.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using namespace vesk;

// Builds a thousand small EPUBs, writes them once to a drop folder and times their import into an
// empty library. smallBook zips each book from strings, which bytes lends to the zip writer as
// views without copying them. Each round makes its own library, database, object store and import
// service while the timer is paused, so the setup isn't counted.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A small but whole EPUB whose text differs from book to book, so each is a new original.
std::vector<std::uint8_t> smallBook(int n) {
  import::EPUBFolder::Writer zip;
  // The EPUB container format wants mimetype as the first entry of the archive, so this call stays
  // ahead of the others.
  zip.add("mimetype", bytes("application/epub+zip"));
  zip.add("META-INF/container.xml",
          bytes("<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"));
  // The name must match the full-path given in container.xml above, as c.xhtml below must match
  // the href in this manifest.
  zip.add("content.opf",
          bytes("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Book " +
                std::to_string(n) +
                "</dc:title></metadata><manifest><item id=\"c\" href=\"c.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine></package>"));
  std::string text = "<html><body>";
  for (int p = 0; p < 20; ++p) text += "<p>Paragraph " + std::to_string(p) + " of book " + std::to_string(n) + ".</p>";
  // The joined string is a temporary that lives until the end of this statement, so the view of it
  // holds for the whole call to add.
  zip.add("c.xhtml", bytes(text + "</body></html>"));
  return zip.finish();
}

void BM_ImportThousandEpubs(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path drop = fs::path(dir.path().toStdString()) / "drop";
  fs::create_directories(drop);
  for (int n = 0; n < 1000; ++n) {
    const auto book = smallBook(n);
    // Binary mode keeps the zip's bytes as they are. The stream is a temporary too, so each file
    // is flushed and closed before the next is begun.
    std::ofstream(drop / ("book-" + std::to_string(n) + ".epub"), std::ios::binary)
        .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new name each round, library-0 and then library-1, so books stored in an earlier round
    // can't be met again as duplicates.
    const fs::path library = fs::path(dir.path().toStdString()) / ("library-" + std::to_string(round++));
    fs::create_directories(library);
    AppDatabase database = AppDatabase::open(QString::fromStdString(library.string()));
    library::ObjectStore objects(library / "objects");
    import::JobRowPreparation jobs(database, Clock::system());
    import::ImportService service(database, objects, jobs, Clock::system());
    state.ResumeTiming();

    // The folder is passed rather than a list of files, so finding the books in it is part of the
    // time measured.
    const auto summary = service.importFiles({drop}, *library::DeviceProfile::profile(QStringLiteral("x4")));
    // A book that is refused or taken for a duplicate leaves the count short, and the run is
    // reported as an error instead of a fast time.
    if (summary.added.size() != 1000) state.SkipWithError("not every book was recorded");
  }
  state.counters["books"] = 1000;
}
BENCHMARK(BM_ImportThousandEpubs)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
