#include "xdc/inspect.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/platform.h"
#include "xdc/zero_bytes.h"

namespace qorven {

namespace {

// Every problem the reader reports, as printf formats. The offset of the byte
// each concerns goes with it; man/xdcdump.1.in lists them all.
// The file header and the bags.
// the file ends inside its header: the bytes there are, and a header's size.
constexpr const char* INSPECT_MSG_FILE_HEADER_CUT = "file header is cut short: %llu of %llu bytes";
constexpr const char* INSPECT_MSG_BAGF_MAGIC = "BAGF magic is wrong";
constexpr const char* INSPECT_MSG_NO_XDC_DATA =
    "no XDC data file: the stream is not read past its header";
// %s is the plural's "s".
constexpr const char* INSPECT_MSG_BAG_COUNT = "bagCount is %u but the file holds %u bag%s";
constexpr const char* INSPECT_MSG_BAG_HEADER_CUT = "bag %u header is cut short: %llu of %llu bytes";
constexpr const char* INSPECT_MSG_UNKNOWN_KIND = "unknown bag kind %u";
// the kind's article and name, then the name it must have.
constexpr const char* INSPECT_MSG_BAG_NAME = "name of %s %s bag is not \"%s\"";
constexpr const char* INSPECT_MSG_BAG_DESCRIPTION =
    "description of %s %s bag is none of its known ones";
constexpr const char* INSPECT_MSG_DATA_SIZE_SMALL =
    "dataSize %u is too small for its %llu-byte block";
constexpr const char* INSPECT_MSG_DATA_SIZE_PAST_END = "dataSize %u runs past the end of the file";
constexpr const char* INSPECT_MSG_TRAILING_COUNTED = "%llu trailing bytes after the last bag";
// of a stream, whose trailing bytes are not counted.
constexpr const char* INSPECT_MSG_TRAILING = "trailing bytes after the last bag";
// A field: its name (INSPECT_FIELD_...) fills the first %s.
// a field, a part of it (or nothing), the first byte that is not zero.
constexpr const char* INSPECT_MSG_NOT_ZERO = "%s%s is not zero (0x%02x)";
constexpr const char* INSPECT_MSG_VALUE = "%s is %u, expected %u";
constexpr const char* INSPECT_MSG_NAME_LENGTH =
    "%s length %llu is over the field's %llu characters";
// The blocks after a bag header.
constexpr const char* INSPECT_MSG_PAYLOAD_LENGTH =
    "payloadLength %u disagrees with dataSize %u, which leaves %llu bytes";
constexpr const char* INSPECT_MSG_ENTRIES_WITHOUT_LIST = "entryCount is %u but no list follows";
constexpr const char* INSPECT_MSG_SMP_MAGIC = "SMPD magic is wrong";
constexpr const char* INSPECT_MSG_ALL_UNFUNNELLED_RANGE =
    "allApisUnfunnelled is %u, expected 0 or 1";
constexpr const char* INSPECT_MSG_ALL_UNFUNNELLED_WITH_LIST =
    "allApisUnfunnelled is 1 but a list follows";
constexpr const char* INSPECT_MSG_ALL_UNFUNNELLED_NO_LIST =
    "allApisUnfunnelled is 0 but no list follows";
constexpr const char* INSPECT_MSG_NAME_BAG_FLAGS = "flags of %s %s bag are 0x%x, expected 0";
constexpr const char* INSPECT_MSG_UNKNOWN_FLAGS = "unknown flags 0x%x";
constexpr const char* INSPECT_MSG_NAME_BAG_ENTRIES = "entryCount of %s %s bag is %u, expected 0";
// The payloads: the application name and the list.
constexpr const char* INSPECT_MSG_APPLICATION_NAME_ZERO = "application name holds a zero byte";
constexpr const char* INSPECT_MSG_APPLICATION_NAME_END =
    "application name does not end with a zero byte";
constexpr const char* INSPECT_MSG_APPLICATION_NAME_MISSING = "application name is missing";
constexpr const char* INSPECT_MSG_LAST_NAME_END = "last API name lacks its zero byte";
constexpr const char* INSPECT_MSG_LIST_END = "API list does not end with a zero byte";
// %s is the plural's "s".
constexpr const char* INSPECT_MSG_LIST_COUNT = "entryCount is %u but the list holds %llu name%s";
// The reading itself.
// the system's text for the error.
constexpr const char* INSPECT_MSG_READ_ERROR = "read error: %s";
// %u is INSPECT_PROBLEM_LIMIT.
constexpr const char* INSPECT_MSG_STOPPED = "stopped after %u problems: the rest is not read";
// The fields the messages above name.
constexpr const char* INSPECT_FIELD_FILE_HEADER_PADDING = "file header padding";
constexpr const char* INSPECT_FIELD_WORD1 = "word1";
constexpr const char* INSPECT_FIELD_BAG_PADDING = "bag header padding";
constexpr const char* INSPECT_FIELD_NAME = "name";
constexpr const char* INSPECT_FIELD_DESCRIPTION = "description";
constexpr const char* INSPECT_FIELD_FILL = " fill";
constexpr const char* INSPECT_FIELD_INFO_PADDING = "InfoBlock padding";
constexpr const char* INSPECT_FIELD_SMP_WORD1 = "SmpData word1";
constexpr const char* INSPECT_FIELD_SMP_PADDING = "SmpData padding";

constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;
// Most files are a few hundred bytes: those up to this size are read into
// the stack, with nothing allocated.
constexpr std::size_t SMALL_FILE_BUFFER_SIZE = 4096;

// Problems are found in the order of the checks, which is not always that
// of their offsets: a bag's size is known to run past the end only after its
// data, the bag count to be wrong only at the end of the file. They are held
// back and handed to the sink by offset (in the order found, at one
// offset). A file with more problems than are held releases those of the
// bags already read to make room; only the bag count's can come late then.
constexpr std::size_t HELD_PROBLEMS = 128;
constexpr std::size_t PROBLEM_TEXT_SIZE = 256;

// A problem held back is small, so that keeping them in order moves little:
// its text, when the sink wants texts, stays in a slot of its own.
struct HeldProblem {
  std::uint64_t offset;
  const char* pattern;    // the message's format; for a sink that wants no texts, all it gets
  std::uint8_t textSlot;  // where the text is, for a sink that wants texts
};
static_assert(HELD_PROBLEMS <= 256, "a text slot is numbered by one byte");

using ProblemText = char[PROBLEM_TEXT_SIZE];

struct Reader {
  InputFile* in;
  InspectSink* sink;
  std::uint8_t* buffer = nullptr;
  std::size_t bufferSize = READ_BUFFER_SIZE;
  std::size_t position = 0;  // next unread byte in `buffer`
  std::size_t available = 0;
  std::uint64_t offset = 0;         // file offset of the next unread byte
  bool ended = false;               // the end of the file, or a read error, was met
  bool readFailed = false;          // a read error was met; a file cut short is no news then
  bool failed = false;              // a problem was reported
  bool endless = false;             // not a regular file: a stream that may never end
  bool noXdcData = false;           // the magic is wrong: whatever follows is no bag
  bool texts = true;                // the sink wants the problems' texts, not their patterns
  HeldProblem held[HELD_PROBLEMS];  // only the first `heldCount` are ever looked at
  std::size_t heldCount = 0;        // sorted by offset
  // Made at the first problem of a sink that wants texts: most files have none.
  std::unique_ptr<ProblemText[]> textSlots;
  std::uint8_t freeSlots[HELD_PROBLEMS];  // the text slots no held problem uses
  std::size_t freeCount = 0;
  std::uint64_t unitStart = 0;     // offset of the bag being read: no later problem of a
                                   // bag can come before it
  std::uint64_t problemCount = 0;  // reported so far, up to INSPECT_PROBLEM_LIMIT
  bool stopped = false;            // the limit was reached: nothing more is read or reported
  std::uint64_t stoppedAt = 0;     // the offset of the first problem not reported
};

void releaseProblems(Reader& reader, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const HeldProblem& p = reader.held[i];
    if (!reader.texts) {
      reader.sink->problem(p.offset, p.pattern);
      continue;
    }
    reader.sink->problem(p.offset, reader.textSlots[p.textSlot]);
    reader.freeSlots[reader.freeCount++] = p.textSlot;
  }
  for (std::size_t i = count; i < reader.heldCount; ++i) {
    reader.held[i - count] = reader.held[i];
  }
  reader.heldCount -= count;
}

// Room for one more: the problems of bags already read go first, or failing
// that the lowest offset.
void makeRoom(Reader& reader) {
  if (reader.heldCount < HELD_PROBLEMS) return;
  std::size_t settled = 0;
  while (settled < reader.heldCount && reader.held[settled].offset < reader.unitStart) ++settled;
  releaseProblems(reader, settled > 0 ? settled : 1);
}

// The entry for a problem at `offset`, after every one held at or before it.
HeldProblem& holdProblem(Reader& reader, std::uint64_t offset) {
  makeRoom(reader);
  std::size_t at = reader.heldCount;
  while (at > 0 && reader.held[at - 1].offset > offset) {
    reader.held[at] = reader.held[at - 1];
    --at;
  }
  ++reader.heldCount;
  HeldProblem& entry = reader.held[at];
  entry.offset = offset;
  return entry;
}

void problem(Reader& reader, std::uint64_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void problem(Reader& reader, std::uint64_t offset, const char* format, ...) {
  reader.failed = true;
  if (reader.stopped) return;
  if (reader.problemCount == INSPECT_PROBLEM_LIMIT) {
    // A file this broken tells nothing more problem by problem, and a stream
    // of them (a header that promises 2^32-1 bags, then /dev/zero) would
    // never end: reading stops here, and what it would still find unsaid.
    reader.stopped = true;
    reader.stoppedAt = offset;
    reader.ended = true;
    return;
  }
  ++reader.problemCount;
  HeldProblem& entry = holdProblem(reader, offset);
  entry.pattern = format;
  if (!reader.texts) return;
  if (!reader.textSlots) {
    reader.textSlots = std::make_unique_for_overwrite<ProblemText[]>(HELD_PROBLEMS);
    for (std::size_t i = 0; i < HELD_PROBLEMS; ++i) {
      reader.freeSlots[i] = static_cast<std::uint8_t>(HELD_PROBLEMS - 1 - i);
    }
    reader.freeCount = HELD_PROBLEMS;
  }
  entry.textSlot = reader.freeSlots[--reader.freeCount];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reader.textSlots[entry.textSlot], PROBLEM_TEXT_SIZE, format, arguments);
  va_end(arguments);
}

bool refill(Reader& reader) {
  if (reader.ended) return false;
  std::size_t got = 0;
  if (readSome(*reader.in, reader.buffer, reader.bufferSize, &got) != IO_OK) {
    problem(reader, reader.offset, INSPECT_MSG_READ_ERROR, platformErrorText(reader.in->error));
    errno = reader.in->error;
    reader.ended = true;
    reader.readFailed = true;
    return false;
  }
  reader.position = 0;
  reader.available = got;
  if (got == 0) reader.ended = true;
  return got > 0;
}

// Up to `count` bytes; fewer only at the end of the file.
std::size_t readBytes(Reader& reader, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count && !reader.stopped) {
    if (reader.position == reader.available && !refill(reader)) break;
    std::size_t take = reader.available - reader.position;
    if (take > count - done) take = count - done;
    std::memcpy(into + done, reader.buffer + reader.position, take);
    reader.position += take;
    reader.offset += take;
    done += take;
  }
  return done;
}

