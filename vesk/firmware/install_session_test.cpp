/*
 * Drives InstallSession through search, identification, backup, check, write and first start
 * against a fake unit behind a pty, and checks what ends up in the session's properties, the fake
 * flash, the library and the Downloads folder. The fixture builds the library, hub and model
 * first, and makeSession then hands them to a new session. The operations start work that only
 * moves on while the event loop runs, so a test starts one, spins the loop until no task is left,
 * and then reads the results. Time comes from a manual clock, so waits of minutes pass without
 * real delay.
 */
#include "vesk/firmware/install_session.h"

#include "base/sha256.h"
#include "tests/support/esp_rom/fake_esp_rom.h"
#include "tests/support/esp_rom/lent_ports.h"
#include "tests/support/esp_rom/signed_bundle.h"
#include "tests/support/esp_rom/waiting_link.h"
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/test_printing.h"
#include "vesk/firmware/data_folder.h"
#include "vesk/library/library_test_rows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <map>

namespace vesk::firmware {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using library::ObjectStore;
using links::ReaderPort;
using testing::EspFault;
using testing::FakeEspRom;
using Step = InstallSession::Step;
using Op = EspLoader::Op;

// The one "now" of the whole test, handed to the session through the model's environment. It comes
// back as the backup's capture time and, as 2026-03-01 14.05.09, in the name of the saved copy.
const QDateTime today = QDateTime::fromString("2026-03-01T14:05:09Z", Qt::ISODate);

// Counts the session's pauses and resumes, so a test can prove that the hub was left alone as well
// as that it got its ports back. What the hub "sees" is set by the tests through plain fields; a
// test that wants a reader to turn up only after the restart adds it in onResume.
class FakeHub final : public InstallHub, public testing::LentPorts {
 public:
  void pause() override {
    paused = true;
    ++pauses;
  }
  void resume() override {
    paused = false;
    ++resumes;
    // Runs last, when the flag and the count already show the resumed state, so the hook can play
    // the reader that reconnects once the hub has its ports again.
    if (onResume) onResume();
  }
  std::vector<ReaderPort> serialPorts() const override { return ports; }
  std::optional<QString> connectedReader(const QString& serial) const override { return readerOn(serial); }
  QSet<QString> connectionIds() const override { return connections; }
  QSet<QString> cardIds() const override { return cards; }

