// Seeds for the application's targets: a catalog made by the catalog's own migrations
// (also as a backup's copy), options texts as the library writes them, and everything a
// reader says, recorded from a session with the fake reader.
#include "fuzz/seed_writer.h"

#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_pool.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/prepare_options.h"
#include "vesk/links/descriptor_link.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/wireless_channel.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <utility>

namespace vesk::fuzz {
namespace {

using links::Bytes;
using links::Frame;
using links::FrameDecoder;
using links::ReaderSession;

// Rows that the first schema and every later one accept: two reader rows of one device for
// the migration that merges them, with a position and a flash backup each.
constexpr const char* kRowsOfEverySchema = R"sql(
INSERT INTO library_meta (key, value) VALUES ('replica_id', 'REPLICA');
INSERT INTO original (sha256, size, file_name, format, imported_at)
  VALUES ('1111111111111111111111111111111111111111111111111111111111111111', 10, 'a.epub', 'EPUB', '2025-01-01 10:00:00.000');
INSERT INTO book (id, title, added_at, updated_at, current_source)
  VALUES ('BOOK1', 'First', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000', '1111111111111111111111111111111111111111111111111111111111111111');
INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at)
  VALUES ('1111111111111111111111111111111111111111111111111111111111111111', 'BOOK1', '1111111111111111', '2025-01-01 10:00:00.000');
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen)
  VALUES ('READER_OLD', 'aaaaaaaaaaaaaaaa', 'Kitchen reader', 'x4', '2024-01-01 10:00:00.000', '2024-06-01 10:00:00.000'),
         ('READER_NEW', 'bbbbbbbbbbbbbbbb', 'X4 1A2B', 'x4', '2024-07-01 10:00:00.000', '2025-01-01 10:00:00.000');
INSERT INTO firmware_backup (id, reader_id, chip, mac, flash_size, coverage, sha256, captured_at)
  VALUES ('FW1', 'READER_OLD', 'ESP32-C3', 'AA:BB:CC:DD:EE:01', 16777216, 'full-flash', 'F1', '2024-01-01 10:00:00.000'),
         ('FW2', 'READER_NEW', 'ESP32-C3', 'aabbccddee01', 16777216, 'full-flash', 'F2', '2024-07-01 10:00:00.000');
INSERT INTO reader_position (id, reader_id, device_book_id, source_sha256, anchor, progress, observed_at, is_current)
  VALUES ('POS1', 'READER_OLD', '1111111111111111', NULL, '00000000000000aa', 40, '2024-05-01 10:00:00.000', 1),
         ('POS2', 'READER_NEW', '1111111111111111', NULL, '00000000000000bb', 60, '2024-12-01 10:00:00.000', 1);
)sql";

// A closed catalog's file, as a seed of both catalog targets.
void writeCatalogFile(SeedWriter& seeds, const std::string& name, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no catalog to read back");
  const QByteArray bytes = file.readAll();
  for (const char* target : {"database_catalog", "backup_catalog"}) {
    seeds.write(target, name, std::string_view(bytes.constData(), std::size_t(bytes.size())));
  }
}

void writeCatalogSeeds(SeedWriter& seeds) {
  namespace rows = library::testrows;
  QTemporaryDir dir;
  {
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([](DatabaseConnection& db) {
      const QString sha = rows::sha(QStringLiteral("a1"));
      db.insert(rows::original(sha, QStringLiteral("moby-dick.epub")));
      db.insert(rows::book(QStringLiteral("book-1"), QStringLiteral("Moby-Dick"), sha, rows::at(1)));
      db.insert(rows::source(sha, QStringLiteral("book-1"), rows::at(1)));
      db.insert(rows::reader(QStringLiteral("reader-1"), QStringLiteral("Desk"), QStringLiteral("x4"), rows::at(2)));
    });
  }
  writeCatalogFile(seeds, "catalog", dir.filePath(QString::fromLatin1(AppDatabase::fileName)));

  // A catalog left at every earlier migration, with rows its migrations have to carry on.
  const auto& identifiers = AppDatabase::migrator().identifiers();
  for (std::size_t applied = 1; applied < identifiers.size(); ++applied) {
    QTemporaryDir older;
    const QString path = older.filePath(QString::fromLatin1(AppDatabase::fileName));
    {
      DatabasePool pool(path, AppDatabase::configuration());
      AppDatabase::migrator().migrate(pool, identifiers[applied - 1]);
      pool.write([](DatabaseConnection& db) { db.executeScript(kRowsOfEverySchema); });
    }
    writeCatalogFile(seeds, "catalog-" + identifiers[applied - 1].toStdString(), path);
  }
}

void writeOptionsSeeds(SeedWriter& seeds) {
  library::PrepareOptions plain;
  plain.profile = QStringLiteral("x4");
  library::PrepareOptions full = plain;
  full.profile = QStringLiteral("x4pro");
  full.size = 3;
  full.margins = library::PrepareOptions::Margins::wide;
  full.footer = library::PrepareOptions::Footer::hairline;
  full.dither = library::PrepareOptions::Dither::floydSteinberg;
  full.hyphenate = false;
  full.smallCapsOpening = false;
  full.title = QStringLiteral("Moby-Dick; or, The Whale");
  full.authors = QStringLiteral("Herman Melville\nand another");
  seeds.write("engine_options", "plain", plain.engineText().toStdString());
  seeds.write("engine_options", "full", full.engineText().toStdString());
}