// Hands the next `count` bytes to `use` in pieces, without copying them;
// returns how many there were before the end of the file.
template <typename Use>
std::uint64_t streamBytes(Reader& reader, std::uint64_t count, Use use) {
  std::uint64_t done = 0;
  while (done < count && !reader.stopped) {
    if (reader.position == reader.available && !refill(reader)) break;
    std::size_t take = reader.available - reader.position;
    if (take > count - done) take = static_cast<std::size_t>(count - done);
    use(reader.buffer + reader.position, take, reader.offset);
    reader.position += take;
    reader.offset += take;
    done += take;
  }
  return done;
}

// `part`, when given, follows `what` in the message: checked before any
// message is made, since nearly every field is well filled.
void expectZeros(Reader& reader, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset,
                 const char* what, const char* part = "") {
  std::size_t i = firstNonZero(bytes, count);
  if (i < count) problem(reader, offset + i, INSPECT_MSG_NOT_ZERO, what, part, bytes[i]);
}

void expectU32(Reader& reader, const std::uint8_t* bytes, std::uint64_t offset, const char* what,
               std::uint32_t expected) {
  std::uint32_t value = getU32(bytes, 0);
  if (value != expected) {
    problem(reader, offset, INSPECT_MSG_VALUE, what, value, expected);
  }
}

