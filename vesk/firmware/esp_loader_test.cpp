/*
 * Tests the loader against two kinds of peer. LoaderTest joins it to a simulated unit over a pty,
 * which keeps a command log and flash contents and can be told to misbehave; RawPeerTest feeds it
 * exact bytes through a socket pair. In both, the loader talks to a WaitingLink wrapped around the
 * real link and shares a ManualClock with it. Failures are compared by their full message, so
 * changing a message in the loader means changing it here.
 */
#include "vesk/firmware/esp_loader.h"

#include "tests/support/esp_rom/fake_esp_rom.h"
#include "tests/support/esp_rom/waiting_link.h"
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/firmware/data_folder.h"
#include "vesk/firmware/md5.h"
#include "vesk/links/descriptor_link.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vesk::firmware {
namespace {

using namespace std::chrono_literals;
using testing::EspFault;
using testing::FakeEspRom;
using testing::runTask;
using Op = EspLoader::Op;
using Action = EspFault::Action;

// Turns the outcome of a call into text for comparison. A call that doesn't throw gives "no
// failure", so a missing error shows up as a mismatch. Exceptions of other types pass through and
// fail the test.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EspLoader::Failure& failure) {
    return failure.message;
  } catch (const links::LinkLost& lost) {
    return lost.why;
  }
  return "no failure";
}

// A loader on a fake unit over a pty, with a data folder holding the fake's stub.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before a loader exists, since its coroutines move between threads through Qt's event
    // loops.
    vesk::testing::ensureCoreApplication();
    // Both names are written because tests switch the unit between chips, and the loader picks the
    // file by chip.
    writeStub("stub-esp32s3.json");
    writeStub("stub-esp32c3.json");
  }
  void TearDown() override {
    // The loader goes first, as it refers to the link below it. Tests that build their own units
    // never call open(), hence the null check.
    loader.reset();
    if (link) link->close();
    rom.stop();
  }
  void writeStub(const std::string& name) {
    std::ofstream(dir.filePath(QString::fromStdString(name)).toStdString()) << rom.stubJSON();
  }
  // Builds the chain from the bottom up: pty, serial link, waiting link, loader. Each layer refers
  // to the one before. The fixture keeps ownership, so the reference is good until TearDown.
  EspLoader& open() {
    link = links::SerialLink::open(rom.startPty(), false, rom.lines());
    waiting = std::make_unique<testing::WaitingLink>(*link, clock, &rom);
    loader = std::make_unique<EspLoader>(*waiting, dir.path().toStdString(), clock);
    return *loader;
  }
  // Follows the order the loader demands: loadStub needs the chip, and detectChip needs a synced
  // bootloader.
  EspLoader& openWithStub() {
    EspLoader& l = open();
    runTask(l.sync());
    runTask(l.detectChip());
    runTask(l.loadStub());
    return l;
  }

  // Declared in order of dependence, so destruction in reverse order removes the loader before the
  // link, clock and unit it uses.
  FakeEspRom rom;
  QTemporaryDir dir;
  ManualClock clock;
  std::unique_ptr<links::SerialLink> link;
  std::unique_ptr<testing::WaitingLink> waiting;
  std::unique_ptr<EspLoader> loader;
};

TEST(EspLoaderFraming, SlipEscapes) {
  // Both special bytes in one payload: four bytes become six, and the two delimiters make eight.
  EXPECT_EQ(EspLoader::slipEncode(Bytes{0x01, 0xC0, 0xDB, 0x02}), (Bytes{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0}));
  struct Case {
    Bytes escaped, plain;
  } cases[] = {
      {{0xDB, 0xDC}, {0xC0}},
      {{0xDB, 0xDD}, {0xDB}},
      {{0xDB, 0x41, 0x42}, {0xDB, 0x42}},  // the follower is consumed
      {{0x41, 0xDB}, {0x41, 0xDB}},        // a final DB stays
  };
  for (const Case& c : cases) EXPECT_EQ(EspLoader::slipDecode(c.escaped), c.plain);
}

