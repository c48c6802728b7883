#include "xdc/inspect.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xdc/records.h"

namespace qorven {

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

struct Reader {
  InputFile* in;
  const InspectSink* sink;
  std::uint8_t buffer[READ_BUFFER_SIZE];
  std::size_t position = 0;  // next unread byte in `buffer`
  std::size_t available = 0;
  std::uint64_t offset = 0;  // file offset of the next unread byte
  bool ended = false;        // the end of the file, or a read error, was met
  bool readFailed = false;   // a read error was met; a file cut short is no news then
  bool failed = false;       // a problem was reported
};

void problem(Reader& reader, std::uint64_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void problem(Reader& reader, std::uint64_t offset, const char* format, ...) {
  char message[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  reader.failed = true;
  reader.sink->problem(reader.sink->context, offset, message);
}

bool refill(Reader& reader) {
  if (reader.ended) return false;
  std::size_t got = 0;
  if (readSome(*reader.in, reader.buffer, READ_BUFFER_SIZE, &got) != IO_OK) {
    int error = errno;
    problem(reader, reader.offset, "read error: %s", std::strerror(error));
    errno = error;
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
  while (done < count) {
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
  while (done < count) {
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

std::uint32_t getU32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void expectZeros(Reader& reader, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset,
                 const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) {
      problem(reader, offset + i, "%s is not zero (0x%02x)", what, bytes[i]);
      return;
    }
  }
}

void expectU32(Reader& reader, const std::uint8_t* bytes, std::uint64_t offset, const char* what,
               std::uint32_t expected) {
  std::uint32_t value = getU32(bytes);
  if (value != expected) {
    problem(reader, offset, "%s is %u, expected %u", what, value, expected);
  }
}

// Checks a NameField; returns the length of its text, cut to the field.
std::size_t checkNameField(Reader& reader, const std::uint8_t* field, std::size_t width,
                           std::uint64_t offset, const char* what) {
  std::size_t length = field[0];
  if (length > width - 1) {
    problem(reader, offset, "%s length %zu is over the field's %zu characters", what, length,
            width - 1);
    return width - 1;
  }
  char fill[64];
  std::snprintf(fill, sizeof fill, "%s fill", what);
  expectZeros(reader, field + 1 + length, width - 1 - length, offset + 1 + length, fill);
  return length;
}

bool textIs(const std::uint8_t* text, std::size_t length, const char* expected) {
  return length == std::strlen(expected) && std::memcmp(text, expected, length) == 0;
}

const char* kindName(std::uint32_t kind) {
  switch (kind) {
    case BAG_KIND_SMP:
      return "SMP";
    case BAG_KIND_INFO:
      return "module info";
    case BAG_KIND_APPLICATION:
      return "application";
    default:
      return "unknown";
  }
}

// The name and the descriptions a bag of each kind may carry.
struct KindTexts {
  std::uint32_t kind;
  const char* name;
  const char* descriptions[4];
};

constexpr KindTexts KIND_TEXTS[] = {
    {BAG_KIND_SMP, "SMP_Bag", {"MT Safe OZT", "APIs not to be funnelled", nullptr}},
    {BAG_KIND_INFO, "QEV_Bag", {"MT Safe OZT", "QEV OZT Info", "APIs to be funnelled", nullptr}},
    {BAG_KIND_APPLICATION, "QEV Application", {"Application name", nullptr}},
};

void checkTexts(Reader& reader, const InspectedBag& bag) {
  for (const KindTexts& texts : KIND_TEXTS) {
    if (texts.kind != bag.kind) continue;
    if (!textIs(bag.name, bag.nameLength, texts.name)) {
      problem(reader, bag.offset + 12, "name of a %s bag is not \"%s\"", bag.kindName, texts.name);
    }
    bool known = false;
    for (const char* const* d = texts.descriptions; *d != nullptr; ++d) {
      known = known || textIs(bag.description, bag.descriptionLength, *d);
    }
    if (!known) {
      problem(reader, bag.offset + 28, "description of a %s bag is none of its known ones",
              bag.kindName);
    }
  }
}

// Streams an application name payload of `length` bytes: the text, then
// its zero byte. Returns false when the file ended inside it.
bool readApplicationName(Reader& reader, std::uint64_t length) {
  const InspectSink& sink = *reader.sink;
  std::uint64_t start = reader.offset;
  std::uint64_t textLength = length - 1;
  std::uint64_t interiorZero = UINT64_MAX;
  std::uint8_t last = 0;
  sink.textStart(sink.context, TEXT_APPLICATION_NAME);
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
        if (text > 0) sink.textBytes(sink.context, bytes, text);
      });
  sink.textEnd(sink.context);
  if (got < length) return false;
  if (interiorZero != UINT64_MAX) {
    problem(reader, interiorZero, "application name holds a zero byte");
  }
  if (last != 0)
    problem(reader, start + textLength, "application name does not end with a zero byte");
  return true;
}

// Streams an ApiList payload of `length` bytes: names, each with its zero
// byte, then the final zero byte. Returns false when the file ended inside it.
bool readApiList(Reader& reader, std::uint64_t length, std::uint32_t entryCount) {
  const InspectSink& sink = *reader.sink;
  std::uint64_t start = reader.offset;
  std::uint64_t namesLength = length - 1;  // before the final zero byte
  std::uint64_t index = 0;
  std::uint64_t names = 0;
  bool inName = false;
  std::uint8_t last = 0;
  std::uint64_t got =
      streamBytes(reader, length, [&](const std::uint8_t* bytes, std::size_t count, std::uint64_t) {
        std::size_t i = 0;
        while (i < count && index < namesLength) {
          if (!inName) {
            sink.textStart(sink.context, TEXT_API_NAME);
            inName = true;
          }
          std::size_t room = count - i;
          if (room > namesLength - index) room = static_cast<std::size_t>(namesLength - index);
          const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes + i, 0, room));
          std::size_t run = zero != nullptr ? static_cast<std::size_t>(zero - (bytes + i)) : room;
          if (run > 0) sink.textBytes(sink.context, bytes + i, run);
          i += run;
          index += run;
          if (zero != nullptr) {
            sink.textEnd(sink.context);
            inName = false;
            ++names;
            ++i;
            ++index;
          }
        }
        if (i < count) last = bytes[count - 1];
      });
  if (inName) sink.textEnd(sink.context);
  if (got < length) return false;
  if (inName) {
    problem(reader, start + namesLength, "last API name lacks its zero byte");
    ++names;
  }
  if (last != 0) problem(reader, start + namesLength, "API list does not end with a zero byte");
  if (names != entryCount) {
    problem(reader, start, "entryCount is %u but the list holds %llu names", entryCount,
            static_cast<unsigned long long>(names));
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
  problem(reader, bag.offset + 8, "dataSize %u runs past the end of the file", bag.dataSize);
}

// One bag whose header is in `header`; false when the file ended inside it.
bool readBag(Reader& reader, const std::uint8_t* header, std::uint64_t offset,
             std::uint32_t index) {
  const InspectSink& sink = *reader.sink;
  InspectedBag bag{};
  bag.offset = offset;
  bag.index = index;
  bag.kind = getU32(header);
  bag.kindName = kindName(bag.kind);
  bag.dataSize = getU32(header + 8);
  bag.name = header + 13;
  bag.description = header + 29;
  expectZeros(reader, header + 4, 4, offset + 4, "bag header padding");
  bag.nameLength = checkNameField(reader, header + 12, NAME_FIELD_WIDTH, offset + 12, "name");
  bag.descriptionLength =
      checkNameField(reader, header + 28, DESCRIPTION_FIELD_WIDTH, offset + 28, "description");
  expectZeros(reader, header + 60, 20, offset + 60, "bag header padding");
  sink.bag(sink.context, bag);
  checkTexts(reader, bag);

  bool complete = true;
  bool smp = bag.kind == BAG_KIND_SMP;
  bool info = bag.kind == BAG_KIND_INFO || bag.kind == BAG_KIND_APPLICATION;
  std::size_t blockSize = smp ? SMP_DATA_SIZE : INFO_BLOCK_SIZE;
  if (!smp && !info) {
    problem(reader, offset, "unknown bag kind %u", bag.kind);
    complete = skipData(reader, bag.dataSize);
  } else if (bag.dataSize < blockSize) {
    problem(reader, offset + 8, "dataSize %u is too small for its %zu-byte block", bag.dataSize,
            blockSize);
    complete = skipData(reader, bag.dataSize);
  } else {
    std::uint8_t block[SMP_DATA_SIZE];
    std::uint64_t blockOffset = reader.offset;
    if (readBytes(reader, block, blockSize) < blockSize) {
      complete = false;
    } else {
      std::uint32_t entryCount = getU32(block + (smp ? 12 : 4));
      std::uint32_t payloadLength = getU32(block + (smp ? 16 : 8));
      std::uint64_t region = bag.dataSize - blockSize;
      if (smp) {
        std::uint32_t all = getU32(block + 8);
        sink.smpData(sink.context, all, entryCount, payloadLength);
        if (std::memcmp(block, "SMPD", 4) != 0) problem(reader, blockOffset, "SMPD magic is wrong");
        expectU32(reader, block + 4, blockOffset + 4, "SmpData word1", SMP_DATA_WORD1);
        if (all > 1) {
          problem(reader, blockOffset + 8, "allApisUnfunnelled is %u, expected 0 or 1", all);
        } else if (all == 1 && region != 0) {
          problem(reader, blockOffset + 8, "allApisUnfunnelled is 1 but a list follows");
        } else if (all == 0 && region == 0) {
          problem(reader, blockOffset + 8, "allApisUnfunnelled is 0 but no list follows");
        }
        expectZeros(reader, block + 20, 12, blockOffset + 20, "SmpData padding");
      } else {
        std::uint32_t flags = getU32(block);
        sink.infoBlock(sink.context, flags, entryCount, payloadLength);
        constexpr std::uint32_t KNOWN =
            INFO_MT_SAFE | INFO_PREEMPTIBLE | INFO_FUNNEL_LISTED | INFO_MT_UNSAFE;
        if (bag.kind == BAG_KIND_APPLICATION && flags != 0) {
          problem(reader, blockOffset, "flags of an application bag are 0x%x, expected 0", flags);
        } else if ((flags & ~KNOWN) != 0) {
          problem(reader, blockOffset, "unknown flags 0x%x", flags & ~KNOWN);
        }
        if (bag.kind == BAG_KIND_APPLICATION && entryCount != 0) {
          problem(reader, blockOffset + 4, "entryCount of an application bag is %u, expected 0",
                  entryCount);
        }
        expectZeros(reader, block + 12, 4, blockOffset + 12, "InfoBlock padding");
      }
      if (payloadLength != region) {
        problem(reader, blockOffset + (smp ? 16 : 8),
                "payloadLength %u disagrees with dataSize %u, which leaves %llu bytes",
                payloadLength, bag.dataSize, static_cast<unsigned long long>(region));
      }
      if (region == 0 && entryCount != 0) {
        problem(reader, blockOffset + (smp ? 12 : 4), "entryCount is %u but no list follows",
                entryCount);
      }
      if (region > 0) {
        complete = bag.kind == BAG_KIND_APPLICATION ? readApplicationName(reader, region)
                                                    : readApiList(reader, region, entryCount);
      } else if (bag.kind == BAG_KIND_APPLICATION) {
        problem(reader, reader.offset, "application name is missing");
      }
    }
  }
  sink.bagEnd(sink.context);
  if (!complete) reportShortBag(reader, bag);
  return complete;
}

}  // namespace

int inspectXdcFile(InputFile& in, const InspectSink& sink) {
  static Reader reader;  // 64 KiB: kept off the stack
  reader = Reader{};
  reader.in = &in;
  reader.sink = &sink;

  std::uint8_t header[FILE_HEADER_SIZE];
  std::size_t got = readBytes(reader, header, FILE_HEADER_SIZE);
  if (got < FILE_HEADER_SIZE) {
    if (reader.readFailed) return 1;
    problem(reader, got, "file header is cut short: %zu of %zu bytes", got, FILE_HEADER_SIZE);
    return 1;
  }
  std::uint32_t bagCount = getU32(header + 8);
  sink.header(sink.context, bagCount);
  if (std::memcmp(header, "BAGF", 4) != 0) problem(reader, 0, "BAGF magic is wrong");
  expectU32(reader, header + 4, 4, "word1", FILE_HEADER_WORD1);
  expectZeros(reader, header + 12, 20, 12, "file header padding");

  std::uint32_t bags = 0;
  for (;;) {
    std::uint64_t offset = reader.offset;
    std::uint8_t bagHeader[BAG_HEADER_SIZE];
    std::size_t headerBytes = readBytes(reader, bagHeader, BAG_HEADER_SIZE);
    if (headerBytes == 0) break;
    if (bags >= bagCount) {
      // Past the counted bags: more bags, or bytes that belong to none.
      std::uint32_t kind = headerBytes >= 4 ? getU32(bagHeader) : 0;
      bool looksLikeBag =
          headerBytes == BAG_HEADER_SIZE &&
          (kind == BAG_KIND_SMP || kind == BAG_KIND_INFO || kind == BAG_KIND_APPLICATION);
      if (!looksLikeBag) {
        skipData(reader, UINT64_MAX);
        problem(reader, offset, "%llu trailing bytes after the last bag",
                static_cast<unsigned long long>(reader.offset - offset));
        break;
      }
    }
    if (headerBytes < BAG_HEADER_SIZE) {
      if (reader.readFailed) break;
      problem(reader, offset, "bag %u header is cut short: %zu of %zu bytes", bags + 1, headerBytes,
              BAG_HEADER_SIZE);
      ++bags;
      break;
    }
    ++bags;
    if (!readBag(reader, bagHeader, offset, bags)) break;
  }
  if (bags != bagCount) {
    problem(reader, 8, "bagCount is %u but the file holds %u bags", bagCount, bags);
  }
  return reader.failed ? 1 : 0;
}

}  // namespace qorven
