// One set of tests that every kernel of the list copy runs through: each
// must give, for every list and however its reads are sliced, the bytes of
// the list rules taken one byte at a time (xdc/api_list_rules.h).
#include "xdc/api_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

#include "io/fault_plan.h"
#include "io/memory_files.h"
#include "test_support.h"
#include "xdc/api_list_kernels.h"

namespace qorven {
namespace {

using namespace std::string_literals;

struct ListCopy {
  ApiListStatus status;
  ApiListTotals totals;
  std::string payload;
};

// Copies `list` from one memory file into another, under `plan`.
ListCopy copyList(const std::string& list, ApiListBlockScan kernel, const IoFaultPlan& plan = {},
                  std::uint64_t limit = UINT32_MAX) {
  MemoryFiles files{{{"in", {list.begin(), list.end()}, 0}, {"out", {}, 0}}};
  setMemoryFiles(&files);
  ListCopy copy{};
  {
    ScopedIoFaultPlan faults(plan);
    InputFile in;
    OutputFile out;
    EXPECT_EQ(openInput(in, "in"), IO_OK);
    EXPECT_EQ(openOutput(out, "out"), IO_OK);
    copy.status = copyApiListWith(kernel, in, out, limit, &copy.totals);
    int closed = closeOutput(out);
    if (copy.status == API_LIST_OK) {
      EXPECT_EQ(closed, IO_OK);
    }
    closeInput(in);
  }
  setMemoryFiles(nullptr);
  copy.payload.assign(files.files[1].bytes.begin(), files.files[1].bytes.end());
  return copy;
}

// The payload the rules make of `list`, straight from takeListByte.
std::string payloadByRules(const std::string& list, std::uint32_t* names) {
  ApiListRules rules;
  std::string payload;
  *names = 0;
  for (char c : list) {
    unsigned effect = takeListByte(rules, static_cast<std::uint8_t>(c));
    // A comma or a zero byte after a full piece ends two names: the full
    // piece's and its own, empty.
    if ((effect & LIST_NAME_CUT) != 0) {
      ++*names;
      payload += '\0';
    }
    if ((effect & LIST_NAME_BYTE) != 0) payload += c;
    if ((effect & LIST_NAME_ENDS) != 0) {
      ++*names;
      payload += '\0';
    }
  }
  if (endListRules(rules)) {
    ++*names;
    payload += '\0';
  }
  return payload + '\0';
}

IoFaultPlan readsOfAtMost(std::size_t piece) {
  IoFaultPlan plan;
  plan.readPiece = piece;
  return plan;
}

// Every kernel this build holds, the reference first.
struct Kernel {
  const char* name;
  ApiListBlockScan scan;
  bool (*canUse)();  // whether the processor runs it, or null for any processor
};

const Kernel KERNELS[] = {
    {"rules", scanApiListByRules, nullptr},
    {"words", scanApiListWithWords, nullptr},
#if defined(QORVEN_LIST_VBMI2)
    {"vbmi2", scanApiListWithVbmi2, [] { return canUseApiListVbmi2(); }},
#endif
};

// Names the kernel where a test names its parameter.
void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }

class EveryKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (GetParam().canUse != nullptr && !GetParam().canUse()) {
      GTEST_SKIP() << "not run by this processor";
    }
  }

  // Copies `list` with reads of every size in `readPieces` and expects the
  // rules' payload and count from each.
  void expectTheRules(const std::string& list,
                      std::initializer_list<std::size_t> readPieces = {0}) {
    SCOPED_TRACE("list of " + std::to_string(list.size()) + " bytes");
    std::uint32_t names = 0;
    std::string expected = payloadByRules(list, &names);
    for (std::size_t piece : readPieces) {
      SCOPED_TRACE("read piece " + std::to_string(piece));
      ListCopy copy = copyList(list, GetParam().scan, readsOfAtMost(piece));
      ASSERT_EQ(copy.status, API_LIST_OK);
      ASSERT_TRUE(copy.payload == expected);
      ASSERT_EQ(copy.totals.entryCount, names);
      ASSERT_EQ(copy.totals.payloadLength, expected.size());
    }
  }
};