TEST(EspLoaderFraming, CompressedStreamFraming) {
  // The extremes: no input at all, and a long run that compresses well.
  for (const Bytes& image : {Bytes{}, Bytes(100000, 0x5A)}) {
    const auto stream = EspLoader::compress(image);
    ASSERT_TRUE(stream);
    EXPECT_EQ((*stream)[0], 0x78);
    EXPECT_EQ((*stream)[1], 0x9C);
    // The trailer is the checksum of the uncompressed bytes, computed here independently and
    // compared with the stream's last four bytes, highest first.
    const std::uint32_t adler = static_cast<std::uint32_t>(adler32(1, image.data(), static_cast<uInt>(image.size())));
    const std::size_t n = stream->size();
    EXPECT_EQ(static_cast<std::uint32_t>((*stream)[n - 4] << 24 | (*stream)[n - 3] << 16 | (*stream)[n - 2] << 8 | (*stream)[n - 1]), adler);
    if (image.empty()) {
      // Adler-32 starts at 1, so that is its value for no input.
      EXPECT_EQ(adler, 1u);
    }
  }
}

TEST(EspLoaderFraming, MD5AnswersInEitherForm) {
  const Bytes raw = md5(Bytes{'a', 'b', 'c'});
  // The MD5 of "abc", in hex as the ROM would send it. The upper-case copy checks that letter case
  // makes no difference.
  const std::string lower = "900150983cd24fb0d6963f7d28e17f72";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(EspLoader::md5Answer(Bytes(lower.begin(), lower.end())), raw);
  EXPECT_EQ(EspLoader::md5Answer(Bytes(upper.begin(), upper.end())), raw);
  EXPECT_EQ(EspLoader::md5Answer(raw), raw);
  // Right length and plain ASCII, but not hex, so it reaches the decoder and comes back empty.
  const std::string notHex(32, 'z');
  EXPECT_EQ(EspLoader::md5Answer(Bytes(notHex.begin(), notHex.end())), Bytes{});
}