  QSet<QString> connections, cards;
  std::function<void()> onResume;
  bool paused = false;
  int pauses = 0, resumes = 0;
};

// Answers from plain fields and records what the session asks for: renames as a list in call
// order, so an unwanted second one would show, and the selection as the last id given.
class FakeModel final : public InstallModel {
 public:
  std::optional<Environment> environment() const override { return env; }
  InstallHub* hub() const override { return hubPointer; }
  // An unknown id gives no name rather than an empty one. SetUp names R1 alone, so R2 exists in
  // the database but has no name here.
  std::optional<QString> readerName(const QString& id) const override {
    const auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
  void renameReader(const QString& id, const QString& name) override { renamed.emplace_back(id, name); }
  void selectReader(const QString& id) override { selected = id; }

  std::optional<Environment> env;
  InstallHub* hubPointer = nullptr;
  std::map<QString, QString> names;
  std::vector<std::pair<QString, QString>> renamed;
  std::optional<QString> selected;
};

// Runs the event loop until `done` holds; a generous cap only guards against a hang. A whole
// 16 MiB flash read back over a pty takes minutes under the sanitizers on a busy machine.
bool waitUntil(const std::function<bool()>& done) {
  // A wall-clock limit, separate from the manual clock the session runs on, so a test that never
  // advances its clock still ends.
  QDeadlineTimer cap(5min);
  while (!done() && !cap.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more after the loop, so a condition that came true in the last pass counts even if
  // the cap ran out meanwhile.
  return done();
}

// A session on a fake unit over a pty, with a library, a hub and a model that are fakes
// where the session only calls them.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::testing::ensureCoreApplication();
    // Sleeps on this clock return at once and move its time forward, which lets the two-minute
    // search finish quickly. A test that needs a task parked inside a sleep turns this off.
    clock.setSleepsPassAtOnce(true);
    const std::filesystem::path base = root.path().toStdString();
    std::filesystem::create_directories(base / "data");
    std::filesystem::create_directories(base / "Downloads");
    std::filesystem::create_directories(base / "library");
    // The same stub text goes under both chip names, in the folder that makeLoader gives to the
    // loader.
    for (const char* name : {"stub-esp32s3.json", "stub-esp32c3.json"}) std::ofstream(base / "data" / name) << rom.stubJSON();
    database = AppDatabase::open(QString::fromStdString((base / "library").string()));
    // Both readers exist before any session and start without a MAC, so a MAC found on a row later
    // was bound by a first start.
    database.writer->write([](DatabaseConnection& c) {
      c.insert(library::testrows::reader("R1", "Reader One", "x4pro", today.addDays(-10)));
      c.insert(library::testrows::reader("R2", "Reader Two", "x4pro", today.addDays(-10)));
    });
    objects.emplace(base / "library" / "objects");
    // The first value is the prototype flag. The object store has to be emplaced before this line,
    // as it is dereferenced here.
    model.env = InstallModel::Environment{false, database, *objects, [] { return today; }};
    model.hubPointer = &hub;
    model.names = {{"R1", "Reader One"}};
    // The unit's NVS names its model; the unit runs its firmware until restarted.
    std::fill(rom.flash.begin() + 0x9000, rom.flash.begin() + 0xE000, 0xFF);  // erased NVS pages
    // The s suffix makes a string of all 11 bytes. Built from a plain literal, it would end at the
    // zero byte after "hw" and the model name would be lost.
    const std::string text = "\x01hw\x00X4 Pro\x00"s;
    std::copy(text.begin(), text.end(), rom.flash.begin() + 0x9000 + 64);
    // The unit starts out running its firmware, so the search has to restart it into the
    // bootloader itself.
    rom.inBootloader = false;
    // The port reports its serial in capitals, while the identity read from the chip is expected
    // in lower case.
    hub.ports = {ReaderPort{rom.startPty(), "C0:DB:12:34:56:78", 7, ReaderPort::product}};
    bundleFolder = base / "data" / "Firmware";
    std::filesystem::create_directories(bundleFolder);
    // Only the manifest is copied, without image files beside it. Tests that need firmware to
    // write put a signed bundle into this same folder.
    std::filesystem::copy_file(dataFolder() / "Firmware" / "manifest.json", bundleFolder / "manifest.json");
  }
  // Closing cancels the running task, but the coroutine still needs the event loop to reach its
  // end, so the loop is spun before anything it may use is destroyed.
  void TearDown() override {
    if (session) {
      session->close();
      waitUntil([&] { return !session->hasTask(); });
    }
    // The order matters: the session owns the loaders, the loaders work on the waiting links, and
    // those lean on the fake unit, so each goes before what it uses.
    session.reset();
    waiting.clear();
    rom.stop();
  }

  // Builds a session on the fixture's fakes and replaces the one before, so a reference from an
  // earlier call is dead afterwards. The loop tests call it once per case.
  InstallSession& makeSession() {
    InstallSession::Options options;
    options.clock = &clock;
    options.openPort = [this](const std::string& path) {
      // Counted before the open is tried, so a failed attempt counts too and zero means no port
      // was touched.
      ++opened;
      return links::SerialLink::open(path, false, rom.lines());
    };
    options.makeLoader = [this](links::SerialLink& link) {
      // The loader is built on this wrapper and not on the bare link. Holding the wrappers by
      // pointer keeps their addresses fixed while the vector grows with further sessions.
      waiting.push_back(std::make_unique<testing::WaitingLink>(link, clock, &rom));
      return std::make_unique<EspLoader>(*waiting.back(), root.filePath("data").toStdString(), clock);
    };
    options.firmwareFolder = bundleFolder;
    // Copied now, so a test has to set publicKey before it calls makeSession; a later change
    // doesn't reach the session.
    options.publicKey = publicKey;
    options.downloads = [this] { return std::filesystem::path(root.filePath("Downloads").toStdString()); };
    session = std::make_unique<InstallSession>(options);
    session->setModel(modelRef);
    return *session;
  }