// Checks a NameField; returns the length of its text, cut to the field.
std::size_t checkNameField(Reader& reader, const std::uint8_t* field, std::size_t width,
                           std::uint64_t offset, const char* what) {
  std::size_t length = field[0];
  std::size_t room = width - NAME_FIELD_TEXT_OFFSET;
  if (length > room) {
    problem(reader, offset, INSPECT_MSG_NAME_LENGTH, what, static_cast<unsigned long long>(length),
            static_cast<unsigned long long>(room));
    return room;
  }
  std::size_t fill = NAME_FIELD_TEXT_OFFSET + length;
  expectZeros(reader, field + fill, width - fill, offset + fill, what, INSPECT_FIELD_FILL);
  return length;
}

bool textIs(const std::uint8_t* text, std::size_t length, const char* expected) {
  return length == std::strlen(expected) && std::memcmp(text, expected, length) == 0;
}

void checkTexts(Reader& reader, const InspectedBag& bag, const BagKind& kind) {
  if (!textIs(bag.name, bag.nameLength, kind.name)) {
    problem(reader, bag.offset + BAG_NAME_OFFSET, INSPECT_MSG_BAG_NAME, kind.article, kind.kindName,
            kind.name);
  }
  bool known = false;
  for (std::size_t i = 0; i < kind.descriptionCount; ++i) {
    known = known || textIs(bag.description, bag.descriptionLength, kind.descriptions[i]);
  }
  if (!known) {
    problem(reader, bag.offset + BAG_DESCRIPTION_OFFSET, INSPECT_MSG_BAG_DESCRIPTION, kind.article,
            kind.kindName);
  }
}

