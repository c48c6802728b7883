#include "xdcdump/recreate.h"

#include <cstring>

#include "xdc/api_list_rules.h"
#include "xdc/generators.h"
#include "xdc/records.h"

namespace qorven {

namespace {

// What stands at an offset of a file, for the line that says where no
// command writes it.
constexpr const char* RECORD_NAME_FILE_HEADER = "file header";
constexpr const char* RECORD_NAME_APPLICATION_BAG = "application bag";
constexpr const char* RECORD_NAME_APPLICATION_NAME = "application name";
constexpr const char* RECORD_NAME_INFO_BAG = "module-info bag";
constexpr const char* RECORD_NAME_SMP_BAG = "SMP bag";
constexpr const char* RECORD_NAME_API_LIST = "API list";
constexpr const char* RECORD_NAME_API_NAME = "API name";
constexpr const char* RECORD_NAME_TRAILING = "byte after the last bag";

// A command as qorven takes it: the mode's option, and which of -p and -u
// it may join (-p and -u never together; -n and -b take no -u).
struct CommandShape {
  const char* mode;  // null for none
  XdcFile (*generate)(const XdcRequest& request);
  bool preemptible;
  bool mtUnsafe;
};

constexpr CommandShape SHAPES[] = {
    {nullptr, generateModuleInfo, false, false}, {nullptr, generateModuleInfo, true, false},
    {nullptr, generateModuleInfo, false, true},  {"-n", generateMtSafe, false, false},
    {"-n", generateMtSafe, true, false},         {"-f", generateFunnelList, false, false},
    {"-f", generateFunnelList, true, false},     {"-f", generateFunnelList, false, true},
    {"-b", generateSmpAll, false, false},        {"-b", generateSmpAll, true, false},
    {"-d", generateSmpList, false, false},       {"-d", generateSmpList, true, false},
    {"-d", generateSmpList, false, true},
};

// Where a record of a command's file starts.
struct RecordStart {
  std::uint64_t offset;
  const char* record;
};

// One command's file, as far as it does not depend on the list: its
// records up to the list, and where each starts.
struct CommandFile {
  std::vector<std::uint8_t> lead;
  std::vector<RecordStart> records;
  bool listed = false;
};

template <typename Record>
void append(CommandFile& file, const Record& record, const char* name) {
  file.records.push_back(RecordStart{file.lead.size(), name});
  file.lead.insert(file.lead.end(), record.begin(), record.end());
}

// The list's counts, from the bytes of the file after the bags: every name
// with its zero byte, then one more zero.
struct ListCounts {
  std::uint32_t entryCount = 0;
  std::uint32_t payloadLength = 0;
};

ListCounts countList(const std::uint8_t* bytes, std::size_t size, std::size_t start) {
  ListCounts counts;
  if (start >= size) return counts;
  counts.payloadLength = static_cast<std::uint32_t>(size - start);
  std::size_t zeros = 0;
  for (std::size_t i = start; i < size; ++i) zeros += bytes[i] == 0 ? 1 : 0;
  counts.entryCount = zeros > 0 ? static_cast<std::uint32_t>(zeros - 1) : 0;
  return counts;
}

CommandFile commandFile(const CommandShape& shape, const std::string* applicationName,
                        const std::uint8_t* bytes, std::size_t size) {
  XdcRequest request;
  request.applicationName = applicationName != nullptr ? applicationName->c_str() : nullptr;
  request.preemptible = shape.preemptible;
  request.mtUnsafe = shape.mtUnsafe;
  request.listPath = "list";
  XdcFile plan = shape.generate(request);
  CommandFile file;
  file.listed = plan.listCarrier != LIST_NONE;
  std::size_t named = plan.applicationName != nullptr ? 1 : 0;
  std::size_t listStart = FILE_HEADER_SIZE + (plan.infoBag ? INFO_BAG_SIZE : 0) +
                          (plan.smpBag ? SMP_BAG_SIZE : 0) +
                          (named != 0 ? INFO_BAG_SIZE + applicationName->size() + 1 : 0);
  ListCounts list = file.listed ? countList(bytes, size, listStart) : ListCounts{};
  auto countsFor = [&](ListCarrier carrier) {
    return plan.listCarrier == carrier ? list : ListCounts{};
  };
  append(file,
         encodeFileHeader(
             static_cast<std::uint32_t>(named + (plan.infoBag ? 1 : 0) + (plan.smpBag ? 1 : 0))),
         RECORD_NAME_FILE_HEADER);
  if (named != 0) {
    InfoBlock block;
    block.payloadLength = static_cast<std::uint32_t>(applicationName->size() + 1);
    append(file, encodeInfoBag(BAG_KIND_APPLICATION, APPLICATION_BAG_DESCRIPTION, block),
           RECORD_NAME_APPLICATION_BAG);
    std::string name = *applicationName;
    name.push_back('\0');
    append(file, name, RECORD_NAME_APPLICATION_NAME);
  }
  if (plan.infoBag) {
    ListCounts counts = countsFor(LIST_IN_INFO_BAG);
    append(file,
           encodeInfoBag(BAG_KIND_INFO, plan.infoBag->description,
                         InfoBlock{plan.infoBag->flags, counts.entryCount, counts.payloadLength}),
           RECORD_NAME_INFO_BAG);
  }
  if (plan.smpBag) {
    ListCounts counts = countsFor(LIST_IN_SMP_BAG);
    append(file,
           encodeSmpBag(plan.smpBag->description, SmpData{plan.smpBag->allApisUnfunnelled,
                                                          counts.entryCount, counts.payloadLength}),
           RECORD_NAME_SMP_BAG);
  }
  file.records.push_back(
      RecordStart{file.lead.size(), file.listed ? RECORD_NAME_API_LIST : RECORD_NAME_TRAILING});
  return file;
}

const char* recordAt(const CommandFile& file, std::uint64_t offset) {
  const char* record = file.records.front().record;
  for (const RecordStart& start : file.records) {
    if (start.offset <= offset) record = start.record;
  }
  return record;
}

// Whether a line of a list gives `name` as it is.
bool givenByALine(const std::uint8_t* name, std::size_t length) {
  return length == 0 ||
         (length <= API_PIECE_CAPACITY && apiNameFit(name, length, nullptr) == API_NAME_FITS);
}

// Checks the list after the lead: the names, each with its zero byte and
// each one that a line gives, then the final zero; adds their lines to
// `lines`. Returns the offset of the first byte no list gives, or `size`
// when all of it is given.
std::size_t takeList(const std::uint8_t* bytes, std::size_t size, std::size_t start,
                     std::string* lines, const char** record) {
  *record = RECORD_NAME_API_LIST;
  if (start >= size || bytes[size - 1] != 0) return size;
  std::size_t end = size - 1;  // the final zero
  for (std::size_t at = start; at < end;) {
    const void* zero = std::memchr(bytes + at, 0, end - at);
    if (zero == nullptr) return size;  // the last name's zero is the final one
    std::size_t length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes) - at;
    if (!givenByALine(bytes + at, length)) {
      *record = RECORD_NAME_API_NAME;
      return at;
    }
    // A line that begins with a comma gives the empty name.
    if (length == 0) lines->push_back(',');
    lines->append(reinterpret_cast<const char*>(bytes + at), length);
    lines->push_back('\n');
    at += length + 1;
  }
  return SIZE_MAX;
}

std::size_t firstDifference(const std::vector<std::uint8_t>& lead, const std::uint8_t* bytes,
                            std::size_t size) {
  std::size_t common = lead.size() < size ? lead.size() : size;
  std::size_t i = 0;
  while (i < common && lead[i] == bytes[i]) ++i;
  return i;
}

// The application name, where an application bag would put it: up to its
// zero byte, which no argument holds.
std::string applicationNameIn(const std::uint8_t* bytes, std::size_t size) {
  std::size_t nameAt = FILE_HEADER_SIZE + INFO_BAG_SIZE;
  if (size <= nameAt) return std::string();
  const void* zero = std::memchr(bytes + nameAt, 0, size - nameAt);
  std::size_t end = zero != nullptr
                        ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes)
                        : size;
  return std::string(reinterpret_cast<const char*>(bytes + nameAt), end - nameAt);
}

