// Writes a file from random options and list bytes, reads it back, and holds
// both ends to what the options and the list rules say: the whole command
// runs in-process on files held in memory (io/file_io's memory files), the
// reader must call the file valid, and its header, bags, flags, counts,
// application name and API names must be the ones asked for. Any
// difference aborts, as a finding.
//
// The first byte picks the mode (none, -n, -f, -b, -d), -p, -u, -a, whether
// the list bytes are mapped onto the letters of realistic lists, and upper
// case option letters; with -a the next byte gives the name's length and
// the name follows; the rest is the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_io.h"
#include "io/memory_files.h"
#include "qorven_in_memory.h"
#include "xdc/api_list_rules.h"
#include "xdc/inspect.h"
#include "xdc/records.h"

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;

// The names the list rules make of a list, one byte at a time, and the
// payload they take: each name and its zero byte, and the final zero.
struct ListByRules {
  std::vector<std::string> names;
  std::uint64_t payloadLength = 1;
};

ListByRules readListByRules(const std::string& list) {
  ListByRules result;
  qorven::ApiListRules rules;
  std::string name;
  auto finish = [&] {
    result.payloadLength += name.size() + 1;
    result.names.push_back(name);
    name.clear();
  };
  for (char c : list) {
    unsigned effect = qorven::takeListByte(rules, static_cast<std::uint8_t>(c));
    if ((effect & qorven::LIST_NAME_CUT) != 0) finish();
    if ((effect & qorven::LIST_NAME_BYTE) != 0) name += c;
    if ((effect & qorven::LIST_NAME_ENDS) != 0) finish();
  }
  if (qorven::endListRules(rules)) finish();
  return result;
}

struct ReadBag {
  std::uint32_t kind = 0;
  std::string description;
  std::optional<qorven::InfoBlock> info;
  std::optional<qorven::SmpData> smp;
};

// What the reader saw, kept whole for the comparison.
struct Collected : qorven::InspectSink {
  std::uint32_t bagCount = 0;
  std::vector<ReadBag> bags;
  std::string applicationName;
  std::vector<std::string> apiNames;
  std::string* text = nullptr;
  bool problems = false;

  void header(std::uint32_t count) override { bagCount = count; }
  void bag(const qorven::InspectedBag& bag) override {
    bags.push_back(
        ReadBag{bag.kind,
                std::string(reinterpret_cast<const char*>(bag.description), bag.descriptionLength),
                {},
                {}});
  }
  void infoBlock(const qorven::InfoBlock& block) override { bags.back().info = block; }
  void smpData(const qorven::SmpData& data) override { bags.back().smp = data; }
  void textStart(qorven::InspectedText which) override {
    if (which == qorven::TEXT_APPLICATION_NAME) {
      text = &applicationName;
    } else {
      apiNames.emplace_back();
      text = &apiNames.back();
    }
  }
  void textBytes(const std::uint8_t* bytes, std::size_t count) override {
    text->append(reinterpret_cast<const char*>(bytes), count);
  }
  void problem(std::uint64_t, const char*) override { problems = true; }
};

// Names the check that failed, to start the reading of a finding.
void check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "round trip: check at line %d failed\n", line);
  std::abort();
}

// The description field holds the text and zero bytes after it.
void checkBag(const ReadBag& bag, std::uint32_t kind, std::string_view description) {
  check(bag.kind == kind);
  check(bag.description.substr(0, bag.description.find('\0')) == description);
}

void checkInfo(const ReadBag& bag, std::string_view description, std::uint32_t flags,
               std::uint32_t entryCount, std::uint32_t payloadLength) {
  checkBag(bag, qorven::BAG_KIND_INFO, description);
  check(bag.info.has_value() && bag.info->flags == flags && bag.info->entryCount == entryCount &&
        bag.info->payloadLength == payloadLength);
}

std::string realisticList(const std::uint8_t* data, std::size_t size) {
  static const char specials[] = "\n\n\n\n\n\n,#\r\r\0\x1A ";
  std::string mapped;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i];
    mapped += b < 0xE0 ? static_cast<char>('a' + b % 26) : specials[b % (sizeof specials - 1)];
  }
  return mapped;
}

