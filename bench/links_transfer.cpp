// Sending a 4 MB pack to the fake reader over a socket pair, against writing the same
// bytes raw through the same link in pieces of the same size. The goal: the session
// reaches at least 90% of the raw throughput.
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "vesk/links/descriptor_link.h"
#include "vesk/links/reader_session.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;
using links::Bytes;

constexpr std::size_t packSize = 4 * 1024 * 1024;

struct Connection {
  testing::FakeReader reader;
  std::unique_ptr<links::DescriptorLink> link;
  std::unique_ptr<links::ReaderSession> session;
  Bytes pack = Bytes(packSize);
  Bytes id;

  Connection() {
    testing::ensureCoreApplication();
    for (std::size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    id = *vesk::fromLowerHex(vesk::sha256Hex(pack), 32);
    const int fd = reader.startSocketPair();
    link = std::make_unique<links::DescriptorLink>(fd, fd, "vesk.link.serial");
    session = std::make_unique<links::ReaderSession>(*link, Clock::system());
    testing::runTask(session->hello());
  }
  ~Connection() {
    session.reset();
    link->close();
    link.reset();
    reader.stop();
  }
};

void SendPack(benchmark::State& state) {
  Connection c;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto lock = c.reader.lock();
      c.reader.objects.clear();
      c.reader.received.clear();
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(testing::runTask(c.session->sendObject(c.id, c.pack, "Benchmark")));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packSize));
}
BENCHMARK(SendPack)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteRaw(benchmark::State& state) {
  Connection c;
  const std::size_t piece = 8 * (4096 + 22);  // a full window of chunk frames, as the session writes them
  for (auto _ : state) {
    for (std::size_t at = 0; at < c.pack.size(); at += piece) {
      testing::runTask(c.link->write(
          Bytes(c.pack.begin() + static_cast<std::ptrdiff_t>(at),
                c.pack.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, c.pack.size())))));
    }
    // Zeros complete any frame the decoder may be waiting for in the raw bytes; then one
    // round trip, so that the reader has taken every byte.
    testing::runTask(c.link->write(Bytes(4170, 0)));
    testing::runTask(c.session->request(links::RequestKind::hello, {}));
    state.PauseTiming();
    {
      auto lock = c.reader.lock();
      c.reader.received.clear();
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packSize));
}
BENCHMARK(WriteRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
