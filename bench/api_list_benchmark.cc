// The list copy alone, in memory: a list in a memory file copied into
// another, reported in MB/s of list read.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xdc/api_list.h"
#include "xdc/file_io.h"

namespace {

std::string makeList(const std::string& lineEnd, bool heavy, std::size_t bytes) {
  std::string list;
  for (int i = 0; list.size() < bytes; ++i) {
    std::string name = "qev_OpenClose_" + std::to_string(i * 7919 % 1000003);
    if (heavy && i % 4 == 0) list += "# " + name + lineEnd + lineEnd;
    if (heavy && i % 4 == 1) name += ", comment";
    if (heavy && i % 4 == 2) name += std::string(300, 'x');
    list += name + lineEnd;
  }
  return list;
}

qorven::OutputFile out;

void copyList(benchmark::State& state, const std::string& list) {
  int input = memfd_create("list", 0);
  int output = memfd_create("payload", 0);
  if (input < 0 || output < 0 ||
      write(input, list.data(), list.size()) != static_cast<ssize_t>(list.size())) {
    state.SkipWithError("memory files unavailable");
    return;
  }
  for (auto _ : state) {
    lseek(input, 0, SEEK_SET);
    lseek(output, 0, SEEK_SET);
    qorven::InputFile in{input};
    out.fd = output;
    out.failed = false;
    out.buffered = 0;
    qorven::ApiListTotals totals;
    if (qorven::copyApiList(in, out, UINT32_MAX, &totals) != qorven::API_LIST_OK ||
        qorven::stepBack(out, 0) != qorven::IO_OK) {
      state.SkipWithError("copy failed");
      break;
    }
    benchmark::DoNotOptimize(totals);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
  close(input);
  close(output);
}

void BM_CopyLf(benchmark::State& state) { copyList(state, makeList("\n", false, 16 << 20)); }
void BM_CopyCrLf(benchmark::State& state) { copyList(state, makeList("\r\n", false, 16 << 20)); }
void BM_CopyHeavy(benchmark::State& state) { copyList(state, makeList("\n", true, 16 << 20)); }

}  // namespace

BENCHMARK(BM_CopyLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyHeavy)->Unit(benchmark::kMillisecond);
