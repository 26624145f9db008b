// Reading 16 MiB of flash from the fake ROM's stub over a pty (acknowledged packets,
// digest checked), against reading the same SLIP-framed packets raw through the same
// kind of link. The goal: the loader reaches at least half of the raw throughput.
#include "tests/support/esp_rom/fake_esp_rom.h"
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/firmware/esp_loader.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

using namespace vesk;
using firmware::EspLoader;
using links::Bytes;

constexpr std::size_t flashSize = 16u << 20;

void ReadFlash(benchmark::State& state) {
  testing::ensureCoreApplication();
  testing::FakeEspRom rom;
  QTemporaryDir data;
  std::ofstream(data.filePath("stub-esp32s3.json").toStdString()) << rom.stubJSON();
  auto link = links::SerialLink::open(rom.startPty(), false, rom.lines());
  EspLoader loader(*link, data.path().toStdString());
  testing::runTask(loader.sync());
  testing::runTask(loader.detectChip());
  testing::runTask(loader.loadStub());
  for (auto _ : state) benchmark::DoNotOptimize(testing::runTask(loader.readFlash(0, flashSize)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flashSize));
  link->close();
  rom.stop();
}
BENCHMARK(ReadFlash)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same packets written by a plain thread on the master side, read through a serial
// link until every byte is in.
void ReadRaw(benchmark::State& state) {
  testing::ensureCoreApplication();
  Bytes framed;
  {
    Bytes packet(EspLoader::readPacket);
    for (std::size_t at = 0; at < flashSize; at += packet.size()) {
      for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>((at + i) * 2654435761u >> 24);
      const Bytes encoded = EspLoader::slipEncode(packet);
      framed.insert(framed.end(), encoded.begin(), encoded.end());
    }
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string path = ::ptsname(master);
  const int holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  ::tcgetattr(holder, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(holder, TCSANOW, &tio);
  auto link = links::SerialLink::open(path, false);
  for (auto _ : state) {
    std::thread writer([&] {
      for (std::size_t at = 0; at < framed.size();) {
        const ssize_t n = ::write(master, framed.data() + at, framed.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
      }
    });
    std::size_t got = 0;
    while (got < framed.size()) got += testing::runTask(link->read(std::chrono::milliseconds(100))).size();
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flashSize));
  link->close();
  ::close(holder);
  ::close(master);
}
BENCHMARK(ReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