  // Brings a session to the identify step. A failed ASSERT leaves only this helper, not the test
  // that called it, so the session's problem is printed here, where the cause is still known.
  void identified(InstallSession& s) {
    s.lookForReader();
    ASSERT_TRUE(waitUntil([&] { return !s.waiting() && !s.hasTask(); }));
    ASSERT_EQ(s.step(), Step::identify) << s.problem().value_or("").toStdString();
  }
  void runToEnd(InstallSession& s) { ASSERT_TRUE(waitUntil([&] { return !s.hasTask(); })); }

  std::vector<FirmwareBackupRecord> backupRows() {
    return database.writer->read([](DatabaseConnection& c) { return c.fetchAll<FirmwareBackupRecord>(); });
  }
  // Works for ids that SetUp has inserted, as the fetched row is dereferenced directly.
  std::optional<QString> readerMAC(const QString& id) {
    return database.writer->read([&](DatabaseConnection& c) { return c.fetchByKey<ReaderRecord>(id)->mac; });
  }
  // Looks for the command that opens a compressed flash write in the unit's log, so a write that
  // began and then broke off counts as well. The lock is held for the whole count.
  bool wrote() {
    auto held = rom.lock();
    return std::count(rom.commands.begin(), rom.commands.end(), Op::flashDeflBegin) > 0;
  }