struct ListCase {
  const char* what;
  std::string list;
  std::string payload;  // the names with their zero bytes and the final zero
  std::uint32_t entryCount;
};

const std::string A254(254, 'a');
const std::string B46(46, 'b');

// clang-format off
const ListCase LIST_CASES[] = {
    {"empty file", "", "\0"s, 0},
    {"only comments and empty lines", "# a\n\n#b\n\n\n", "\0"s, 0},
    {"two names", "Foo\nBar\n", "Foo\0Bar\0\0"s, 2},
    {"carriage return before each line feed", "Foo\r\nBar\r\n", "Foo\0Bar\0\0"s, 2},
    {"name ends at the first comma", "Foo, extra\n", "Foo\0\0"s, 1},
    {"comma first gives an empty name", ",Foo\nBar\n", "\0Bar\0\0"s, 2},
    {"blanks stay part of the name", " Foo\n  \nBar \t\n", " Foo\0  \0Bar \t\0\0"s, 3},
    {"# only marks a comment in the first column", " #Foo\n#Bar\n", " #Foo\0\0"s, 1},
    {"carriage return inside a line vanishes", "Fo\ro\n", "Foo\0\0"s, 1},
    {"carriage returns run names together", "Foo\rBar\r\n", "FooBar\0\0"s, 1},
    {"a lone carriage return line is an empty line", "\r\nFoo\n", "Foo\0\0"s, 1},
    {"a carriage return before # still leaves a comment", "\r#Foo\n", "\0"s, 0},
    {"a piece starts after the carriage returns before it", "A\n\r\rFoo\n", "A\0Foo\0\0"s, 2},
    {"zero byte ends the name, the rest of the line is lost", "Fo\0o,x\nBar\n"s, "Fo\0Bar\0\0"s, 2},
    {"zero byte first gives an empty name", "\0Foo\n"s, "\0\0"s, 1},
    {"Ctrl-Z ends the list", "Foo\n\x1A" "Bar\n", "Foo\0\0"s, 1},
    {"Ctrl-Z in the middle of a name", "Foo\nBa\x1Ar\n", "Foo\0Ba\0\0"s, 2},
    {"Ctrl-Z first", "\x1A" "Foo\n", "\0"s, 0},
    {"last line without line feed is kept", "Foo\nBar", "Foo\0Bar\0\0"s, 2},
    {"only line without line feed", "Foo", "Foo\0\0"s, 1},
    {"text before Ctrl-Z without line feed is kept", "Foo\nBar\x1A" "Baz\n", "Foo\0Bar\0\0"s, 2},
    {"a last comment without line feed is no name", "Foo\n#Bar", "Foo\0\0"s, 1},
    {"lines ended by carriage returns alone run together", "Foo\rBar\r", "FooBar\0\0"s, 1},
    {"byte-order mark is part of the first name", "\xEF\xBB\xBF" "Foo\n", "\xEF\xBB\xBF" "Foo\0\0"s, 1},
    {"# after a byte-order mark is no comment", "\xEF\xBB\xBF#Foo\n", "\xEF\xBB\xBF#Foo\0\0"s, 1},
    {"bytes above 127 pass unchanged", "\xFF\x80\xE9\n", "\xFF\x80\xE9\0\0"s, 1},
    {"line of 253 characters is one name", std::string(253, 'a') + "\n",
     std::string(253, 'a') + "\0\0"s, 1},
    {"line of 254 characters: the line feed left over is no name", A254 + "\n",
     A254 + "\0\0"s, 1},
    {"line of 255 characters gives names of 254 and 1", A254 + "z\n", A254 + "\0z\0\0"s, 2},
    {"line of 300 characters gives names of 254 and 46", A254 + B46 + "\n",
     A254 + "\0"s + B46 + "\0\0"s, 2},
    {"line of 508 characters gives two full names", A254 + A254 + "\n",
     A254 + "\0"s + A254 + "\0\0"s, 2},
    {"254 characters without line feed at the end", A254, A254 + "\0\0"s, 1},
    {"carriage returns do not count towards 254", A254.substr(0, 200) + "\r\r\r" + B46.substr(0, 54) + "\n",
     A254.substr(0, 200) + B46.substr(0, 54) + "\0\0"s, 1},
    {"comma past 254 splits into a second piece", A254 + "b,c\n", A254 + "\0b\0\0"s, 2},
    {"comma in the first piece skips the whole piece", "x," + std::string(252, 'c') + "yz\n",
     "x\0yz\0\0"s, 2},
    {"long comment: its second piece is a name", "#" + std::string(253, 'c') + "tail\n",
     "tail\0\0"s, 1},
    {"second piece of a long line starting with #", A254 + "#x\n", A254 + "\0\0"s, 1},
    {"second piece of a long line starting with a comma", A254 + ",x\n", A254 + "\0\0\0"s, 2},
};
// clang-format on

