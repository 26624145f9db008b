// A card sync's file work (50 packs of 4 MB copied through staging, read back, the catalog
// switched and the card pruned) against `cp` of the same files followed by `sync`. Both write
// to a folder on the local disk; compare the two rates.
#include "base/sha256.h"
#include "vesk/sync/card_volume.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vesk::sync::CardVolume;

constexpr int kPacks = 50;
constexpr std::size_t kPackSize = 4 << 20;

// The same packs in two forms: bytes and hashes in memory for the card volume, and files on disk
// for `cp`. Both benchmarks thus move identical data.
struct Packs {
  QTemporaryDir dir;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::string> hashes;
  Packs() {
    for (int i = 0; i < kPacks; ++i) {
      std::vector<std::uint8_t> pack(kPackSize);
      // The pack's number shifts the pattern so that contents differ: the second byte is 131 >> 3
      // = 16 in pack 0 and 138 >> 3 = 17 in pack 1.
      for (std::size_t b = 0; b < pack.size(); ++b) pack[b] = static_cast<std::uint8_t>((b * 131 + i * 7) >> 3);
      hashes.push_back(vesk::sha256Hex(pack));
      // The stream is a temporary, so the file is flushed and closed by the end of this statement.
      std::ofstream(fs::path(dir.path().toStdString()) / (std::to_string(i) + ".pack"), std::ios::binary)
          .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
      // Last, because the move empties `pack`, which the hash and the file both need.
      bytes.push_back(std::move(pack));
    }
  }
  static const Packs& shared() {
    static const Packs packs;
    return packs;
  }
};

// Sixteen hex digits and the closing null fill the buffer. Numbers start at one: book 0 is
// "0000000000000001" and book 49 ends in "32".
std::string bookId(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", i + 1);
  return id;
}

void BM_CardCopy(benchmark::State& state) {
  const Packs& packs = Packs::shared();
  for (auto _ : state) {
    // Making the card's folder isn't timed. Its removal at the end of the round is, here and in
    // the `cp` benchmark alike.
    state.PauseTiming();
    QTemporaryDir card;
    fs::create_directories(fs::path(card.path().toStdString()) / "vesk");
    CardVolume volume(card.path().toStdString());
    std::vector<vesk::CatalogEntry> entries;
    state.ResumeTiming();
    for (int i = 0; i < kPacks; ++i) {
      volume.writePack(packs.bytes[i], bookId(i), packs.hashes[i], 0, {});
      entries.push_back({QString::fromStdString(bookId(i)), static_cast<std::uint32_t>(kPackSize),
                         QString::fromStdString(packs.hashes[i])});
    }
    // Written after the loop, when each pack it lists has been handed to the volume.
    volume.writeCatalog(1, entries, std::nullopt);
  }
  // Three rounds come to 3 × 50 × 4,194,304 = 629,145,600 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPacks * static_cast<std::int64_t>(kPackSize));
}
BENCHMARK(BM_CardCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CpAndSync(benchmark::State& state) {
  const Packs& packs = Packs::shared();
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir card;
    // `sync` runs only if `cp` succeeded, so a failed copy gives the nonzero status tested below.
    const std::string command = "cp " + packs.dir.path().toStdString() + "/*.pack " + card.path().toStdString() + " && sync";
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPacks * static_cast<std::int64_t>(kPackSize));
}
// Wall-clock time, since the copying happens in child processes whose processor time isn't this
// thread's.
BENCHMARK(BM_CpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