  // Declared first and so destroyed last, after the database and the object store that keep their
  // files in it.
  QTemporaryDir root;
  FakeEspRom rom;
  ManualClock clock;
  AppDatabase database;
  std::optional<ObjectStore> objects;
  FakeHub hub;
  FakeModel model;
  // The deleter does nothing because the model is a plain member. Resetting this pointer still
  // expires the session's weak one, which is how a test lets the model go away.
  std::shared_ptr<InstallModel> modelRef{&model, [](InstallModel*) {}};  // the application model's own
  std::filesystem::path bundleFolder;
  Bytes publicKey;
  int opened = 0;
  std::vector<std::unique_ptr<testing::WaitingLink>> waiting;
  std::unique_ptr<InstallSession> session;
};

// The first case shows the rule: the inner text loses its own "Nothing was written." because the
// ending brings one. The third does the same although the ending goes on with "to the reader". In
// the fourth the ending is a bare full stop, so the inner sentence stays, and in the fifth there
// is no full stop to drop.
TEST(InstallSessionTexts, JoinedMessages) {
  struct Case {
    QString prefix, inner, ending, joined;
  } cases[] = {
      {"The reader couldn’t be identified: ", "The flash read failed its check. Nothing was written.", ". Nothing was written.",
       "The reader couldn’t be identified: The flash read failed its check. Nothing was written."},
      {"The backup didn’t finish: ", "The flash read was cut short.", ". Nothing was written to the reader.",
       "The backup didn’t finish: The flash read was cut short. Nothing was written to the reader."},
      {"The backup didn’t finish: ", "The flash read failed its check. Nothing was written.", ". Nothing was written to the reader.",
       "The backup didn’t finish: The flash read failed its check. Nothing was written to the reader."},
      {"The saved file couldn’t be checked: ", "This backup is from another reader (ESP32-C3, 5e:1f:09:a4:1c:7e). Nothing was written.", ".",
       "The saved file couldn’t be checked: This backup is from another reader (ESP32-C3, 5e:1f:09:a4:1c:7e). Nothing was written."},
      {"Writing stopped: ", "the reader went away", ". If the reader doesn’t start, start it in setup mode again and write vesk once more.",
       "Writing stopped: the reader went away. If the reader doesn’t start, start it in setup mode again and write vesk once more."},
  };
  for (const Case& c : cases) EXPECT_EQ(InstallSession::joined(c.prefix, c.inner, c.ending), c.joined);
}

TEST(InstallSessionModels, TargetOfARestoreComesFromItsBackup) {
  vesk::testing::ensureCoreApplication();
  struct Case {
    QString guess, chip;
    QString target;
  } cases[] = {
      {"X4 Pro", "ESP32-S3", "x4pro"},  // a model hint of the table
      {"x4c", "ESP32-S3", "x4c"},       // a profile id
      {"", "ESP32-C3", "x3"},           // the first model with the chip
      {"", "ESP32", ""},
  };
  for (const Case& c : cases) {
    InstallSession s;
    // A model that none of the cases expects as target, so a target taken from the choice instead
    // of the backup would fail.
    s.setChosenModel("x4");
    s.setMode(InstallSession::Mode::restore);
    FirmwareBackupRecord record;
    record.modelGuess = c.guess;
    record.chip = c.chip;
    s.setRestoreFrom(record);
    const auto target = s.targetProfile();
    EXPECT_EQ(target ? target->id : QString(), c.target) << c.guess.toStdString();
    EXPECT_EQ(s.profile()->id, "x4");  // the chosen model until a verdict says otherwise
  }
}

TEST_F(SessionTest, InstallBackUpCheckWriteAndFirstStart) {
  const auto signedBundle = testing::SignedBundle::write(bundleFolder);
  publicKey = signedBundle.publicKey;
  InstallSession& s = makeSession();
  s.setChosenModel("x4pro");

  // The search restarts the one candidate into its bootloader once and identifies it.
  identified(s);
  EXPECT_TRUE(hub.paused);
  // The comma expression takes the lock and then yields the counter. The temporary lock lives
  // until the comparison is over.
  EXPECT_EQ((rom.lock(), rom.bootloaderEntries), 1);
  ASSERT_TRUE(s.identity());
  EXPECT_EQ(s.identity()->chip, "ESP32-S3");
  EXPECT_EQ(s.identity()->flashMB, 16);
  EXPECT_EQ(s.identity()->mac, "c0:db:12:34:56:78");
  EXPECT_EQ(s.identity()->hints, (std::vector<QString>{"X4", "X4 Pro"}));
  EXPECT_EQ(s.identity()->chosenProfile, "x4pro");
  ASSERT_TRUE(s.verdict());
  ASSERT_TRUE(std::holds_alternative<Allowlist::Ok>(*s.verdict()));
  EXPECT_EQ(std::get<Allowlist::Ok>(*s.verdict()).profile.id, "x4pro");

  // The backup reads the whole flash and keeps it in the library and in Downloads.
  s.setBackUpFirst(true);
  s.backUp();
  runToEnd(s);
  ASSERT_TRUE(s.backup()) << s.problem().value_or("").toStdString();
  // 16 MB as bytes: 16 × 1024 × 1024.
  EXPECT_EQ(s.backup()->flash.size(), 16'777'216u);
  EXPECT_EQ(s.backup()->flash, rom.flash);
  const auto rows = backupRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mac, "c0:db:12:34:56:78");
  // The first of the two hints, although the verdict is for x4pro.
  EXPECT_EQ(rows[0].modelGuess, "X4");
  EXPECT_EQ(rows[0].flashSize, 16'777'216);
  EXPECT_EQ(rows[0].provenance, "Before vesk was installed");
  EXPECT_EQ(rows[0].capturedAt, today);
  // No reader is known yet at backup time; the first start fills this in, as checked further down.
  EXPECT_FALSE(rows[0].readerId);
  const Bytes zip = s.backup()->zipData();
  // The hash covers the whole zip and is also its key in the object store, so the row alone is
  // enough to find the file.
  EXPECT_EQ(rows[0].sha256.toStdString(), sha256Hex(zip));
  EXPECT_TRUE(objects->contains(ObjectStore::Kind::firmware, sha256Hex(zip)));
  ASSERT_TRUE(s.savedCopy());
  // The name drops the hyphen and capitals of ESP32-S3 and the colons of the MAC, and writes the
  // time 14:05:09 with full stops.
  EXPECT_EQ(*s.savedCopy(), root.filePath("Downloads/vesk-firmware-backup-esp32s3-c0db12345678 2026-03-01 14.05.09.zip"));
  // A second opinion on the archive from a tool that shares no code with the session; skipped
  // where unzip isn't installed.
  if (const QString unzip = QStandardPaths::findExecutable("unzip"); !unzip.isEmpty()) {
    QProcess test;
    test.start(unzip, {"-t", *s.savedCopy()});
    ASSERT_TRUE(test.waitForFinished(60000));
    EXPECT_EQ(test.exitCode(), 0);
  }