// Where `bytes` first depart from what `file`'s command writes, or SIZE_MAX
// where they are that file whole; the list's lines in `lines`, and the
// record the departure falls in, where the list tells it, in `record`.
std::size_t departureFrom(const CommandFile& file, const std::uint8_t* bytes, std::size_t size,
                          std::string* lines, const char** record) {
  std::size_t departs = firstDifference(file.lead, bytes, size);
  if (departs != file.lead.size()) return departs;
  if (file.listed) return takeList(bytes, size, departs, lines, record);
  return departs == size ? SIZE_MAX : departs;
}

// The options of `shape`, with the application name when `named`.
std::vector<std::string> optionsOf(const CommandShape& shape, bool named,
                                   const std::string& applicationName) {
  std::vector<std::string> options;
  if (shape.mode != nullptr) options.emplace_back(shape.mode);
  if (shape.preemptible) options.emplace_back("-p");
  if (shape.mtUnsafe) options.emplace_back("-u");
  // A name may begin with "-" only when it is attached to its letter, and
  // an empty one can only stand alone.
  if (named && applicationName.empty()) {
    options.emplace_back("-a");
    options.emplace_back("");
  } else if (named) {
    options.push_back("-a" + applicationName);
  }
  return options;
}

}  // namespace

bool findQorvenCommand(const std::uint8_t* bytes, std::size_t size, QorvenCommand* command,
                       UnwrittenPart* part) {
  std::string applicationName = applicationNameIn(bytes, size);
  *part = UnwrittenPart{};
  for (const CommandShape& shape : SHAPES) {
    for (bool named : {false, true}) {
      CommandFile file = commandFile(shape, named ? &applicationName : nullptr, bytes, size);
      std::string lines;
      const char* record = nullptr;
      std::size_t departs = departureFrom(file, bytes, size, &lines, &record);
      if (departs == SIZE_MAX) {
        command->options = optionsOf(shape, named, applicationName);
        command->listed = file.listed;
        command->list = lines;
        return true;
      }
      if (part->record == nullptr || departs > part->offset) {
        part->offset = departs;
        part->record = record != nullptr ? record : recordAt(file, departs);
      }
    }
  }
  return false;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string recreateScript(const QorvenCommand& command) {
  std::string script =
      "#!/bin/sh\n"
      "# Writes the XDC data file again, byte for byte: sh THIS_SCRIPT OUTPUT\n"
      "# runs \"${QORVEN:-qorven}\" (QORVEN names another qorven).\n"
      ": \"${1:?usage: sh THIS_SCRIPT OUTPUT}\"\n"
      "\"${QORVEN:-qorven}\"";
  // Appended piece by piece: gcc 12 takes `" " + text` for an overlapping
  // copy when it optimizes.
  for (const std::string& option : command.options) {
    script += ' ';
    script += shellQuoted(option);
  }
  if (!command.listed) {
    script += " \"$1\"\n";
    return script;
  }
  // A delimiter that no line of the list is.
  std::string lines = "\n";
  lines += command.list;
  std::string delimiter = "XDC_LIST_END";
  for (;;) {
    std::string line = "\n";
    line += delimiter;
    line += '\n';
    if (lines.find(line) == std::string::npos) break;
    delimiter += '_';
  }
  script += " /dev/stdin \"$1\" <<'";
  script += delimiter;
  script += "'\n";
  script += command.list;
  script += delimiter;
  script += '\n';
  return script;
}

}  // namespace qorven