// Each row read whole, a byte at a time, and in reads that end just before,
// on and just after a chunk's and a piece's end.
TEST_P(EveryKernel, TextRulesTable) {
  for (std::size_t piece : {0u, 1u, 2u, 5u, 16u, 17u, 63u, 64u, 65u, 254u, 255u}) {
    SCOPED_TRACE("read piece " + std::to_string(piece));
    for (const ListCase& c : LIST_CASES) {
      SCOPED_TRACE(c.what);
      ListCopy copy = copyList(c.list, GetParam().scan, readsOfAtMost(piece));
      ASSERT_EQ(copy.status, API_LIST_OK);
      EXPECT_EQ(copy.payload, c.payload);
      EXPECT_EQ(copy.totals.entryCount, c.entryCount);
      EXPECT_EQ(copy.totals.payloadLength, c.payload.size());
    }
  }
}

// The same rules hold amid plain lines, wherever the odd line falls in a
// chunk.
TEST_P(EveryKernel, TextRulesHoldAmidPlainLines) {
  std::string plain;
  std::string plainPayload;
  for (int i = 0; i < 100; ++i) {
    std::string name = "Plain_Api_" + std::to_string(i);
    plain += name + "\n";
    plainPayload += name + '\0';
  }
  for (const ListCase& c : LIST_CASES) {
    if (c.list.empty() || c.list.back() != '\n' || c.list.find('\x1A') != std::string::npos) {
      continue;  // the odd lines must end where the plain ones begin
    }
    SCOPED_TRACE(c.what);
    for (std::size_t shift = 1; shift <= 64; ++shift) {
      SCOPED_TRACE(shift);
      std::string lead(shift, 's');
      ListCopy copy = copyList(lead + "\n" + plain + c.list + plain, GetParam().scan);
      std::string expected = lead + '\0' + plainPayload +
                             c.payload.substr(0, c.payload.size() - 1) + plainPayload + '\0';
      ASSERT_EQ(copy.status, API_LIST_OK);
      ASSERT_EQ(copy.payload, expected);
      ASSERT_EQ(copy.totals.entryCount, c.entryCount + 201);
    }
  }
}

// Lists far larger than the reader's blocks: names, comments and long
// lines land across every block boundary.
TEST_P(EveryKernel, LargeListsCrossBlockBoundaries) {
  std::string list;
  std::string payload;
  std::uint32_t names = 0;
  for (int i = 0; list.size() < 3 * INPUT_BUFFER_SIZE + 1000; ++i) {
    std::string name = "Api_" + std::to_string(i * 7919 % 100003);
    switch (i % 5) {
      case 0:
        list += name + "\n";
        break;
      case 1:
        list += name + "\r\n";
        break;
      case 2:
        list += name + ", 12\n#comment " + name + "\n";
        break;
      case 3:
        list += "\n" + name + "\n";
        break;
      case 4:
        name += std::string(250, 'x');
        name.resize(254);
        list += name + "\n";
        break;
    }
    payload += name;
    payload += '\0';
    ++names;
  }
  payload += '\0';
  ListCopy copy = copyList(list, GetParam().scan);
  ASSERT_EQ(copy.status, API_LIST_OK);
  EXPECT_EQ(copy.totals.entryCount, names);
  EXPECT_EQ(copy.totals.payloadLength, payload.size());
  EXPECT_TRUE(copy.payload == payload);
}

