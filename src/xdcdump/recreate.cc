#include "xdcdump/recreate.h"

#include <cstring>

#include "xdc/api_list_rules.h"
#include "xdc/file_layout.h"
#include "xdc/generators.h"
#include "xdc/records.h"

namespace qorven {

// The here-document's delimiter begins with "#", and no line of the list
// does: a line that began with "#" would be a comment, so no name is given
// by one. That is what makes the list safe in every sh, and not only that
// no line is the delimiter: dash, when a line begins with the first bytes
// of the delimiter and goes on with a byte of 0x80 or more, drops that
// byte (a lone "X" and "\xC3\xA9" after it, under a delimiter "X...", lose
// the 0xC3). A delimiter no line begins with the start of never starts
// that comparison. Quoted, the here-document expands nothing: "$", "`" and
// "\" stay as they are.
const char* const RECREATE_LIST_DELIMITER = "#XDC_LIST_END";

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

// Where the application name starts, when there is one.
constexpr std::size_t NAME_AT = LEAD_NAME_AT;
// The first byte of the application bag that follows from the name's length.
constexpr std::size_t APPLICATION_SIZES_AT = LEAD_APPLICATION_BAG_AT + BAG_DATA_SIZE_OFFSET;
// The most any command's file holds before its list.
constexpr std::size_t LEAD_LIMIT = leadSizeLimit(RECREATE_NAME_LIMIT);
// A list's length is 32 bits in its bag: no command writes a longer one.
constexpr std::uint64_t LIST_LIMIT = UINT32_MAX;
constexpr std::size_t READ_PIECE = 64 * 1024;

// The script's lines around the command and the list. OUTPUT is a file's
// name whatever it begins with: qorven reads an argument that begins with
// "-" as options (it has no "--"), and "./" in front names the same file.
// An absolute path and a plain name are left as they are.
constexpr const char* SCRIPT_HEAD =
    "#!/bin/sh\n"
    "# Writes the XDC data file again, byte for byte: sh THIS_SCRIPT OUTPUT\n"
    "# runs \"${QORVEN:-qorven}\" (QORVEN names another qorven).\n"
    ": \"${1:?usage: sh THIS_SCRIPT OUTPUT}\"\n";
constexpr const char* SCRIPT_OUTPUT_GUARD =
    "# OUTPUT is a file name even when it begins with \"-\".\n"
    "case $1 in -*) set -- \"./$1\" ;; esac\n";
constexpr const char* SCRIPT_OUTPUT_WORD = " \"$1\"";
constexpr const char* SCRIPT_LIST_NOTE =
    "# The list follows as it is, up to the line that ends it; no line of\n"
    "# the list begins with \"#\".\n";
// The command with its list inside { }: a script cut short, which misses
// the "}", is a syntax error to every sh and runs nothing, where a
// here-document that the end of the script cuts would be run as it is.
constexpr const char* SCRIPT_LIST_GROUP[] = {"{\n", "}\n"};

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

// One command's file up to its list, with the list's counts it was given:
// its records, where each starts, and where the counts stand.
struct CommandFile {
  std::vector<std::uint8_t> lead;
  std::vector<RecordStart> records;
  bool listed = false;
  // When listed, where what follows from the counts stands: the dataSize
  // of the bag that carries the list, and its entry count and payload
  // length.
  std::size_t dataSizeAt = 0;
  std::size_t entryCountAt = 0;
  std::size_t payloadLengthAt = 0;
  // What the command asks the writer for, to lay the file out again with
  // other counts; its application name is `name`'s.
  XdcFile plan;
  std::string name;
};

const char* recordName(XdcRecord record) {
  switch (record) {
    case RECORD_FILE_HEADER:
      return RECORD_NAME_FILE_HEADER;
    case RECORD_APPLICATION_BAG:
      return RECORD_NAME_APPLICATION_BAG;
    case RECORD_APPLICATION_NAME:
      return RECORD_NAME_APPLICATION_NAME;
    case RECORD_INFO_BAG:
      return RECORD_NAME_INFO_BAG;
    case RECORD_SMP_BAG:
      return RECORD_NAME_SMP_BAG;
    default:
      return RECORD_NAME_TRAILING;
  }
}

// Makes the file in `file`, whose memory it keeps, from the layout the
// writer writes.
void makeCommandFile(const CommandShape& shape, const std::string* applicationName, ListCounts list,
                     CommandFile& file) {
  file.name = applicationName != nullptr ? *applicationName : std::string();
  XdcRequest request;
  request.applicationName = applicationName != nullptr ? file.name.c_str() : nullptr;
  request.preemptible = shape.preemptible;
  request.mtUnsafe = shape.mtUnsafe;
  request.listPath = "list";
  file.plan = shape.generate(request);
  LeadLayout layout;
  layoutLead(file.plan, list, &layout);
  file.lead.clear();
  file.records.clear();
  file.listed = layout.carrier != RECORD_NONE;
  file.dataSizeAt = file.listed ? layout.carrierPlace.dataSizeAt : 0;
  file.entryCountAt = file.listed ? layout.carrierPlace.entryCountAt : 0;
  file.payloadLengthAt = file.listed ? layout.carrierPlace.payloadLengthAt : 0;
  for (std::size_t i = 0; i < layout.pieceCount; ++i) {
    const LeadPiece& piece = layout.pieces[i];
    if (i == 0 || piece.record != layout.pieces[i - 1].record) {
      file.records.push_back(RecordStart{file.lead.size(), recordName(piece.record)});
    }
    file.lead.insert(file.lead.end(), piece.bytes, piece.bytes + piece.size);
  }
  file.records.push_back(
      RecordStart{file.lead.size(), file.listed ? RECORD_NAME_API_LIST : RECORD_NAME_TRAILING});
}

const char* recordAt(const CommandFile& file, std::uint64_t offset) {
  const char* record = file.records.front().record;
  for (const RecordStart& start : file.records) {
    if (start.offset <= offset) record = start.record;
  }
  return record;
}

std::size_t firstDifference(const std::vector<std::uint8_t>& lead,
                            const std::vector<std::uint8_t>& bytes) {
  std::size_t common = lead.size() < bytes.size() ? lead.size() : bytes.size();
  std::size_t i = 0;
  while (i < common && lead[i] == bytes[i]) ++i;
  return i;
}

// The application name, where an application bag would put it: up to its
// zero byte, which no argument holds, and no longer than the longest an
// argument can be; a longer one departs from every command's file where the
// zero of the longest would stand.
std::string applicationNameIn(const std::vector<std::uint8_t>& window) {
  if (window.size() <= NAME_AT) return std::string();
  std::size_t end =
      window.size() < NAME_AT + RECREATE_NAME_LIMIT ? window.size() : NAME_AT + RECREATE_NAME_LIMIT;
  const void* zero = std::memchr(window.data() + NAME_AT, 0, end - NAME_AT);
  if (zero != nullptr) {
    end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - window.data());
  }
  return std::string(reinterpret_cast<const char*>(window.data() + NAME_AT), end - NAME_AT);
}