// Streams an application name payload of `length` bytes: the text, then
// its zero byte. Returns false when the file ended inside it.
bool readApplicationName(Reader& reader, std::uint64_t length) {
  InspectSink& sink = *reader.sink;
  std::uint64_t start = reader.offset;
  std::uint64_t textLength = length - PAYLOAD_END_SIZE;
  std::uint64_t interiorZero = UINT64_MAX;
  std::uint8_t last = 0;
  sink.textStart(TEXT_APPLICATION_NAME);
  std::uint64_t got = streamBytes(
      reader, length, [&](const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
        std::size_t text = count;
        if (offset + count > start + textLength) {
          text = static_cast<std::size_t>(start + textLength - offset);
          last = bytes[text];
        }
        const void* zero = std::memchr(bytes, 0, text);
        if (zero != nullptr && interiorZero == UINT64_MAX) {
          interiorZero =
              offset + static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
        }
        if (text > 0) sink.textBytes(bytes, text);
      });
  sink.textEnd();
  if (got < length) return false;
  if (interiorZero != UINT64_MAX) {
    problem(reader, interiorZero, INSPECT_MSG_APPLICATION_NAME_ZERO);
  }
  if (last != 0) problem(reader, start + textLength, INSPECT_MSG_APPLICATION_NAME_END);
  return true;
}

// Where the reading of an ApiList stands, from one piece of it to the next.
struct ApiListScan {
  InspectSink* sink;
  std::uint64_t namesLength;  // bytes before the list's final zero byte
  std::uint64_t index = 0;    // bytes of the list taken so far
  std::uint64_t names = 0;
  bool inName = false;
  std::uint8_t last = 0;  // the last byte past the names: the final zero, if all is well
};