enum Mode { MODE_DEFAULT, MODE_MT_SAFE, MODE_FUNNEL, MODE_SMP_ALL, MODE_SMP_LIST };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t choice = data[0];
  Mode mode = static_cast<Mode>((choice & 7) % 5);
  bool preemptible = (choice & 0x08) != 0;
  bool mtUnsafe = (choice & 0x10) != 0;
  bool named = (choice & 0x20) != 0;
  bool realistic = (choice & 0x40) != 0;
  bool upper = (choice & 0x80) != 0;
  std::size_t at = 1;

  // A name cannot hold a zero byte on a command line.
  std::string name;
  if (named && at < size) {
    std::size_t length = data[at++] % (MAX_NAME_LENGTH + 1);
    for (; length > 0 && at < size; --length) {
      name += data[at] == 0 ? '_' : static_cast<char>(data[at]);
      ++at;
    }
  }
  std::string list = realistic ? realisticList(data + at, size - at)
                               : std::string(reinterpret_cast<const char*>(data + at), size - at);

  static const char* const MODE_OPTIONS[] = {nullptr, "-n", "-f", "-b", "-d"};
  static const char* const UPPER_MODE_OPTIONS[] = {nullptr, "-N", "-F", "-B", "-D"};
  std::vector<const char*> options;
  if (mode != MODE_DEFAULT) options.push_back((upper ? UPPER_MODE_OPTIONS : MODE_OPTIONS)[mode]);
  if (preemptible) options.push_back(upper ? "-P" : "-p");
  if (mtUnsafe) options.push_back(upper ? "-U" : "-u");
  // A name in the next argument may not begin with "-", one attached to its
  // letter may; an empty one can only stand alone.
  std::string nameOption = std::string(upper ? "-A" : "-a") + name;
  if (named) options.push_back(nameOption.c_str());
  if (named && name.empty()) options.push_back("");
  bool listed = mode == MODE_FUNNEL || mode == MODE_SMP_LIST;

  qorven::MemoryFiles files;
  int status = qorven::fuzz::runQorvenInMemory(options, listed, list, files);

  bool refused =
      (preemptible && mtUnsafe) || (mtUnsafe && (mode == MODE_MT_SAFE || mode == MODE_SMP_ALL));
  if (refused) {
    check(status == 1 && files.files.size() == 1);
    return 0;
  }
  check(status == 0);

  Collected read;
  qorven::setMemoryFiles(&files);
  qorven::InputFile in;
  check(qorven::openInput(in, qorven::fuzz::OUTPUT_NAME) == qorven::IO_OK);
  check(qorven::inspectXdcFile(in, read) == 0 && !read.problems);
  qorven::closeInput(in);
  qorven::setMemoryFiles(nullptr);

  ListByRules reference = readListByRules(list);
  auto entries = listed ? static_cast<std::uint32_t>(reference.names.size()) : 0u;
  auto payload = listed ? static_cast<std::uint32_t>(reference.payloadLength) : 0u;
  check(read.apiNames == (listed ? reference.names : std::vector<std::string>{}));

  std::size_t next = 0;
  if (named) {
    check(read.bags.size() > next);
    checkBag(read.bags[next++], qorven::BAG_KIND_APPLICATION, qorven::APPLICATION_BAG_DESCRIPTION);
    check(read.applicationName == name);
  }
  std::uint32_t flags =
      (preemptible ? qorven::INFO_PREEMPTIBLE : 0u) | (mtUnsafe ? qorven::INFO_MT_UNSAFE : 0u);
  bool moduleInfo = flags != 0 && mode != MODE_MT_SAFE && mode != MODE_FUNNEL;
  check(read.bags.size() == next + (moduleInfo || mode == MODE_MT_SAFE || mode == MODE_FUNNEL) +
                                (mode == MODE_SMP_ALL || mode == MODE_SMP_LIST));
  check(read.bagCount == read.bags.size());
  if (moduleInfo) checkInfo(read.bags[next++], qorven::INFO_DESCRIPTION_MODULE_INFO, flags, 0, 0);
  switch (mode) {
    case MODE_MT_SAFE:
      checkInfo(read.bags[next], qorven::INFO_DESCRIPTION_MT_SAFE, qorven::INFO_MT_SAFE | flags, 0,
                0);
      break;
    case MODE_FUNNEL:
      checkInfo(read.bags[next], qorven::INFO_DESCRIPTION_FUNNELLED,
                qorven::INFO_FUNNEL_LISTED | flags, entries, payload);
      break;
    case MODE_SMP_ALL:
    case MODE_SMP_LIST: {
      const ReadBag& bag = read.bags[next];
      bool all = mode == MODE_SMP_ALL;
      checkBag(bag, qorven::BAG_KIND_SMP,
               all ? qorven::SMP_DESCRIPTION_ALL : qorven::SMP_DESCRIPTION_LIST);
      check(bag.smp.has_value() && bag.smp->allApisUnfunnelled == (all ? 1u : 0u) &&
            bag.smp->entryCount == entries && bag.smp->payloadLength == payload);
      break;
    }
    case MODE_DEFAULT:
      break;
  }
  return 0;
}