TEST_P(EveryKernel, LinesOfEveryLengthAroundThePieceSize) {
  // A line of L characters gives ceil(L / 254) names; when L is a multiple
  // of 254 the line feed left over is a piece of its own and carries none.
  for (std::size_t length = 1; length <= 3 * API_PIECE_CAPACITY + 2; ++length) {
    SCOPED_TRACE(length);
    std::string line(length, 'q');
    ListCopy copy = copyList(line + "\nEnd\n", GetParam().scan);
    std::size_t pieces = (length + API_PIECE_CAPACITY - 1) / API_PIECE_CAPACITY;
    ASSERT_EQ(copy.status, API_LIST_OK);
    EXPECT_EQ(copy.totals.entryCount, pieces + 1);
    EXPECT_EQ(copy.totals.payloadLength, length + pieces + 4 + 1);
  }
}

TEST_P(EveryKernel, PayloadOverTheLimitIsRefused) {
  // "Foo\0Bar\0\0" is 9 bytes.
  struct Case {
    const char* list;
    std::uint64_t limit;
    ApiListStatus expected;
  };
  const Case cases[] = {
      {"Foo\nBar\n", UINT32_MAX, API_LIST_OK},
      {"Foo\nBar\n", 9, API_LIST_OK},
      {"Foo\nBar\n", 8, API_LIST_TOO_LARGE},
      {"Foo\nBar\n", 5, API_LIST_TOO_LARGE},
      {"Foo\nBar\n", 4, API_LIST_TOO_LARGE},
      {"Foo\nBar\n", 1, API_LIST_TOO_LARGE},
      {"", 1, API_LIST_OK},
      {"Foo", 4, API_LIST_TOO_LARGE},
      {"Foo", 5, API_LIST_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " under " + std::to_string(c.limit));
    EXPECT_EQ(copyList(c.list, GetParam().scan, {}, c.limit).status, c.expected);
  }
}

// The copy stops at the first block that passes the limit or fills the
// disk, before any read after it: the failure is reported as itself even
// where a later read would fail, and a huge list is not read to its end.
TEST_P(EveryKernel, TheCopyStopsAtTheBlockThatFails) {
  // Reads of 8 bytes, the second of which fails; the first makes the 8
  // bytes "Foo\0Bar\0".
  IoFaultPlan plan = readsOfAtMost(8);
  plan.readableBytes = 8;
  EXPECT_EQ(copyList("Foo\nBar\nBaz\n", GetParam().scan, plan, 8).status, API_LIST_TOO_LARGE);
  EXPECT_EQ(copyList("Foo\nBar\nBaz\n", GetParam().scan, plan, 9).status, API_LIST_READ_FAILED);

  // A whole block read, then a read that fails; the disk is full from the
  // start, and the block's payload goes to it straight, unbuffered.
  std::string list;
  for (int i = 0; list.size() < 2 * INPUT_BUFFER_SIZE; ++i) {
    list += "Api_" + std::to_string(i) + "\n";
  }
  IoFaultPlan full;
  full.readableBytes = INPUT_BUFFER_SIZE;
  full.writableBytes = 0;
  EXPECT_EQ(copyList(list, GetParam().scan, full).status, API_LIST_WRITE_FAILED);
}

TEST_P(EveryKernel, ReadErrorIsReported) {
  IoFaultPlan plan;
  plan.readableBytes = 4;
  EXPECT_EQ(copyList("Foo\nBar\n", GetParam().scan, plan).status, API_LIST_READ_FAILED);
}