// Takes the names' bytes from one piece of the list, telling the sink of
// each name as it goes.
void scanApiListPiece(ApiListScan& scan, const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count && scan.index < scan.namesLength) {
    if (!scan.inName) {
      scan.sink->textStart(TEXT_API_NAME);
      scan.inName = true;
    }
    std::size_t room = count - i;
    if (room > scan.namesLength - scan.index) {
      room = static_cast<std::size_t>(scan.namesLength - scan.index);
    }
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes + i, 0, room));
    std::size_t run = zero != nullptr ? static_cast<std::size_t>(zero - (bytes + i)) : room;
    if (run > 0) scan.sink->textBytes(bytes + i, run);
    i += run;
    scan.index += run;
    if (zero != nullptr) {
      scan.sink->textEnd();
      scan.inName = false;
      ++scan.names;
      ++i;
      ++scan.index;
    }
  }
  if (i < count) scan.last = bytes[count - 1];
}

// Streams an ApiList payload of `length` bytes: names, each with its zero
// byte, then the final zero byte. Returns false when the file ended inside it.
bool readApiList(Reader& reader, std::uint64_t length, std::uint32_t entryCount) {
  std::uint64_t start = reader.offset;
  ApiListScan scan{reader.sink, length - PAYLOAD_END_SIZE};
  std::uint64_t got =
      streamBytes(reader, length, [&](const std::uint8_t* bytes, std::size_t count, std::uint64_t) {
        scanApiListPiece(scan, bytes, count);
      });
  if (scan.inName) reader.sink->textEnd();
  if (got < length) return false;
  if (scan.inName) {
    problem(reader, start + scan.namesLength, INSPECT_MSG_LAST_NAME_END);
    ++scan.names;
  }
  if (scan.last != 0) {
    problem(reader, start + scan.namesLength, INSPECT_MSG_LIST_END);
  }
  if (scan.names != entryCount) {
    problem(reader, start, INSPECT_MSG_LIST_COUNT, entryCount,
            static_cast<unsigned long long>(scan.names), scan.names == 1 ? "" : "s");
  }
  return true;
}

// Reads the rest of a bag's data after its block; false when the file ended.
bool skipData(Reader& reader, std::uint64_t count) {
  std::uint64_t got =
      streamBytes(reader, count, [](const std::uint8_t*, std::size_t, std::uint64_t) {});
  return got == count;
}

void reportShortBag(Reader& reader, const InspectedBag& bag) {
  if (reader.readFailed) return;
  problem(reader, bag.offset + BAG_DATA_SIZE_OFFSET, INSPECT_MSG_DATA_SIZE_PAST_END, bag.dataSize);
}

InspectedBag decodeBagHeader(const std::uint8_t* header, std::uint64_t offset, std::uint32_t index,
                             const BagKind* kind) {
  InspectedBag bag{};
  bag.offset = offset;
  bag.index = index;
  bag.kind = getU32(header, BAG_KIND_OFFSET);
  bag.kindName = kind != nullptr ? kind->kindName : "unknown";
  bag.dataSize = getU32(header, BAG_DATA_SIZE_OFFSET);
  bag.name = header + BAG_NAME_OFFSET + NAME_FIELD_TEXT_OFFSET;
  bag.description = header + BAG_DESCRIPTION_OFFSET + NAME_FIELD_TEXT_OFFSET;
  return bag;
}

// Checks the header's own fields and tells the sink of the bag, whose kind
// is `kind`, or null for one the format does not know.
InspectedBag readBagHeader(Reader& reader, const std::uint8_t* header, std::uint64_t offset,
                           std::uint32_t index, const BagKind* kind) {
  InspectedBag bag = decodeBagHeader(header, offset, index, kind);
  expectZeros(reader, header + BAG_PADDING_OFFSET, BAG_PADDING_SIZE, offset + BAG_PADDING_OFFSET,
              INSPECT_FIELD_BAG_PADDING);
  bag.nameLength = checkNameField(reader, header + BAG_NAME_OFFSET, NAME_FIELD_WIDTH,
                                  offset + BAG_NAME_OFFSET, INSPECT_FIELD_NAME);
  bag.descriptionLength =
      checkNameField(reader, header + BAG_DESCRIPTION_OFFSET, DESCRIPTION_FIELD_WIDTH,
                     offset + BAG_DESCRIPTION_OFFSET, INSPECT_FIELD_DESCRIPTION);
  expectZeros(reader, header + BAG_TAIL_OFFSET, BAG_TAIL_SIZE, offset + BAG_TAIL_OFFSET,
              INSPECT_FIELD_BAG_PADDING);
  reader.sink->bag(bag);
  if (kind != nullptr) checkTexts(reader, bag, *kind);
  return bag;
}