  // The gate wants the saved file checked first.
  s.write();
  // Read straight after the call without running the event loop, so this refusal has to come from
  // write() itself and not from a task.
  EXPECT_EQ(s.problem(), "The backup isn’t checked yet. Check the saved file before writing, or go back and write "
                         "without a backup. Nothing was written.");
  // A saved file moved away before its check is said to be missing, not foreign.
  const QString moved = *s.savedCopy() + ".moved";
  ASSERT_TRUE(QFile::rename(*s.savedCopy(), moved));
  s.checkSavedFile();
  runToEnd(s);
  EXPECT_EQ(s.problem(), "The saved file couldn’t be checked: The file can’t be found or read.");
  EXPECT_FALSE(s.verified());
  // With the file back at its old path the same check passes, so a failed check must not block
  // another try.
  ASSERT_TRUE(QFile::rename(moved, *s.savedCopy()));
  s.checkSavedFile();
  runToEnd(s);
  EXPECT_TRUE(s.verified()) << s.problem().value_or("").toStdString();

  // The write; the reader comes back with its MAC once the hub has its ports again.
  hub.onResume = [&] {
    hub.connections.insert("R1");
    hub.byMAC["c0:db:12:34:56:78"] = "R1";
  };
  std::vector<double> progress;
  // Connected only now, so the list holds the progress of the write and not that of the backup.
  QObject::connect(&s, &InstallSession::progressChanged, [&] { progress.push_back(s.progress()); });
  s.write();
  // One wait covers the write and the first start, since the write goes on into it by itself. That
  // is why the hook had to be set before.
  runToEnd(s);
  // The message is evaluated only when the check fails, that is when there is a problem to
  // dereference.
  EXPECT_FALSE(s.problem()) << s.problem()->toStdString();
  EXPECT_TRUE(s.written());
  EXPECT_EQ(s.firmwareVersion(), "1.2.0");
  EXPECT_TRUE(std::equal(signedBundle.bootloader.begin(), signedBundle.bootloader.end(), rom.flash.begin()));
  EXPECT_TRUE(std::equal(signedBundle.app.begin(), signedBundle.app.end(), rom.flash.begin() + 0x10000));
  // The 8 KB right below the app must read as erased after the install.
  EXPECT_TRUE(std::all_of(rom.flash.begin() + 0xE000, rom.flash.begin() + 0x10000, [](auto b) { return b == 0xFF; }));
  ASSERT_FALSE(progress.empty());
  // Progress may not step back between regions, and it has to end at exactly 1.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);

  // First start: restarted into its firmware, the hub resumed, backups and MAC bound.
  EXPECT_EQ(s.step(), Step::firstStart);
  EXPECT_EQ((rom.lock(), rom.hardResets), 1);
  EXPECT_FALSE(hub.paused);
  EXPECT_EQ(s.readerID(), "R1");
  EXPECT_TRUE(s.healthy());
  EXPECT_EQ(s.name(), "Reader One");
  EXPECT_EQ(backupRows()[0].readerId, "R1");
  EXPECT_EQ(readerMAC("R1"), "c0:db:12:34:56:78");

  s.setName("Kitchen");
  s.finish();
  // The rename reaches the model because the name was edited from "Reader One" to "Kitchen", and
  // it must be asked for just once.
  EXPECT_EQ(model.renamed, (std::vector<std::pair<QString, QString>>{{"R1", "Kitchen"}}));
  EXPECT_EQ(model.selected, "R1");
  EXPECT_EQ(s.step(), Step::model);
}