// Whether the window holds the whole application name, or as much of it as
// any command's file does.
bool nameComplete(const std::vector<std::uint8_t>& window) {
  if (window.size() >= NAME_AT + RECREATE_NAME_LIMIT) return true;
  return window.size() > NAME_AT &&
         std::memchr(window.data() + NAME_AT, 0, window.size() - NAME_AT) != nullptr;
}

// Puts `counts` in the places of `file` that follow from them: the bag
// that carries the list, laid out again as the writer rewrites it.
void setCounts(CommandFile& file, ListCounts counts) {
  if (!file.listed) return;
  LeadLayout layout;
  layoutLead(file.plan, counts, &layout);
  const LeadPiece* carrier = carrierPiece(layout);
  std::memcpy(file.lead.data() + layout.carrierPlace.at, carrier->bytes, carrier->size);
}

// The counts a file holds where `file` has them, or none yet.
ListCounts countsIn(const CommandFile& file, const std::vector<std::uint8_t>& window) {
  if (!file.listed || file.payloadLengthAt + 4 > window.size()) return ListCounts{};
  return ListCounts{getU32(window.data(), file.entryCountAt),
                    getU32(window.data(), file.payloadLengthAt)};
}

// The files of every shape, without and with the application name, in
// the order they are tried.
constexpr std::size_t FILE_COUNT = 2 * (sizeof SHAPES / sizeof SHAPES[0]);

void commandFiles(const std::string& name, std::vector<CommandFile>& files) {
  files.resize(FILE_COUNT);
  for (std::size_t i = 0; i < FILE_COUNT; i += 2) {
    makeCommandFile(SHAPES[i / 2], nullptr, ListCounts{}, files[i]);
    makeCommandFile(SHAPES[i / 2], &name, ListCounts{}, files[i + 1]);
  }
}