// A large list's blocks go to the file straight from the copy's memory, a
// small last block through the output's buffer: a disk that fills before
// or inside any of them fails the copy, or else the close, never neither.
TEST_P(EveryKernel, FullDiskAnywhereInALargeListIsReported) {
  std::string list;
  for (int i = 0; list.size() < 2 * INPUT_BUFFER_SIZE + 5000; ++i) {
    list += "Api_" + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  }
  ListCopy whole = copyList(list, GetParam().scan);
  ASSERT_EQ(whole.status, API_LIST_OK);
  test::TempDir dir;
  test::writeFile(dir.path("in"), list);
  struct Room {
    std::uint64_t bytes;
    bool fullInABlock;  // the disk fills inside a block written straight from the copy's memory
  };
  const Room rooms[] = {
      {0, true},
      {1000, true},
      {INPUT_BUFFER_SIZE, true},
      {INPUT_BUFFER_SIZE + 7, true},
      {whole.totals.payloadLength - 1u, false},
  };
  for (const Room& r : rooms) {
    std::uint64_t room = r.bytes;
    SCOPED_TRACE(room);
    IoFaultPlan plan;
    plan.writableBytes = room;
    ScopedIoFaultPlan faults(plan);
    InputFile in;
    OutputFile out;
    ASSERT_EQ(openInput(in, dir.path("in").c_str()), IO_OK);
    ASSERT_EQ(openOutput(out, dir.path("out").c_str()), IO_OK);
    ApiListTotals totals;
    ApiListStatus status = copyApiListWith(GetParam().scan, in, out, UINT32_MAX, &totals);
    int closed = closeOutput(out);
    closeInput(in);
    EXPECT_TRUE(status == API_LIST_WRITE_FAILED || closed == IO_FAILED);
    if (r.fullInABlock) {
      EXPECT_EQ(status, API_LIST_WRITE_FAILED);
    }
    EXPECT_EQ(closed, IO_FAILED);  // a failed file stays failed
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(test::fileExists(dir.path("out")));
  }
}

// The payload of a block is made in the block's own memory, behind the
// chunks still to be read. Text without a line feed makes the payload
// outgrow the list fastest, by the zero of every full piece; a kernel that
// caught up with its input would copy bytes it had already overwritten.
TEST_P(EveryKernel, KeepsTheWholeTextOfLinesWithoutLineFeeds) {
  for (std::size_t size : {std::size_t{1000}, std::size_t{4000}, std::size_t{4096},
                           INPUT_BUFFER_SIZE - 1, INPUT_BUFFER_SIZE, 2 * INPUT_BUFFER_SIZE + 77}) {
    SCOPED_TRACE(size);
    std::string list;
    std::string payload;
    for (std::size_t i = 0; i < size; ++i) {
      list += static_cast<char>('a' + i * 7 % 26);
      payload += list.back();
      if ((i + 1) % API_PIECE_CAPACITY == 0 || i + 1 == size) payload += '\0';
    }
    payload += '\0';
    ListCopy copy = copyList(list, GetParam().scan);
    ASSERT_EQ(copy.status, API_LIST_OK);
    EXPECT_EQ(copy.totals.entryCount, (size + API_PIECE_CAPACITY - 1) / API_PIECE_CAPACITY);
    EXPECT_TRUE(copy.payload == payload);
  }
}

// Lists drawn from the bytes the rules care about, in every mix.
TEST_P(EveryKernel, AgreesWithTheRulesOnRandomLists) {
  struct Mix {
    const char* what;
    std::string specials;  // drawn with the weight given, the rest are letters
    unsigned percent;
    std::size_t longLineEvery;  // a line of 240 to 800 characters every so many lines
  };
  const Mix mixes[] = {
      {"LF only", "\n"s, 5, 0},
      {"CRLF", "\r\n"s, 8, 0},
      {"heavy", "\n\n\n\n,#\r\n\0 "s, 12, 30},
      {"every special byte", "\n\r,#\0\x1A"s, 20, 10},
      {"runs of carriage returns", "\r\r\r\r\n"s, 30, 5},
      {"long lines", "\n,#"s, 1, 2},
  };
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed](std::uint64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // The bounds are small: a size on 32-bit builds too.
    return static_cast<std::size_t>(seed % bound);
  };
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.what);
    const std::string& specials = mix.specials;
    for (int round = 0; round < 20; ++round) {
      std::string list;
      std::size_t size = 1 + next(3 * 4096);
      while (list.size() < size) {
        if (mix.longLineEvery != 0 && next(mix.longLineEvery * 20) == 0) {
          list += std::string(240 + next(560), static_cast<char>('a' + next(26)));
        }
        list += next(100) < mix.percent ? specials[next(specials.size())]
                                        : static_cast<char>('a' + next(26));
      }
      ASSERT_NO_FATAL_FAILURE(expectTheRules(list, {0, 100}));
    }
  }
}