TEST_F(SessionTest, RestorePutsTheBackupBackOnlyOnItsOwnReader) {
  InstallSession& s = makeSession();
  identified(s);
  s.backUp();
  runToEnd(s);
  ASSERT_TRUE(s.backup());
  const Bytes original = rom.flash;
  const FirmwareBackupRecord row = backupRows().front();
  s.close();
  // Changes 64 KB of the flash after the backup, so the comparison with the original at the end
  // can only hold if the restore really wrote.
  std::fill(rom.flash.begin() + 0x20000, rom.flash.begin() + 0x30000, 0x00);
  rom.powerCycle(true);  // the person starts it in setup mode again

  // Another unit's backup is refused at identification and at the gate.
  const FlashBackup other = FlashBackup::make("ESP32-S3", "11:22:33:44:55:66", {}, Bytes(16u << 20, 0x5A), today);
  FirmwareBackupRecord foreign = row;
  foreign.mac = "11:22:33:44:55:66";
  // The foreign backup is really in the store under its own hash, so the refusal comes from its
  // MAC and not from a file that can't be found.
  foreign.sha256 = QString::fromStdString(objects->put(other.zipData(), ObjectStore::Kind::firmware));
  s.setMode(InstallSession::Mode::restore);
  s.setRestoreFrom(foreign);
  hub.ports[0].serial = "C0:DB:12:34:56:78";
  s.lookForReader();
  runToEnd(s);
  EXPECT_EQ(s.step(), Step::identify);
  EXPECT_EQ(s.problem(), "This backup is from another reader (ESP32-S3, 11:22:33:44:55:66); this one is "
                         "c0:db:12:34:56:78. Nothing was written.");
  EXPECT_FALSE(s.verdict());
  s.write();
  EXPECT_EQ(s.problem(), "This backup isn’t from the reader that is connected, or it is damaged. Nothing was written.");
  EXPECT_FALSE(wrote());

  // Its own backup, with the MAC in capitals, goes back whole.
  FirmwareBackupRecord own = row;
  // MACs have to be compared without regard to case, or a reader's own backup would be refused.
  own.mac = own.mac.toUpper();
  s.setRestoreFrom(own);
  s.lookForReader();
  runToEnd(s);
  ASSERT_TRUE(s.verdict());
  s.write();
  runToEnd(s);
  EXPECT_FALSE(s.problem()) << s.problem()->toStdString();
  EXPECT_TRUE(rom.flash == original);
  EXPECT_TRUE(s.healthy());
  // No reader shows up on the hub here, and the restore still counts as healthy. An install in the
  // same position doesn't, as the test of the ninety seconds shows.
  EXPECT_FALSE(s.readerID());
}

TEST_F(SessionTest, ShippedBundleStopsAtTheWrite) {
  InstallSession& s = makeSession();
  s.setChosenModel("x4pro");
  identified(s);
  s.write();
  runToEnd(s);
  EXPECT_EQ(s.problem(), "Writing stopped: This copy of vesk carries no firmware for this reader. Nothing was written.");
  EXPECT_FALSE(s.written());
  // The refusal comes from the write's task, after the step has moved on, unlike the gate's
  // refusals.
  EXPECT_EQ(s.step(), Step::write);
  EXPECT_FALSE(wrote());
}

TEST_F(SessionTest, WriteRefusals) {
  struct Case {
    const char* name;
    std::function<void(testing::SignedBundle&)> arrange;
    QString problem;
  } cases[] = {
      {"bootloader for 8 MB", [](auto& b) { b.bootloader[3] = 0x3F; b.rewriteManifest(); },
       "Writing stopped: vesk’s bootloader is for another flash size. Nothing was written."},
      {"tampered partition table",
       [](auto& b) {
         // The manifest is made first and the file changed after it, so the two no longer agree.
         b.rewriteManifest();
         std::ofstream(b.folder / "partition-table.bin", std::ios::app) << "x";
       },
       "Writing stopped: The carried firmware file partition-table.bin is damaged. Nothing was written."},
      {"a region past the end of the flash",
       [](auto& b) {
         // Starts 4096 bytes before the end of the 16 MB flash and is 8192 bytes long, so it runs
         // 4096 bytes past the end.
         b.extra = {{(16u << 20) - 4096, Bytes(8192, 0x11)}};
         b.rewriteManifest();
       },
       "Writing stopped: The firmware doesn’t fit this reader’s flash. Nothing was written."},
      {"another key", [](auto& b) { b.secretKey = testing::SignedBundle::write(b.folder / "other").secretKey; b.rewriteManifest(); },
       "Writing stopped: The carried firmware file bootloader.bin isn’t signed for this copy of vesk. Nothing was "
       "written."},
  };
  for (const Case& c : cases) {
    rom.powerCycle(false);
    // A fresh bundle for each case, so the damage done by one doesn't carry over into the next.
    auto signedBundle = testing::SignedBundle::write(bundleFolder);
    c.arrange(signedBundle);
    // Always the key the bundle was first signed with. The last case signs again with another
    // secret key, and the two then don't match.
    publicKey = signedBundle.publicKey;
    InstallSession& s = makeSession();
    identified(s);
    s.write();
    runToEnd(s);
    EXPECT_EQ(s.problem(), c.problem) << c.name;
    // All the checks have to come before the first write command. The reader would otherwise be
    // left with half a firmware.
    EXPECT_FALSE(wrote()) << c.name;
    s.close();
  }
}