const CommandShape& shapeOf(std::size_t file) { return SHAPES[file / 2]; }
bool namedIn(std::size_t file) { return file % 2 != 0; }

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

void put(ScriptOutput& script, const char* bytes, std::size_t count) {
  if (script.spilled) {
    std::fwrite(bytes, 1, count, script.out);
    return;
  }
  script.held.append(bytes, count);
  if (script.out != nullptr && script.held.size() >= script.holdLimit) {
    std::fwrite(script.held.data(), 1, script.held.size(), script.out);
    script.held.clear();
    script.held.shrink_to_fit();
    script.spilled = true;
  }
}

void put(ScriptOutput& script, const std::string& text) { put(script, text.data(), text.size()); }

void putHead(ScriptOutput& script, const QorvenCommand& command) {
  std::string head = SCRIPT_HEAD;
  head += SCRIPT_OUTPUT_GUARD;
  if (command.listed) {
    head += SCRIPT_LIST_NOTE;
    head += SCRIPT_LIST_GROUP[0];
  }
  head += "\"${QORVEN:-qorven}\"";
  // Appended piece by piece: gcc 12 takes `" " + text` for an overlapping
  // copy when it optimizes.
  for (const std::string& option : command.options) {
    head += ' ';
    head += shellQuoted(option);
  }
  if (!command.listed) {
    head += SCRIPT_OUTPUT_WORD;
    head += '\n';
  } else {
    head += " /dev/stdin";
    head += SCRIPT_OUTPUT_WORD;
    head += " <<'";
    head += RECREATE_LIST_DELIMITER;
    head += "'\n";
  }
  put(script, head);
}

void putTail(ScriptOutput& script, const QorvenCommand& command) {
  if (!command.listed) return;
  std::string tail = RECREATE_LIST_DELIMITER;
  tail += '\n';
  tail += SCRIPT_LIST_GROUP[1];
  put(script, tail);
}

// The list, taken as it is read: names each with its zero byte, then one
// more zero, which ends the file. A zero is a name's end only once a byte
// follows it, so the piece it ends is held until then. Each name that a
// line gives becomes that line of the script; from the first that none
// gives on, the rest is only counted.
struct ListTaker {
  ScriptOutput* script = nullptr;
  std::uint64_t start = 0;  // the list's offset in the file
  std::uint64_t taken = 0;  // bytes of it so far
  std::uint64_t zeros = 0;
  // The piece since the last zero: its offset, and its bytes while it could
  // still be a name a line gives.
  std::uint64_t pieceAt = 0;
  std::uint8_t piece[API_PIECE_CAPACITY];
  std::size_t pieceLength = 0;
  bool pieceTooLong = false;
  // The piece the last zero ended, until a byte after that zero comes.
  std::uint64_t heldAt = 0;
  std::uint8_t held[API_PIECE_CAPACITY];
  std::size_t heldLength = 0;
  bool heldTooLong = false;
  bool holding = false;
  std::uint64_t refusedAt = UINT64_MAX;  // the first name no line gives
};

void takeName(ListTaker& list) {
  if (list.refusedAt != UINT64_MAX) return;
  if (list.heldTooLong ||
      (list.heldLength != 0 && apiNameFit(list.held, list.heldLength, nullptr) != API_NAME_FITS)) {
    list.refusedAt = list.heldAt;
    return;
  }
  // A line that begins with a comma gives the empty name.
  if (list.heldLength == 0) put(*list.script, ",", 1);
  put(*list.script, reinterpret_cast<const char*>(list.held), list.heldLength);
  put(*list.script, "\n", 1);
}

void takeListBytes(ListTaker& list, const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    if (list.holding) {
      takeName(list);
      list.holding = false;
    }
    const void* zero = std::memchr(bytes + i, 0, count - i);
    std::size_t end = zero != nullptr
                          ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes)
                          : count;
    std::size_t length = end - i;
    if (list.pieceTooLong || list.pieceLength + length > API_PIECE_CAPACITY) {
      list.pieceTooLong = true;
    } else {
      std::memcpy(list.piece + list.pieceLength, bytes + i, length);
      list.pieceLength += length;
    }
    if (zero == nullptr) break;
    ++list.zeros;
    list.heldAt = list.pieceAt;
    std::memcpy(list.held, list.piece, list.pieceLength);
    list.heldLength = list.pieceLength;
    list.heldTooLong = list.pieceTooLong;
    list.holding = true;
    list.pieceAt = list.start + list.taken + end + 1;
    list.pieceLength = 0;
    list.pieceTooLong = false;
    i = end + 1;
  }
  list.taken += count;
}