// A descriptor link that keeps every byte the reader sent.
class RecordingLink final : public links::DescriptorLink {
 public:
  using DescriptorLink::DescriptorLink;
  QCoro::Task<Bytes> read(Duration timeout) override {
    Bytes bytes = co_await DescriptorLink::read(timeout);
    heard.insert(heard.end(), bytes.begin(), bytes.end());
    co_return bytes;
  }
  // What arrived since the last call.
  Bytes take() { return std::exchange(heard, {}); }

  Bytes heard;
};

// The reply parsers of the replies target, by the number its first byte picks.
enum Parser : std::uint8_t { hello, features, catalogPage, placeOutcome, boundary, timing, info, networks, pairing };

struct Recorder {
  SeedWriter& seeds;
  RecordingLink& link;

  // Writes what the reader sent for one exchange as a stream of frames, and each reply's
  // payload for the parser `parsers` names in order (the last one for any further replies).
  std::vector<Frame> record(const std::string& name, std::initializer_list<Parser> parsers) {
    const Bytes stream = link.take();
    seeds.write("links_frames", name, stream);
    FrameDecoder decoder;
    std::vector<Frame> frames = decoder.feed(stream);
    std::size_t at = 0;
    for (const Frame& frame : frames) {
      const Parser parser = *(parsers.begin() + std::min(at, parsers.size() - 1));
      seeds.writeTagged("links_replies", name + "-" + std::to_string(at), parser, frame.payload);
      ++at;
    }
    return frames;
  }
};

void writeReaderSeeds(SeedWriter& seeds) {
  testing::ensureCoreApplication();
  testing::FakeReader reader;
  reader.books = {DeviceBook{QStringLiteral("1111111111111111"), 10, QString(64, u'c'), true, true, false, false},
                  DeviceBook{QStringLiteral("2222222222222222"), 20, QString(64, u'd'), false, true, true, false},
                  DeviceBook{QStringLiteral("3333333333333333"), 30, QString(64, u'e'), true, false, false, false}};
  const std::string book = "0123456789abcdef";
  const std::string source = book + std::string(48, 'e');
  reader.positionLines = {R"({"book":")" + book +
                          R"(","type":"position","anchor":"00000000000000aa","generation":3,)"
                          R"("family":0,"size":1,"progress":42,"bookmarks":["00000000000000ab"],"source":")" +
                          source + R"(","fingerprint":77,"exists":true,"interaction":5})"};
  reader.eventLog = R"({"book":")" + book +
                    R"(","type":"bookmark","seq":1,"anchor":"00000000000000bb","epoch":"0102030405060708"})"
                    "\n";
  reader.networks = {{"Home", -40, 3}, {"Caf\xC3\xA9", -71, 0}};
  reader.connectedNetwork = "Home";
  reader.scanPolls = 0;
  reader.readerPublic.fill(0x42);

  const int fd = reader.startSocketPair();
  RecordingLink link(fd, fd, "vesk.link.seeds");
  ReaderSession session(link, Clock::system());
  Recorder recorder{seeds, link};

  testing::runTask(session.hello());
  recorder.record("hello", {hello, features});
  testing::runTask(session.catalog());
  recorder.record("catalog", {catalogPage});
  (void)testing::runTask(session.stateSnapshot(std::nullopt));
  // The pages after the boundary carry the log itself, after a 16-byte header.
  Bytes log;
  const std::vector<Frame> state = recorder.record("state", {boundary, boundary});
  for (std::size_t i = 1; i < state.size(); ++i) {
    const Bytes& page = state[i].payload;
    if (page.size() > 16) log.insert(log.end(), page.begin() + 16, page.end());
  }
  seeds.write("links_state_log", "snapshot", log);

  links::StateApplication change;
  change.operation = std::string(32, '9');
  change.deviceID = "a0b1c2d3e4f50617";
  change.epoch = "0102030405060708";
  change.catalog = 1;
  change.book = book;
  change.source = source;
  change.generation = 3;
  change.fingerprint = 77;
  change.interaction = 5;
  change.anchor = "00000000000000cc";
  change.size = 1;
  change.readAt = 1'700'000'000;
  (void)testing::runTask(session.apply(change));
  recorder.record("place", {placeOutcome});

  const links::Key32 key{};
  (void)testing::runTask(links::WirelessChannel::info(session, key));
  recorder.record("wifi-info", {info});
  (void)testing::runTask(links::WirelessChannel::scan(session));
  recorder.record("wifi-scan", {networks});
  (void)testing::runTask(links::WirelessChannel::pair(session, key, "Desk computer"));
  recorder.record("pair", {pairing});
  (void)testing::runTask(session.finish());
  recorder.record("finish", {timing});

  link.close();
  reader.stop();

  // A reader's TXT record as its advertisement carries it: NUL-separated strings.
  seeds.write("links_txt", "reader", std::string_view("id=a0b1c2d3e4f50617\0v=1\0model=x4", 32));
}

}  // namespace

void writeAppSeeds(SeedWriter& seeds) {
  writeCatalogSeeds(seeds);
  writeOptionsSeeds(seeds);
  writeReaderSeeds(seeds);
}

}  // namespace vesk::fuzz