// A list whose kind changes in stretches longer than a block, at any point
// of a block.
TEST_P(EveryKernel, AgreesWithTheRulesWhereTheListChangesItsKind) {
  const std::string stretches[] = {
      "# a comment line, then a name and what follows its comma\nApi_Open, since 4.2\n\n",
      "Api_Open\nApi_CloseAll\nApi_Query\n",
      "Api_Read\r\nApi_WriteAll\r\nApi_Seek\r\n",
      "Api_Lock," + std::string(300, 'x') + "\n#" + std::string(70, 'c') + "\r\n",
  };
  const std::size_t order[] = {0, 1, 0, 2, 3, 1, 3, 2, 0};
  std::string list;
  std::size_t stretch = 3 * INPUT_BUFFER_SIZE / 2 + 17;
  for (std::size_t kind : order) {
    for (std::size_t end = list.size() + stretch; list.size() < end;) list += stretches[kind];
  }
  expectTheRules(list);
}

// Odd lines amid plain ones, each at every offset in a chunk, read whole and
// in reads that end inside chunks.
TEST_P(EveryKernel, AgreesWithTheRulesAroundChunkEdges) {
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += "Api_" + std::to_string(i * 37) + (i % 2 ? "\r\n" : "\n");
  struct Odd {
    const char* what;
    std::string text;
  };
  // clang-format off
  const Odd odds[] = {
      {"short CRLF lines: two carriage returns in a word and in 16 bytes",
       "a\r\nb\r\nc\r\nd\r\nef\r\ngh\r\nijk\r\nlmnop\r\n"s},
      {"an empty CRLF line", "Foo\r\n\r\nBar\r\n"s},
      {"a line feed, then a carriage return and a line feed", "Foo\n\r\nBar\n"s},
      {"carriage returns that stand before no line feed", "Fo\ro\r\nB\rar\r\r\n"s},
      {"a run of carriage returns before a line feed", "Foo\r\r\r\nBar\n"s},
      {"a line of 127 characters", std::string(127, 'l') + "\r\n"},
      {"a line of 200 characters", std::string(200, 'l') + "\n"},
      {"a line of 253 characters", std::string(253, 'l') + "\r\n"},
      {"a line of 254 characters", std::string(254, 'l') + "\r\n"},
      {"a line of 300 characters", std::string(300, 'l') + "\n"},
      {"a line of 254 characters and a carriage return in it",
       std::string(100, 'l') + "\r" + std::string(154, 'm') + "\n"},
      {"a carriage return after the first character of a long line",
       "b\rc" + std::string(300, 'c') + "\n"},
      {"a carriage return first in a long line", "\rb" + std::string(300, 'c') + "\n"},
      {"a comment", "# Foo\r\n"s},
      {"a comma", "Foo,Bar\r\n"s},
      {"a zero byte", "Fo\0o\n"s},
  };
  // clang-format on
  for (const Odd& odd : odds) {
    SCOPED_TRACE(odd.what);
    // The odd line once at each offset in a chunk: every copy of it is
    // padded, through the line before it, to one byte past a whole number
    // of chunks.
    std::string list;
    for (int i = 0; i < 64; ++i) {
      std::size_t length = 1 + lines.size() + odd.text.size() + lines.size();
      list += std::string(64 + (65 - length % 64) % 64, 's') + "\n" + lines + odd.text + lines;
    }
    ASSERT_NO_FATAL_FAILURE(expectTheRules(list, {0, 100}));
  }
}

