// What a person waits for when a pack goes to a reader: a 4 MB pack sent to the fake
// reader over a link of 1 MB/s with a 20 ms round trip, as a USB serial port (a pty,
// the serial framing) and as Wi-Fi (loopback TCP, the Noise records). The goal: the
// pack crosses at 90% or more of the link's rate.
//
// Counters: link_share, the pack's bytes over what the link could carry in the time;
// wire_share, every byte that went towards the reader (frames, records) over the same.
#include "base/hex.h"
#include "base/sha256.h"
#include "bench/bench_application.h"
#include "noise/noise.h"
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "tests/support/reader/throttled_relay.h"
#include "vesk/links/descriptor_link.h"
#include "vesk/links/network_link.h"
#include "vesk/links/reader_session.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace vesk;
using links::Bytes;

constexpr std::size_t packSize = 4 * 1024 * 1024;
constexpr testing::LinkShape shape{1'000'000, std::chrono::milliseconds(10)};

Bytes samplePack() {
  Bytes pack(packSize);
  for (std::size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
  return pack;
}

links::Key32 key(std::uint8_t seed) {
  links::Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 13 * i);
  return k;
}

links::Key32 publicOf(const links::Key32& secret) {
  links::Key32 out;
  vesk_noise_public_key(out.data(), secret.data());
  return out;
}

// One reader announcing `window` behind a throttled link, with a session that has said hello.
struct Connection {
  enum class Kind { usb, wifi };

  testing::FakeReader reader;
  std::unique_ptr<testing::ThrottledRelay> relay;
  std::unique_ptr<links::ReaderLink> link;
  std::unique_ptr<links::ReaderSession> session;
  Bytes pack = samplePack();
  Bytes id = *vesk::fromLowerHex(vesk::sha256Hex(pack), 32);

  Connection(Kind kind, int window) {
    bench::application();
    testing::ensureCoreApplication();
    reader.freeBytes = reader.totalBytes = 1ull << 32;  // room for every iteration's pack
    reader.window = window;
    if (kind == Kind::usb) {
      relay = testing::ThrottledRelay::pty(reader.startSocketPair(), shape);
      const int fd = ::open(relay->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) throw std::runtime_error("cannot open " + relay->path());
      link = std::make_unique<links::DescriptorLink>(fd, fd, "vesk.link.serial");
    } else {
      const links::Key32 computer = key(1), readerKey = key(2);
      relay = testing::ThrottledRelay::tcp(reader.startNoise(readerKey, publicOf(computer)), shape);
      auto network = std::make_unique<links::NetworkLink>(links::NetworkEndpoint{"127.0.0.1", relay->port()},
                                                          computer, publicOf(readerKey), Clock::system());
      testing::runTask(network->open(std::chrono::seconds(10)));
      link = std::move(network);
    }
    session = std::make_unique<links::ReaderSession>(*link, Clock::system());
    testing::runTask(session->hello());
  }
  ~Connection() {
    session.reset();
    link->close();
    link.reset();
    relay->stop();
    reader.stop();
  }
};

void sendPack(benchmark::State& state, Connection::Kind kind) {
  Connection c(kind, static_cast<int>(state.range(0)));
  double seconds = 0;
  std::uint64_t wire = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto lock = c.reader.lock();
      c.reader.objects.clear();
      c.reader.received.clear();
    }
    const std::uint64_t wireBefore = c.relay->deliveredToReader();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(testing::runTask(c.session->sendObject(c.id, c.pack, "Benchmark")));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wire += c.relay->deliveredToReader() - wireBefore;
  }
  const double carried = seconds * shape.bytesPerSecond;
  if (double(wire) > carried) state.SkipWithError("the relay carried more than its link can");
  state.counters["link_share"] = double(packSize) * double(state.iterations()) / carried;
  state.counters["wire_share"] = double(wire) / carried;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packSize));
}

void SendPackUsbLike(benchmark::State& state) { sendPack(state, Connection::Kind::usb); }
void SendPackWifiLike(benchmark::State& state) { sendPack(state, Connection::Kind::wifi); }

// Each iteration takes four seconds or more of real time, the link's own pace. The
// reader's window: 8, the most a reader may announce, and 4, the session's default,
// which is too small for this link's round trip.
void linkRuns(benchmark::internal::Benchmark* b) {
  b->ArgName("window")->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}
BENCHMARK(SendPackUsbLike)->Apply(linkRuns);
BENCHMARK(SendPackWifiLike)->Apply(linkRuns);

}  // namespace