// A peer that writes exact bytes, for framing the fake unit never produces.
class RawPeerTest : public ::testing::Test {
 protected:
  // The pair gives two connected ends: the link reads and writes on the first, the test plays the
  // reader on the second. The resource path needn't exist, because no test in this fixture loads a
  // stub.
  void SetUp() override {
    vesk::testing::ensureCoreApplication();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer = fds[1];
    link = std::make_unique<links::DescriptorLink>(fds[0], fds[0], "test");
    waiting = std::make_unique<testing::WaitingLink>(*link, clock, nullptr);
    loader = std::make_unique<EspLoader>(*waiting, "/nonexistent", clock);
  }
  void TearDown() override {
    loader.reset();
    link->close();
    ::close(peer);
  }
  // Tests send the answers before they issue the command. That works because commandHere doesn't
  // discard waiting input before it writes.
  void peerSends(const Bytes& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Builds a framed answer. The two length bytes stay zero because parseResponse doesn't read
  // them. The body must include the status field, four bytes here as the stub isn't running.
  static Bytes response(Op op, std::uint32_t value, Bytes body) {
    Bytes packet{0x01, static_cast<std::uint8_t>(op), 0, 0};
    links::appendLE32(packet, value);
    links::append(packet, body);
    return EspLoader::slipEncode(packet);
  }

  int peer = -1;
  ManualClock clock;
  std::unique_ptr<links::DescriptorLink> link;
  std::unique_ptr<testing::WaitingLink> waiting;
  std::unique_ptr<EspLoader> loader;
};

TEST_F(RawPeerTest, FramesAreFoundAmongNoise) {
  // Junk without a frame start, an empty frame, another command's answer, then ours split in two.
  Bytes bytes{0x11, 0x22};
  // Both delimiters belong to the empty frame; the next answer brings its own.
  links::append(bytes, Bytes{0xC0, 0xC0});
  links::append(bytes, response(Op::sync, 7, {0, 0, 0, 0}));
  const Bytes ours = response(Op::readReg, 0x12345678, {0, 0, 0, 0});
  // The cut falls after C0 01 0A 00 00, before the value field, so takeFrame has to keep the
  // beginning until the rest is there.
  links::append(bytes, std::span(ours).first(5));
  peerSends(bytes);
  peerSends(Bytes(ours.begin() + 5, ours.end()));
  // The sync answer is well formed but names another op, so its value 7 must not be returned.
  EXPECT_EQ(runTask(loader->readRegister(0x40001000)), 0x12345678u);
}

TEST_F(RawPeerTest, StatusFieldAndRefusals) {
  // While the ROM answers, an 8-byte frame has no room for its status.
  peerSends(response(Op::readReg, 1, {}));
  EXPECT_EQ(failureOf([&] { runTask(loader->readRegister(0)); }), "A malformed reply from the bootloader.");
  // The first status byte marks the refusal and the second is the code that the message shows.
  peerSends(response(Op::readReg, 1, {1, 0x2A, 0, 0}));
  EXPECT_EQ(failureOf([&] { runTask(loader->readRegister(0)); }), "The bootloader refused readReg (error 0x2A).");
  // Two answers in one read come out one after the other.
  Bytes two = response(Op::readReg, 5, {0, 0, 0, 0});
  links::append(two, response(Op::readReg, 6, {0, 0, 0, 0}));
  peerSends(two);
  // The first command takes one frame and leaves the other in buffer_, where the second command
  // finds it.
  EXPECT_EQ(runTask(loader->readRegister(0)), 5u);
  EXPECT_EQ(runTask(loader->readRegister(0)), 6u);
}

TEST_F(RawPeerTest, TimeUsedUpByOtherFramesNamesTheCommand) {
  // Each look at the clock costs a second, so the 3 s register timeout is gone after a few
  // readings while frames are still waiting. The failure then comes from commandHere, which names
  // the op, and not from readFrameHere.
  clock.setStepPerReading(std::chrono::duration_cast<Clock::Duration>(1s));
  for (int i = 0; i < 40; ++i) peerSends(response(Op::sync, 0, {0, 0, 0, 0}));
  EXPECT_EQ(failureOf([&] { runTask(loader->readRegister(0)); }), "The reader’s bootloader didn’t answer (readReg).");
}

TEST_F(RawPeerTest, SilenceStopsTheCommand) {
  // With no frame at all, the inner wait in readFrameHere runs out first, and its message doesn't
  // name the command.
  EXPECT_EQ(failureOf([&] { runTask(loader->readRegister(0)); }), "The reader’s bootloader stopped answering.");
}

TEST_F(LoaderTest, SyncRetriesUpToEightAttempts) {
  // Seven lost requests leave exactly the last permitted attempt to succeed.
  rom.syncsIgnored = 7;
  EspLoader& l = open();
  runTask(l.sync());
  {
    auto held = rom.lock();
    EXPECT_EQ(std::count(rom.commands.begin(), rom.commands.end(), Op::sync), 8);
  }
  runTask(l.detectChip());  // the extra answers are gone: the next command sees its own
  EXPECT_EQ(l.chip(), EspLoader::Chip::s3);
}

TEST_F(LoaderTest, SyncGivesUpAfterEightAttempts) {
  rom.syncsIgnored = 8;
  // One more lost request than in the test above, so no attempt is left and the count must stop at
  // eight.
  EspLoader& l = open();
  EXPECT_EQ(failureOf([&] { runTask(l.sync()); }),
            "The reader didn’t answer in its bootloader. Unplug it, then plug it in again.");
  auto held = rom.lock();
  EXPECT_EQ(std::count(rom.commands.begin(), rom.commands.end(), Op::sync), 8);
}

TEST_F(LoaderTest, ChipMagic) {
  struct Case {
    std::uint32_t magic;
    std::string outcome;
  } cases[] = {
      {0x00000009, "ESP32-S3"}, {0x1B31506F, "ESP32-C3"}, {0x4361606F, "ESP32-C3"}, {0x4881606F, "ESP32-C3"},
      {0x6921506F, "ESP32-C3"},
      {0x00F01D83, "This isn’t an ESP32-C3 or ESP32-S3 (chip magic 0xF01D83), so it isn’t an Xteink reader vesk "
                   "supports. Nothing was written."},
  };
  EspLoader& l = open();
  runTask(l.sync());
  for (const Case& c : cases) {
    // The object returned by lock() lives until the end of the whole expression, so the assignment
    // happens under the lock. As a statement of its own it would be released first.
    rom.lock(), rom.magic = c.magic;
    std::string outcome;
    try {
      outcome = EspLoader::chipName(runTask(l.detectChip()));
    } catch (const EspLoader::Failure& failure) {
      outcome = failure.message;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST_F(LoaderTest, IdentityOfTheUnit) {
  EspLoader& l = open();
  runTask(l.sync());
  // These need a known chip. The command log checked below still holds just the sync, which shows
  // that they were refused before anything was sent.
  for (auto ask : std::vector<std::function<void()>>{[&] { runTask(l.readMAC()); }, [&] { runTask(l.flashSize()); },
                                                     [&] { runTask(l.loadStub()); }})
    EXPECT_EQ(failureOf(ask), "Identify the chip first.");
  EXPECT_TRUE((rom.lock(), rom.commands == std::vector<Op>{Op::sync}));
  // The two chips keep the address in different registers, yet the same text must come out.
  for (std::uint32_t magic : {FakeEspRom::magicS3, FakeEspRom::magicC3}) {
    rom.lock(), rom.magic = magic;
    runTask(l.detectChip());
    EXPECT_EQ(runTask(l.readMAC()), "c0:db:12:34:56:78");
  }
  // The top byte decides: 0x18 = 24 gives 2^24 bytes, 0x12 = 18 is the smallest accepted, and 0x11
  // and 0x1B lie just outside the range on either side.
  struct Case {
    std::uint32_t jedec;
    std::string outcome;
  } cases[] = {
      {0x1840EF, "16777216"},
      {0x1140EF, "The flash size couldn’t be determined (id 0x1140EF). Nothing was written."},
      {0x1B40EF, "The flash size couldn’t be determined (id 0x1B40EF). Nothing was written."},
      {0x1240EF, "262144"},
  };
  for (const Case& c : cases) {
    rom.lock(), rom.jedec = c.jedec;
    std::string outcome;
    try {
      outcome = std::to_string(runTask(l.flashSize()));
    } catch (const EspLoader::Failure& failure) {
      outcome = failure.message;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST_F(LoaderTest, ModemLinesRestartTheUnit) {
  // The unit starts in its firmware, so the first sync has to fail until the lines have restarted
  // it.
  rom.inBootloader = false;
  EspLoader& l = open();
  EXPECT_EQ(failureOf([&] { runTask(l.sync()); }),
            "The reader didn’t answer in its bootloader. Unplug it, then plug it in again.");
  runTask(EspLoader::enterBootloader(*link, clock));
  runTask(l.sync());
  runTask(EspLoader::hardReset(*link, clock));
  auto held = rom.lock();
  using P = std::pair<bool, bool>;
  // The first five pairs come from enterBootloader and the last two from hardReset. The repeated
  // (false, true) is the call that sets the second line alone and leaves the first unchanged.
  EXPECT_EQ(rom.lineHistory, (std::vector<P>{{false, false}, {true, false}, {false, true}, {false, true},
                                             {false, false}, {false, true}, {false, false}}));
  EXPECT_EQ(rom.bootloaderEntries, 1);
  EXPECT_EQ(rom.hardResets, 1);
  EXPECT_FALSE(rom.inBootloader);
}

TEST_F(LoaderTest, StubUploadAndItsFailures) {
  // From here on answers carry the stub's two status bytes, so the size query at the end also
  // checks that the loader has switched its parsing.
  EspLoader& l = openWithStub();
  EXPECT_TRUE(l.stubRunning());
  {
    auto held = rom.lock();
    EXPECT_TRUE(rom.stubRunning);
    EXPECT_FALSE(rom.stubMismatch);
    // 7000 bytes of code travel as two blocks, the data segment as one.
    EXPECT_EQ(std::count(rom.commands.begin(), rom.commands.end(), Op::memData), 3);
  }
  // Attaching again once the stub runs sends the stub's shorter form, which it accepts.
  EXPECT_EQ(runTask(l.flashSize()), 16u << 20);
}

TEST_F(LoaderTest, ShippedStubsDecodeAndStart) {
  for (auto chip : {EspLoader::Chip::c3, EspLoader::Chip::s3}) {
    std::ifstream file(dataFolder() / EspLoader::Stub::fileName(chip));
    // The stub files are installed separately, so their absence skips the test instead of failing
    // it.
    if (!file) GTEST_SKIP() << "the flasher stubs aren't installed (scripts/setup installs them by npm)";
    std::stringstream text;
    text << file.rdbuf();
    const auto stub = EspLoader::Stub::parse(text.str());
    ASSERT_TRUE(stub);
    EXPECT_GT(stub->text.size(), 1000u);
    EXPECT_NE(stub->entry, 0u);
  }
  std::ifstream file(dataFolder() / EspLoader::Stub::fileName(EspLoader::Chip::s3));
  std::stringstream text;
  text << file.rdbuf();
  // Set before the port opens, so the unit expects the shipped S3 stub that the loader will upload
  // from the real data folder.
  rom.stub = *EspLoader::Stub::parse(text.str());
  link = links::SerialLink::open(rom.startPty(), false, rom.lines());
  waiting = std::make_unique<testing::WaitingLink>(*link, clock, &rom);
  loader = std::make_unique<EspLoader>(*waiting, dataFolder(), clock);
  runTask(loader->sync());
  runTask(loader->detectChip());
  runTask(loader->loadStub());
  EXPECT_TRUE((rom.lock(), rom.stubRunning));
}

// Each case has its own unit, folder and loader, so a fault can't reach the next case. Whatever
// goes wrong, stubRunning() must stay false, because it governs how later answers are read.
TEST_F(LoaderTest, StubFailures) {
  struct Case {
    std::function<void(FakeEspRom&, QTemporaryDir&)> arrange;
    std::string message;
  } cases[] = {
      {[](FakeEspRom&, QTemporaryDir& d) { QFile::remove(d.filePath("stub-esp32s3.json")); },
       "This copy of vesk is missing its flasher for the ESP32-S3."},
      {[](FakeEspRom&, QTemporaryDir& d) {
         // The text segment isn't Base64, so parsing gives nothing and the outcome is the same as
         // for a missing file.
         std::ofstream(d.filePath("stub-esp32s3.json").toStdString()) << R"({"entry":1,"text":"**","text_start":1,"data":"","data_start":2})";
       },
       "This copy of vesk is missing its flasher for the ESP32-S3."},
      {[](FakeEspRom& r, QTemporaryDir&) { r.addFault(EspFault(Op::memEnd, Action::noGreeting)); },
       "The reader’s bootloader stopped answering."},
      {[](FakeEspRom& r, QTemporaryDir&) { r.addFault(EspFault(Op::memData, Action::corruptBlock)); },
       "The bootloader refused memData (error 0x7)."},
  };
  for (const Case& c : cases) {
    FakeEspRom unit;
    QTemporaryDir data;
    std::ofstream(data.filePath("stub-esp32s3.json").toStdString()) << unit.stubJSON();
    c.arrange(unit, data);
    auto port = links::SerialLink::open(unit.startPty(), false, unit.lines());
    testing::WaitingLink waitingPort(*port, clock, &unit);
    EspLoader l(waitingPort, data.path().toStdString(), clock);
    runTask(l.sync());
    runTask(l.detectChip());
    EXPECT_EQ(failureOf([&] { runTask(l.loadStub()); }), c.message);
    EXPECT_FALSE(l.stubRunning());
    port->close();
  }
}

TEST_F(LoaderTest, FlashReadsWithAcksAndDigest) {
  EspLoader& l = open();
  runTask(l.sync());
  runTask(l.detectChip());
  EXPECT_EQ(failureOf([&] { runTask(l.readFlash(0, 16)); }), "Reading flash needs the flasher running.");
  runTask(l.loadStub());
  // The lengths cover no packet at all, three full ones, a full one with a single byte after it,
  // and 74 packets of which the last has 992 bytes.
  for (std::uint64_t length : {0ull, 4096ull * 3, 4097ull, 300000ull}) {
    std::vector<std::uint64_t> reports;
    const Bytes got = runTask(l.readFlash(0x9000, length, [&](std::uint64_t done, std::uint64_t total) -> QCoro::Task<void> {
      EXPECT_EQ(total, length);
      reports.push_back(done);
      co_return;
    }));
    EXPECT_EQ(got, Bytes(rom.flash.begin() + 0x9000, rom.flash.begin() + 0x9000 + static_cast<std::ptrdiff_t>(length)));
    // One report per packet, hence the rounding up; a length of 0 gives no report.
    EXPECT_EQ(reports.size(), (length + 4095) / 4096);
    if (!reports.empty()) {
      EXPECT_EQ(reports.back(), length);
    }
  }
}

TEST_F(LoaderTest, FlashReadFaults) {
  struct Case {
    EspFault fault;
    std::string message;
  } cases[] = {
      {EspFault(Op::readFlash, Action::shortPacket), "The flash read was cut short."},
      {EspFault(Op::readFlash, Action::wrongMD5), "The flash read failed its check. Nothing was written."},
      {EspFault(Op::readFlash, Action::shortMD5), "The flash read failed its check. Nothing was written."},
      {EspFault(Op::readFlash, Action::oversizePacket), "The flash read failed its check. Nothing was written."},
      {EspFault(Op::readFlash, Action::overlongLast), "The flash read failed its check. Nothing was written."},
      {EspFault::refusal(Op::readFlash, 5), "The bootloader refused readFlash (error 0x5)."},
      {EspFault(Op::readFlash, Action::silence), "The reader’s bootloader stopped answering."},
  };
  EspLoader& l = openWithStub();
  for (const Case& c : cases) {
    rom.addFault(c.fault);
    // The 40000 bytes are nine full packets and one of 3136, so the last packet can be too long
    // for the range and still be within the agreed packet size.
    EXPECT_EQ(failureOf([&] { runTask(l.readFlash(0, 40000)); }), c.message);
    // A later read still works: the loader finds its own answer among leftovers.
    runTask(l.sync());
  }
}

TEST_F(LoaderTest, AnswersSurviveNoiseAroundThem) {
  const Action actions[] = {Action::bootText, Action::stale, Action::split, Action::escapes};
  EspLoader& l = open();
  runTask(l.sync());
  for (Action action : actions) {
    // Added afresh for each action. The value must come through whatever the fault does to the
    // bytes around it.
    rom.addFault(EspFault(Op::readReg, action));
    EXPECT_EQ(runTask(l.readRegister(0x40001000)), FakeEspRom::magicS3);
  }
}

TEST_F(LoaderTest, MD5OfARangeFromRomAndStub) {
  EspLoader& l = open();
  runTask(l.sync());
  runTask(l.detectChip());
  // The same range is hashed three times: by the ROM, by the ROM with upper-case digits, and by
  // the stub. All must equal the digest taken straight from the unit's flash.
  const Bytes expected = md5(std::span(rom.flash).subspan(0x1000, 8192));
  EXPECT_EQ(runTask(l.flashMD5(0x1000, 8192)), expected);
  rom.lock(), rom.upperCaseMD5 = true;
  EXPECT_EQ(runTask(l.flashMD5(0x1000, 8192)), expected);
  runTask(l.loadStub());
  EXPECT_EQ(runTask(l.flashMD5(0x1000, 8192)), expected);
}

TEST_F(LoaderTest, CompressedWriteReadsBack) {
  EspLoader& l = open();
  runTask(l.sync());
  runTask(l.detectChip());
  // Refused for want of the stub, although the chip is already known.
  EXPECT_EQ(failureOf([&] { runTask(l.writeFlash(0, Bytes(10))); }), "Writing flash needs the flasher running.");
  runTask(l.loadStub());
  Bytes image(100000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  std::vector<std::uint64_t> reports;
  runTask(l.writeFlash(0x10000, image, [&](std::uint64_t done, std::uint64_t total) -> QCoro::Task<void> {
    EXPECT_EQ(total, image.size());
    reports.push_back(done);
    co_return;
  }));
  // Looks into the unit's flash directly, independently of the MD5 comparison that writeFlash
  // makes itself.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), rom.flash.begin() + 0x10000));
  ASSERT_FALSE(reports.empty());
  // Reports are scaled from compressed blocks to image bytes, so they must never fall and must end
  // at the image size.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), image.size());
}

TEST_F(LoaderTest, CompressedWriteFaults) {
  struct Case {
    EspFault fault;
    std::string message;
  } cases[] = {
      {EspFault(Op::flashDeflData, Action::corruptBlock), "The bootloader refused flashDeflData (error 0x7)."},
      {EspFault(Op::spiFlashMD5, Action::wrongMD5), "What was written at 0xE000 doesn’t read back as written."},
      {EspFault(Op::flashDeflBegin, Action::silence), "The reader’s bootloader stopped answering."},
      {EspFault::hangUpAfter(Op::flashDeflData, 1), "the reader went away"},
  };
  for (const Case& c : cases) {
    FakeEspRom unit;
    QTemporaryDir data;
    std::ofstream(data.filePath("stub-esp32s3.json").toStdString()) << unit.stubJSON();
    auto port = links::SerialLink::open(unit.startPty(), false, unit.lines());
    testing::WaitingLink waitingPort(*port, clock, &unit);
    EspLoader l(waitingPort, data.path().toStdString(), clock);
    runTask(l.sync());
    runTask(l.detectChip());
    runTask(l.loadStub());
    // Added only after the stub runs, so the upload goes through undisturbed and the fault meets
    // the write.
    unit.addFault(c.fault);
    Bytes image(70000);
    // The product is formed before the shift, so each byte is bits 24 to 31 of it: i = 1 gives
    // 0x9E3779B1 and the byte 0x9E.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    EXPECT_EQ(failureOf([&] { runTask(l.writeFlash(0xE000, image)); }), c.message);
    port->close();
  }
}

}  // namespace
}  // namespace vesk::firmware