TEST_F(SessionTest, FaultsEndInTheirSentences) {
  struct Case {
    EspFault fault;
    bool atWrite;
    QString problem;
  } cases[] = {
      {EspFault(Op::readFlash, EspFault::Action::wrongMD5), false,
       "The reader couldn’t be identified: The flash read failed its check. Nothing was written."},
      {EspFault(Op::memEnd, EspFault::Action::noGreeting), false,
       "The reader couldn’t be identified: The reader’s bootloader stopped answering. Nothing was written."},
      {EspFault::hangUpAfter(Op::flashDeflData, 1), true,
       "Writing stopped: the reader went away. If the reader doesn’t start, start it in setup mode again and write vesk "
       "once more."},
  };
  const auto signedBundle = testing::SignedBundle::write(bundleFolder);
  publicKey = signedBundle.publicKey;
  for (const Case& c : cases) {
    rom.powerCycle(false);
    InstallSession& s = makeSession();
    // A fault for identification has to be in place before the search, and one for the write only
    // after it, so that each strikes in the phase its sentence speaks of. Once data has been sent,
    // the sentence no longer says that nothing was written.
    if (!c.atWrite) rom.addFault(c.fault);
    s.lookForReader();
    runToEnd(s);
    if (c.atWrite) {
      rom.addFault(c.fault);
      s.write();
      runToEnd(s);
    }
    EXPECT_EQ(s.problem(), c.problem);
    s.close();
  }
}

TEST_F(SessionTest, SearchWithoutAReaderEndsAfterTwoMinutes) {
  hub.ports.clear();
  // The hint about the left side key depends on the chosen model: x4pro gets it, x3 doesn't.
  for (const auto& [profileId, ending] : {std::pair<QString, QString>{"x4pro", " Or unplug it, hold the left side key, and plug it in again while holding it."},
                                          {"x3", ""}}) {
    InstallSession& s = makeSession();
    s.setChosenModel(profileId);
    const auto started = clock.monotonic();
    s.lookForReader();
    runToEnd(s);
    EXPECT_EQ(s.problem(), "No reader in setup mode yet. Wake it with Power, and plug in only this reader." + ending);
    EXPECT_EQ(s.step(), Step::setupMode);
    EXPECT_FALSE(s.waiting());
    // Measured on the manual clock, so it proves how long the session meant to wait and not how
    // long the test took.
    EXPECT_GE(clock.monotonic() - started, std::chrono::duration_cast<Clock::Duration>(120s));
  }
}

TEST_F(SessionTest, OnlyReaderPortsAreOpened) {
  // Path and serial stay those of the reader; the product number alone must keep the port from
  // being opened.
  hub.ports[0].productID = 0x1002;
  InstallSession& s = makeSession();
  s.lookForReader();
  runToEnd(s);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(s.step(), Step::setupMode);
  EXPECT_TRUE(s.problem());
}

TEST_F(SessionTest, AModelThatHasGoneIsAskedNothing) {
  InstallSession& s = makeSession();
  // The hub itself is still alive, but the session reaches it only through the model, so neither
  // the search nor close() may pause or resume it.
  modelRef.reset();
  s.lookForReader();
  runToEnd(s);
  EXPECT_EQ(hub.pauses, 0) << "no hub is reached through a model that has gone";
  s.close();
  EXPECT_EQ(hub.resumes, 0);
}

TEST_F(SessionTest, PrototypeOpensNoPort) {
  // Set before the session asks for its environment. In this mode the steps are simulated: the
  // search and the check finish within the call, and port, hub and database stay untouched.
  model.env->prototype = true;
  InstallSession& s = makeSession();
  s.lookForReader();
  EXPECT_EQ(s.step(), Step::identify);
  ASSERT_TRUE(s.verdict());
  EXPECT_EQ(std::get<Allowlist::Ok>(*s.verdict()).profile.id, "x3");
  EXPECT_FALSE(s.identity());
  s.backUp();
  runToEnd(s);
  ASSERT_TRUE(s.backup());
  EXPECT_EQ(s.backup()->manifest.mac, "5e:1f:09:a4:1c:7e");
  s.checkSavedFile();
  EXPECT_TRUE(s.verified());
  s.write();
  runToEnd(s);
  EXPECT_TRUE(s.written());
  EXPECT_EQ(s.step(), Step::firstStart);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(hub.pauses, 0);
  EXPECT_TRUE(backupRows().empty());
}