// Where the list departs from every list a command writes, UINT64_MAX when
// it is one; `record` says which record the departure stands in. The last
// byte must be a zero with an empty piece before it: the final zero after
// the last name's.
std::uint64_t listDeparture(const ListTaker& list, const char** record) {
  *record = RECORD_NAME_API_LIST;
  std::uint64_t end = list.start + list.taken;
  if (!list.holding) return end;
  if (list.refusedAt != UINT64_MAX) {
    *record = RECORD_NAME_API_NAME;
    return list.refusedAt;
  }
  if (list.heldLength != 0 || list.heldTooLong) return end;
  return UINT64_MAX;
}

ListCounts countsOf(std::uint64_t zeros, std::uint64_t length) {
  ListCounts counts;
  if (length == 0) return counts;
  counts.payloadLength = static_cast<std::uint32_t>(length);
  counts.entryCount = zeros > 0 ? static_cast<std::uint32_t>(zeros - 1) : 0;
  return counts;
}

// Reads the file's front into `window`: as much as the command's file that
// follows it furthest goes before its list, and no more, so that a stream
// is never asked for a byte past its last bag.
int readLead(InputFile& in, bool regular, std::vector<std::uint8_t>& window,
             std::vector<CommandFile>& files) {
  for (;;) {
    commandFiles(applicationNameIn(window), files);
    std::size_t need = window.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
      CommandFile& file = files[i];
      setCounts(file, countsIn(file, window));
      std::size_t departs = firstDifference(file.lead, window);
      // Until its counts are read, a file departs at its bag's dataSize
      // only for want of them.
      std::size_t wants = departs == window.size() ? file.lead.size() : 0;
      if (file.listed && departs >= file.dataSizeAt && file.payloadLengthAt + 4 > window.size()) {
        wants = file.payloadLengthAt + 4;
      }
      // Until the name is read, a file with one departs at its bag's
      // dataSize only for want of it: the bag says how long it is.
      if (namedIn(i) && departs >= APPLICATION_SIZES_AT && !nameComplete(window)) {
        std::size_t claimed = NAME_AT;
        if (window.size() >= NAME_AT) {
          std::uint64_t length =
              getU32(window.data(), NAME_AT - INFO_BLOCK_SIZE + INFO_PAYLOAD_LENGTH_OFFSET);
          claimed += static_cast<std::size_t>(length < RECREATE_NAME_LIMIT + 1 ? length
                                                                          : RECREATE_NAME_LIMIT + 1);
        }
        if (claimed > wants) wants = claimed;
      }
      if (wants > need) need = wants;
    }
    if (need <= window.size()) return IO_OK;
    // A regular file never blocks: it is read in larger steps.
    if (regular && need < window.size() + 4096) need = window.size() + 4096;
    if (need > LEAD_LIMIT) need = LEAD_LIMIT;
    if (need <= window.size()) return IO_OK;
    std::size_t at = window.size();
    window.resize(need);
    std::size_t got = 0;
    int status = readSome(in, window.data() + at, need - at, &got);
    window.resize(at + got);
    if (status != IO_OK) return status;
    if (got == 0) return IO_OK;
  }
}

}  // namespace