// What a bag's block says of the payload after it, with the offsets of the
// fields that say it.
struct PayloadClaim {
  std::uint32_t entryCount;
  std::uint32_t payloadLength;
  std::uint64_t entryCountOffset;
  std::uint64_t payloadLengthOffset;
};

PayloadClaim checkSmpData(Reader& reader, const std::uint8_t* block, std::uint64_t at,
                          std::uint64_t region) {
  SmpData data = decodeSmpData(block);
  reader.sink->smpData(data);
  if (std::memcmp(block + SMP_MAGIC_OFFSET, SMP_DATA_MAGIC, MAGIC_SIZE) != 0) {
    problem(reader, at + SMP_MAGIC_OFFSET, INSPECT_MSG_SMP_MAGIC);
  }
  expectU32(reader, block + SMP_WORD1_OFFSET, at + SMP_WORD1_OFFSET, INSPECT_FIELD_SMP_WORD1,
            SMP_DATA_WORD1);
  std::uint64_t allAt = at + SMP_ALL_UNFUNNELLED_OFFSET;
  if (data.allApisUnfunnelled > 1) {
    problem(reader, allAt, INSPECT_MSG_ALL_UNFUNNELLED_RANGE, data.allApisUnfunnelled);
  } else if (data.allApisUnfunnelled == 1 && region != 0) {
    problem(reader, allAt, INSPECT_MSG_ALL_UNFUNNELLED_WITH_LIST);
  } else if (data.allApisUnfunnelled == 0 && region == 0) {
    problem(reader, allAt, INSPECT_MSG_ALL_UNFUNNELLED_NO_LIST);
  }
  expectZeros(reader, block + SMP_PADDING_OFFSET, SMP_PADDING_SIZE, at + SMP_PADDING_OFFSET,
              INSPECT_FIELD_SMP_PADDING);
  return PayloadClaim{data.entryCount, data.payloadLength, at + SMP_ENTRY_COUNT_OFFSET,
                      at + SMP_PAYLOAD_LENGTH_OFFSET};
}

PayloadClaim checkInfoBlock(Reader& reader, const BagKind& kind, const std::uint8_t* block,
                            std::uint64_t at) {
  InfoBlock info = decodeInfoBlock(block);
  reader.sink->infoBlock(info);
  // A bag that carries the application name holds neither flags nor a list.
  bool carriesName = kind.payload == BAG_PAYLOAD_APPLICATION_NAME;
  if (carriesName && info.flags != 0) {
    problem(reader, at + INFO_FLAGS_OFFSET, INSPECT_MSG_NAME_BAG_FLAGS, kind.article, kind.kindName,
            info.flags);
  } else if ((info.flags & ~INFO_KNOWN_FLAGS) != 0) {
    problem(reader, at + INFO_FLAGS_OFFSET, INSPECT_MSG_UNKNOWN_FLAGS,
            info.flags & ~INFO_KNOWN_FLAGS);
  }
  if (carriesName && info.entryCount != 0) {
    problem(reader, at + INFO_ENTRY_COUNT_OFFSET, INSPECT_MSG_NAME_BAG_ENTRIES, kind.article,
            kind.kindName, info.entryCount);
  }
  expectZeros(reader, block + INFO_PADDING_OFFSET, INFO_PADDING_SIZE, at + INFO_PADDING_OFFSET,
              INSPECT_FIELD_INFO_PADDING);
  return PayloadClaim{info.entryCount, info.payloadLength, at + INFO_ENTRY_COUNT_OFFSET,
                      at + INFO_PAYLOAD_LENGTH_OFFSET};
}

// Room for the largest block a bag's data opens with.
constexpr std::size_t LARGEST_BLOCK_SIZE =
    SMP_DATA_SIZE > INFO_BLOCK_SIZE ? SMP_DATA_SIZE : INFO_BLOCK_SIZE;