// Lines longer than a chunk, whose piece goes on through whole chunks: a
// name copied a chunk at a time and cut where its piece fills up, and the
// text a piece does not keep (a comment, what follows a name's end) passed
// over. Each stands at every offset in a chunk, among lines that end it,
// read whole and in reads that end inside its chunks.
TEST_P(EveryKernel, AgreesWithTheRulesOnLinesLongerThanAChunk) {
  const std::string c64(64, 'c');
  const std::string l254(254, 'l');
  struct Long {
    const char* what;
    std::string text;
  };
  // clang-format off
  const Long longs[] = {
      {"a name of 254 characters", l254 + "\n"},
      {"a name of 255 characters", l254 + "m\n"},
      {"a name of 508 and of 509 characters", l254 + l254 + "\n" + l254 + l254 + "m\n"},
      {"a name of 700 characters and a carriage return line feed", l254 + l254 + std::string(192, 'm') + "\r\n"},
      {"the piece after the cut starts with #", l254 + "#" + c64 + "\n"},
      {"the piece after the cut starts with a comma", l254 + "," + c64 + "\n"},
      {"the piece after the cut starts with a line feed", l254 + "\nNext\n"},
      {"a comma in the second piece", l254 + c64 + ",x" + c64 + "\n"},
      {"a zero byte in a long name", std::string(100, 'l') + "\0"s + c64 + c64 + "\n"},
      {"a zero byte past the cut", l254 + c64 + "\0"s + c64 + "\n"},
      {"a carriage return in a long name", c64 + c64 + "\r" + c64 + c64 + c64 + "\n"},
      {"a comment of three chunks", "#" + c64 + c64 + c64 + "\n"},
      {"a comment longer than a piece", "#" + c64 + c64 + c64 + c64 + "tail\n"},
      {"a comment of 254 characters, then a line feed", "#" + std::string(253, 'c') + "\nNext\n"},
      {"a comment of 253 characters and a carriage return line feed", "#" + std::string(252, 'c') + "\r\nNext\n"},
      {"a comment with a carriage return inside", "#" + c64 + "\r" + c64 + c64 + c64 + "tail\n"},
      {"a comment with a zero byte and commas", "#" + c64 + "\0,,"s + c64 + c64 + "\n"},
      {"a tail after a comma over several chunks", "Name," + c64 + c64 + c64 + "\r\n"},
      {"a tail after a comma past the cut", "Name," + c64 + c64 + c64 + c64 + "tail\n"},
      {"a tail after a zero byte over several chunks", "Name\0"s + c64 + c64 + "\n"},
      {"a tab in a long comment", "#" + c64 + "\t" + c64 + "\n"},
      {"a Ctrl-Z in a long comment", "#" + c64 + c64 + "\x1A" + c64 + "\n"},
      {"a Ctrl-Z in a long name", l254 + c64 + "\x1A" + c64 + "\n"},
  };
  // clang-format on
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += "Api_" + std::to_string(i * 37) + (i % 2 ? "\r\n" : "\n");
  for (const Long& l : longs) {
    SCOPED_TRACE(l.what);
    for (std::size_t lead = 0; lead < 64; ++lead) {
      SCOPED_TRACE("lead " + std::to_string(lead));
      std::string list = std::string(lead, 's') + "\n" + l.text + lines + l.text + lines;
      ASSERT_NO_FATAL_FAILURE(expectTheRules(list, {0, 100, 129, 254}));
    }
  }
}

// A short list with a long line split at every pair of points: reads of
// every size from one byte to past two chunks, so that a block ends at each
// byte of a chunk and of the piece. The carriage return after the line feed
// that ends a chunk's last line takes no part in the next piece's length.
TEST_P(EveryKernel, AgreesWithTheRulesHoweverTheReadsAreSliced) {
  const std::string lists[] = {
      "Foo\r\n#x\r\nb\rc" + std::string(300, 'c') + "\n,y\r\n\r\nz\0w\n"s,
      "ab\n\rb\rc" + std::string(300, 'c') + "\r\n" + std::string(253, 'd') + "\r\ne",
  };
  for (const std::string& list : lists) {
    for (std::size_t lead = 0; lead < 64; ++lead) {
      SCOPED_TRACE("lead " + std::to_string(lead));
      std::string shifted = std::string(lead, 's') + "\n" + list;
      ASSERT_NO_FATAL_FAILURE(expectTheRules(shifted, {0, 1, 7, 63, 64, 65}));
    }
    for (std::size_t piece = 2; piece <= 130; ++piece) {
      ASSERT_NO_FATAL_FAILURE(expectTheRules(list, {piece}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, EveryKernel, testing::ValuesIn(KERNELS),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qorven
