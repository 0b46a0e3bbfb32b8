// Unpacking speed for a package of release size (about 50 MB, mostly deflated), read in
// place and streamed to disk through the fixed copy buffer.
#include "launcher/extract.hpp"
#include "platform/temp_dir.hpp"
#include "zip_builder.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using tovik::launcher::testing::fileEntry;

std::vector<std::byte> releaseSizedPackage() {
  std::mt19937 random(1234);
  std::string noise(24U << 20U, '\0');
  for (char &c : noise) {
    c = static_cast<char>(random() & 0xffU);
  }
  std::string text;
  while (text.size() < (48U << 20U)) {
    text += "A reply is read aloud once, sentence by sentence, with " + std::to_string(random() % 100000) + ".\n";
  }
  return tovik::launcher::testing::buildZip(
      {fileEntry("payload/program.exe", noise, 0644, false), fileEntry("payload/manual.txt", text, 0644, true)});
}

void unpackPackage(benchmark::State &state) {
  const auto package = releaseSizedPackage();
  std::size_t unpacked = 0;
  for (auto _ : state) {
    auto folder = tovik::platform::makeTemporaryDirectory("tovik-extract-bench-");
    if (!folder.ok() || !tovik::launcher::extractBundle(package, folder->path()).ok()) {
      state.SkipWithError("extraction failed");
      break;
    }
    unpacked += std::filesystem::file_size(folder->path() / "payload" / "program.exe") +
                std::filesystem::file_size(folder->path() / "payload" / "manual.txt");
  }
  state.counters["package_MB"] = static_cast<double>(package.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(unpacked));
}
BENCHMARK(unpackPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