// The block at the start of a known bag's data, then what follows it;
// false when the file ended inside them.
bool readBlockAndPayload(Reader& reader, const InspectedBag& bag, const BagKind& kind) {
  std::size_t blockSize = bagBlockSize(kind.block);
  std::uint8_t block[LARGEST_BLOCK_SIZE];
  assert(blockSize <= sizeof block);
  std::uint64_t at = reader.offset;
  if (readBytes(reader, block, blockSize) < blockSize) return false;
  std::uint64_t region = bag.dataSize - blockSize;
  PayloadClaim claim{};
  switch (kind.block) {
    case BAG_BLOCK_INFO:
      claim = checkInfoBlock(reader, kind, block, at);
      break;
    case BAG_BLOCK_SMP:
      claim = checkSmpData(reader, block, at, region);
      break;
  }
  if (claim.payloadLength != region) {
    problem(reader, claim.payloadLengthOffset, INSPECT_MSG_PAYLOAD_LENGTH, claim.payloadLength,
            bag.dataSize, static_cast<unsigned long long>(region));
  }
  if (region == 0 && claim.entryCount != 0) {
    problem(reader, claim.entryCountOffset, INSPECT_MSG_ENTRIES_WITHOUT_LIST, claim.entryCount);
  }
  switch (kind.payload) {
    case BAG_PAYLOAD_API_LIST:
      return region == 0 || readApiList(reader, region, claim.entryCount);
    case BAG_PAYLOAD_APPLICATION_NAME:
      if (region > 0) return readApplicationName(reader, region);
      problem(reader, reader.offset, INSPECT_MSG_APPLICATION_NAME_MISSING);
      return true;
  }
  return true;
}

// One bag whose header is in `header`; false when the file ended inside it.
bool readBag(Reader& reader, const std::uint8_t* header, std::uint64_t offset,
             std::uint32_t index) {
  const BagKind* kind = findBagKind(getU32(header, BAG_KIND_OFFSET));
  InspectedBag bag = readBagHeader(reader, header, offset, index, kind);
  bool complete;
  if (kind == nullptr) {
    problem(reader, offset + BAG_KIND_OFFSET, INSPECT_MSG_UNKNOWN_KIND, bag.kind);
    complete = skipData(reader, bag.dataSize);
  } else if (bag.dataSize < bagBlockSize(kind->block)) {
    problem(reader, offset + BAG_DATA_SIZE_OFFSET, INSPECT_MSG_DATA_SIZE_SMALL, bag.dataSize,
            static_cast<unsigned long long>(bagBlockSize(kind->block)));
    complete = skipData(reader, bag.dataSize);
  } else {
    complete = readBlockAndPayload(reader, bag, *kind);
  }
  reader.sink->bagEnd();
  if (!complete) reportShortBag(reader, bag);
  return complete;
}

// The file header; false when the file is too short to hold one.
bool readFileHeader(Reader& reader, std::uint32_t* bagCount) {
  std::uint8_t header[FILE_HEADER_SIZE];
  std::size_t got = readBytes(reader, header, FILE_HEADER_SIZE);
  if (got < FILE_HEADER_SIZE) {
    if (!reader.readFailed) {
      problem(reader, got, INSPECT_MSG_FILE_HEADER_CUT, static_cast<unsigned long long>(got),
              static_cast<unsigned long long>(FILE_HEADER_SIZE));
    }
    return false;
  }
  *bagCount = getU32(header, FILE_HEADER_BAG_COUNT_OFFSET);
  reader.sink->header(*bagCount);
  if (std::memcmp(header + FILE_HEADER_MAGIC_OFFSET, FILE_HEADER_MAGIC, MAGIC_SIZE) != 0) {
    problem(reader, FILE_HEADER_MAGIC_OFFSET, INSPECT_MSG_BAGF_MAGIC);
    reader.noXdcData = true;
  }
  expectU32(reader, header + FILE_HEADER_WORD1_OFFSET, FILE_HEADER_WORD1_OFFSET,
            INSPECT_FIELD_WORD1, FILE_HEADER_WORD1);
  expectZeros(reader, header + FILE_HEADER_PADDING_OFFSET, FILE_HEADER_PADDING_SIZE,
              FILE_HEADER_PADDING_OFFSET, INSPECT_FIELD_FILE_HEADER_PADDING);
  return true;
}