TEST_F(SessionTest, CloseReturnsEverythingToItsStart) {
  InstallSession& s = makeSession();
  // This and the next line choose values other than the defaults, so the checks below can tell a
  // reset from a value that never changed.
  s.setChosenModel("x4");
  s.setBackUpFirst(true);
  identified(s);
  s.close();
  EXPECT_FALSE(hub.paused);
  EXPECT_EQ(s.step(), Step::model);
  EXPECT_EQ(s.chosenModel(), "x3");
  EXPECT_FALSE(s.backUpFirst());
  EXPECT_FALSE(s.identity());
  EXPECT_FALSE(s.verdict());
  // The port is free again.
  auto again = links::SerialLink::open(hub.ports[0].path, false, rom.lines());
  EXPECT_TRUE(again);
  again->close();
}

TEST_F(SessionTest, ClosedMidBackupLeavesTheFreshSessionAlone) {
  InstallSession& s = makeSession();
  identified(s);
  s.backUp();
  // Closed before the event loop has turned, so the cancelled backup ends only afterwards, in a
  // session that is already back at its start. It must leave neither a backup nor a problem there.
  s.close();
  runToEnd(s);
  EXPECT_EQ(s.step(), Step::model);
  EXPECT_FALSE(s.problem());
  EXPECT_FALSE(s.backup());
}

TEST_F(SessionTest, FirstStartBindsBackupsOnlyToTheReaderOfThatMAC) {
  InstallSession& s = makeSession();
  identified(s);
  s.backUp();
  runToEnd(s);
  ASSERT_EQ(backupRows().size(), 1u);
  // Only a card of another reader turns up: after 8 s it is taken as the reader, but
  // nothing of the unit is tied to it.
  hub.onResume = [&] { hub.cards.insert("R2"); };
  // Called directly rather than through write(), so the first start is tried without any flash
  // being written.
  auto starting = s.firstStart();
  vesk::testing::runTask(std::move(starting));
  EXPECT_EQ(s.readerID(), "R2");
  EXPECT_TRUE(s.healthy());
  EXPECT_FALSE(backupRows()[0].readerId);
  // R2 was picked by elimination and not by its MAC, so writing the unit's MAC into its row could
  // tie it to the wrong reader.
  EXPECT_FALSE(readerMAC("R2"));
}

TEST_F(SessionTest, AnEndedFirstStartWaitSetsNothingInTheNextSession) {
  InstallSession& s = makeSession();
  identified(s);
  // From here sleeps really wait, so the first-start wait stays parked in its pause until the
  // clock is moved by hand.
  clock.setSleepsPassAtOnce(false);
  s.waitAgain();
  // Seeing the 1000 ms sleep on the clock proves that the task is inside its wait. Closing earlier
  // would test a task that hadn't got that far.
  ASSERT_TRUE(waitUntil([&] {
    const auto sleeps = clock.sleeps();
    return std::find(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(1000)) != sleeps.end();
  }));
  s.close();
  // Restore is the telling mode, as a restored reader counts as healthy without an id: an old wait
  // that carried on would show up in healthy.
  s.setMode(InstallSession::Mode::restore);  // the next session, still on its first step
  clock.setSleepsPassAtOnce(true);
  // Two seconds end the one-second sleep, and the old task wakes in the new session, where it has
  // to notice that it was cancelled. Later sleeps pass at once again, so it can't get stuck in
  // another.
  clock.advance(2s);
  runToEnd(s);
  EXPECT_FALSE(s.healthy());
  EXPECT_EQ(s.step(), Step::model);
}

TEST_F(SessionTest, FirstStartGivesUpAfterNinetySeconds) {
  InstallSession& s = makeSession();
  identified(s);
  // One new card was taken as the reader in the earlier test; with two there is no telling which
  // it is, so neither is chosen. Giving up is not reported as a problem.
  hub.onResume = [&] { hub.cards += QSet<QString>{"C1", "C2"}; };  // two new ids, neither the MAC
  auto starting = s.firstStart();
  vesk::testing::runTask(std::move(starting));
  EXPECT_FALSE(s.readerID());
  EXPECT_FALSE(s.healthy());
  EXPECT_FALSE(s.problem());
}

}  // namespace
}  // namespace vesk::firmware
