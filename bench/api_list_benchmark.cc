// The list copy alone, in memory: a list in a memory file copied into
// another by each kernel the processor runs, reported in MB/s of list read.
// The Scan cases time the kernel by itself: the list already in memory, the
// payload made in memory and dropped, so no copy through the operating
// system hides what the kernel costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_list_lines.h"
#include "io/file_io.h"
#include "xdc/api_list.h"
#include "xdc/api_list_kernels.h"

namespace {

std::string makeList(bench::ListKind kind, std::size_t bytes) {
  bench::ApiListLines lines(kind);
  std::string list;
  for (unsigned long serial = 0; list.size() < bytes; ++serial) lines.append(serial, list);
  return list;
}

qorven::OutputFile out;

void copyList(benchmark::State& state, qorven::ApiListBlockScan kernel, const std::string& list) {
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
    if (qorven::copyApiListWith(kernel, in, out, UINT32_MAX, &totals) != qorven::API_LIST_OK ||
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

void scanList(benchmark::State& state, qorven::ApiListBlockScan scanBlock,
              const std::string& list) {
  std::string padded = list + std::string(qorven::API_LIST_BLOCK_PADDING, '\0');
  auto* bytes = reinterpret_cast<const std::uint8_t*>(padded.data());
  // The payload of each block goes to the same room and no further.
  std::string payload(
      qorven::INPUT_BUFFER_SIZE + qorven::apiListRoomBefore(qorven::INPUT_BUFFER_SIZE), '\0');
  auto* room = reinterpret_cast<std::uint8_t*>(payload.data());
  for (auto _ : state) {
    qorven::ApiListCopyState copy;
    for (std::size_t at = 0; at < list.size(); at += qorven::INPUT_BUFFER_SIZE) {
      std::size_t size = std::min(qorven::INPUT_BUFFER_SIZE, list.size() - at);
      copy.room = room;
      scanBlock(copy, bytes + at, size);
      benchmark::DoNotOptimize(room);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy.entryCount);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}

// The list block by block as the copy takes it, without the system calls:
// each block's bytes copied into one block of memory (where a read would
// put them) and its payload made in place, just before it. The memory stays
// in the processor's cache, and the state goes on from block to block, as
// in a run. With no kernel, only the bytes are copied: the least a pass
// over each block costs.
void blockList(benchmark::State& state, qorven::ApiListBlockScan scanBlock,
               const std::string& list) {
  constexpr std::size_t BEFORE = 4096;
  void* memory = std::aligned_alloc(4096, BEFORE + qorven::INPUT_BUFFER_SIZE + 4096);
  auto* payload = static_cast<std::uint8_t*>(memory);
  std::uint8_t* block = payload + BEFORE;
  static_assert(BEFORE >= qorven::apiListRoomBefore(qorven::INPUT_BUFFER_SIZE));
  for (auto _ : state) {
    qorven::ApiListCopyState copy;
    for (std::size_t at = 0; at < list.size(); at += qorven::INPUT_BUFFER_SIZE) {
      std::size_t size = std::min(qorven::INPUT_BUFFER_SIZE, list.size() - at);
      std::memcpy(block, list.data() + at, size);
      std::memset(block + size, 0, qorven::API_LIST_BLOCK_PADDING);
      if (scanBlock != nullptr) {
        copy.room = payload;
        scanBlock(copy, block, size);
      }
      benchmark::DoNotOptimize(payload);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy.entryCount);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
  std::free(memory);
}

// Every kernel this build holds and the processor runs.
struct Kernel {
  const char* name;
  qorven::ApiListBlockScan scan;
  bool runs;
};

}  // namespace

int main(int argc, char** argv) {
  static const std::string lists[3] = {makeList(bench::ListKind::LF, 16 << 20),
                                       makeList(bench::ListKind::CRLF, 16 << 20),
                                       makeList(bench::ListKind::HEAVY, 16 << 20)};
  const char* const listNames[3] = {"Lf", "CrLf", "Heavy"};
  const Kernel kernels[] = {
    {"rules", qorven::scanApiListByRules, true},
    {"words", qorven::scanApiListWithWords, true},
#if defined(QORVEN_LIST_VBMI2)
    {"vbmi2", qorven::scanApiListWithVbmi2, qorven::canUseApiListVbmi2()},
#endif
  };
  for (const Kernel& k : kernels) {
    if (!k.runs) continue;
    for (int l = 0; l < 3; ++l) {
      std::string name = std::string("BM_Copy") + listNames[l] + "/" + k.name;
      benchmark::RegisterBenchmark(name.c_str(), copyList, k.scan, lists[l])
          ->Unit(benchmark::kMillisecond);
      name = std::string("BM_Scan") + listNames[l] + "/" + k.name;
      benchmark::RegisterBenchmark(name.c_str(), scanList, k.scan, lists[l])
          ->Unit(benchmark::kMillisecond);
      name = std::string("BM_Block") + listNames[l] + "/" + k.name;
      benchmark::RegisterBenchmark(name.c_str(), blockList, k.scan, lists[l])
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (int l = 0; l < 3; ++l) {
    std::string name = std::string("BM_Block") + listNames[l] + "/memcpy";
    benchmark::RegisterBenchmark(name.c_str(), blockList, qorven::ApiListBlockScan{nullptr},
                                 lists[l])
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