// Past the counted bags: whether the next bytes look like another bag, or
// are bytes that belong to none (reported, and read to the end).
bool startsAnotherBag(Reader& reader, const std::uint8_t* header, std::size_t headerBytes,
                      std::uint64_t offset) {
  if (headerBytes == BAG_HEADER_SIZE && findBagKind(getU32(header, BAG_KIND_OFFSET)) != nullptr) {
    return true;
  }
  if (reader.endless) {
    // Counting them could mean reading for ever, as from /dev/zero.
    problem(reader, offset, INSPECT_MSG_TRAILING);
    return false;
  }
  skipData(reader, UINT64_MAX);
  problem(reader, offset, INSPECT_MSG_TRAILING_COUNTED,
          static_cast<unsigned long long>(reader.offset - offset));
  return false;
}

// Reads bags until the file ends; returns how many there were.
std::uint32_t readBags(Reader& reader, std::uint32_t bagCount) {
  std::uint32_t bags = 0;
  for (;;) {
    // A stream is not read past the last bag its header promises: its writer
    // may keep it open after a whole file, and a read would wait for ever. A
    // stream that is no XDC data promised nothing, so its next bytes are
    // looked at to say what they are not.
    if (bags >= bagCount && reader.endless && !reader.noXdcData) break;
    std::uint64_t offset = reader.offset;
    reader.unitStart = offset;
    std::uint8_t header[BAG_HEADER_SIZE];
    std::size_t headerBytes = readBytes(reader, header, BAG_HEADER_SIZE);
    if (headerBytes == 0) break;
    if (bags >= bagCount && !startsAnotherBag(reader, header, headerBytes, offset)) break;
    if (headerBytes < BAG_HEADER_SIZE) {
      if (reader.readFailed) break;
      problem(reader, offset, INSPECT_MSG_BAG_HEADER_CUT, bags + 1,
              static_cast<unsigned long long>(headerBytes),
              static_cast<unsigned long long>(BAG_HEADER_SIZE));
      return bags + 1;
    }
    ++bags;
    if (!readBag(reader, header, offset, bags)) break;
  }
  return bags;
}

void readFile(Reader& reader) {
  std::uint32_t bagCount = 0;
  if (!readFileHeader(reader, &bagCount)) return;
  if (reader.noXdcData && reader.endless && bagCount != 0) {
    // The counts and sizes that follow are random bytes: following them
    // could mean reading for ever, as from /dev/urandom. A regular file
    // ends, and is read through for all it holds; where no bag is promised
    // (/dev/zero), the check for trailing bytes stops at the first bytes
    // past the header, as it did before.
    problem(reader, FILE_HEADER_SIZE, INSPECT_MSG_NO_XDC_DATA);
    return;
  }
  std::uint32_t bags = readBags(reader, bagCount);
  if (bags != bagCount) {
    problem(reader, FILE_HEADER_BAG_COUNT_OFFSET, INSPECT_MSG_BAG_COUNT, bagCount, bags,
            bags == 1 ? "" : "s");
  }
}

}  // namespace

int inspectXdcFile(InputFile& in, InspectSink& sink) {
  Reader reader;
  reader.in = &in;
  reader.sink = &sink;
  reader.texts = sink.wantsProblemTexts();
  // A small file is read whole, and its end seen, in one call.
  bool regular = false;
  reader.bufferSize = readSizeFor(in, READ_BUFFER_SIZE, &regular);
  reader.endless = !regular;
  // Neither is cleared: only the bytes read into it are ever looked at.
  std::uint8_t small[SMALL_FILE_BUFFER_SIZE];
  std::unique_ptr<std::uint8_t[]> large;
  if (reader.bufferSize <= sizeof small) {
    reader.buffer = small;
  } else {
    large = std::make_unique_for_overwrite<std::uint8_t[]>(reader.bufferSize);
    reader.buffer = large.get();
  }

  readFile(reader);
  releaseProblems(reader, reader.heldCount);
  if (reader.stopped && !reader.texts) {
    sink.problem(reader.stoppedAt, INSPECT_MSG_STOPPED);
  } else if (reader.stopped) {
    char text[PROBLEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, INSPECT_MSG_STOPPED, INSPECT_PROBLEM_LIMIT);
    sink.problem(reader.stoppedAt, text);
  }
  return reader.failed ? 1 : 0;
}

}  // namespace qorven