RecreateOutcome recreateFile(InputFile& in, ScriptOutput& script, QorvenCommand* command,
                             UnwrittenPart* part) {
  *part = UnwrittenPart{};
  bool regular = false;
  readSizeFor(in, 1, &regular);
  std::vector<std::uint8_t> window;
  std::vector<CommandFile> files;
  if (readLead(in, regular, window, files) != IO_OK) {
    part->offset = window.size();
    return RECREATE_READ_ERROR;
  }
  std::string name = applicationNameIn(window);

  // The command whose file the front is, with the counts the file holds.
  commandFiles(name, files);
  std::size_t found = FILE_COUNT;
  bool countsMatter = false;  // whether some file departs only at or after its counts
  for (std::size_t i = 0; i < files.size(); ++i) {
    CommandFile& file = files[i];
    setCounts(file, countsIn(file, window));
    std::size_t departs = firstDifference(file.lead, window);
    if (file.listed && departs > file.dataSizeAt) countsMatter = true;
    if (found == FILE_COUNT && departs == file.lead.size()) found = i;
  }
  const CommandFile* foundFile = found < FILE_COUNT ? &files[found] : nullptr;

  ListTaker list;
  list.script = &script;
  if (foundFile != nullptr) {
    command->options = optionsOf(shapeOf(found), namedIn(found), name);
    command->listed = foundFile->listed;
    putHead(script, *command);
  }
  bool taking = foundFile != nullptr && foundFile->listed;
  // A stream's list is as long as its bag says.
  std::uint64_t streamList = taking ? countsIn(*foundFile, window).payloadLength : 0;
  if (taking) {
    list.start = foundFile->lead.size();
    list.pieceAt = list.start;
    std::uint64_t inWindow = window.size() - foundFile->lead.size();
    if (!regular && inWindow > streamList) inWindow = streamList;
    takeListBytes(list, window.data() + foundFile->lead.size(), static_cast<std::size_t>(inWindow));
  }

  // The rest, after the window: a regular file to its end where a command's
  // file may still depart there or in its counts, a stream only as far as
  // the list its bag promises.
  std::uint64_t restBytes = 0;
  std::uint64_t restZeros = 0;
  bool oversized = false;
  if (regular ? (foundFile != nullptr || countsMatter) : taking) {
    std::vector<std::uint8_t> piece(READ_PIECE);
    for (;;) {
      std::size_t want = READ_PIECE;
      if (!regular) {
        if (list.taken >= streamList) break;
        std::uint64_t left = streamList - list.taken;
        if (left < want) want = static_cast<std::size_t>(left);
      }
      std::size_t got = 0;
      if (readSome(in, piece.data(), want, &got) != IO_OK) {
        part->offset = window.size() + restBytes;
        return RECREATE_READ_ERROR;
      }
      if (got == 0) break;
      if (taking) takeListBytes(list, piece.data(), got);
      for (std::size_t i = 0; i < got; ++i) restZeros += piece[i] == 0 ? 1u : 0u;
      restBytes += got;
      if (restBytes > LIST_LIMIT) {
        oversized = true;
        break;
      }
    }
  }

  std::uint64_t size = window.size() + restBytes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    CommandFile& file = files[i];
    bool isFound = i == found;
    if (file.listed && regular && !oversized) {
      // The counts of the list that the file holds after this file's
      // lead, to its end.
      std::size_t start = file.lead.size();
      std::uint64_t zeros = restZeros;
      for (std::size_t at = start; at < window.size(); ++at) zeros += window[at] == 0 ? 1u : 0u;
      setCounts(file, countsOf(zeros, start < size ? size - start : 0));
    } else if (isFound && taking && !oversized) {
      setCounts(file, countsOf(list.zeros, list.taken));
    }
    std::uint64_t departs = firstDifference(file.lead, window);
    const char* record = nullptr;
    if (departs == file.lead.size() && isFound && oversized) {
      departs = file.payloadLengthAt;
    } else if (departs == file.lead.size() && isFound && file.listed) {
      departs = listDeparture(list, &record);
    } else if (departs == file.lead.size() && isFound) {
      departs = !regular || departs == size ? UINT64_MAX : departs;
    }
    if (departs == UINT64_MAX) {
      putTail(script, *command);
      if (script.out != nullptr) {
        std::fwrite(script.held.data(), 1, script.held.size(), script.out);
        script.held.clear();
      }
      return RECREATE_WRITTEN;
    }
    if (part->record == nullptr || departs > part->offset) {
      part->offset = departs;
      part->record = record != nullptr ? record : recordAt(file, departs);
    }
  }
  if (!script.spilled) script.held.clear();
  return RECREATE_UNWRITTEN;
}

std::vector<QorvenCommand> recreateCommandShapes() {
  std::vector<QorvenCommand> commands;
  const std::string none;
  for (const CommandShape& shape : SHAPES) {
    CommandFile file;
    makeCommandFile(shape, nullptr, ListCounts{}, file);
    commands.push_back(QorvenCommand{optionsOf(shape, false, none), file.listed});
  }
  return commands;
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

}  // namespace qorven
