#include "xdc/inspect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace qorven {
namespace {

using test::Bytes;

// Every problem the reader reports, as "offset: message".
std::vector<std::string> problemsOf(const Bytes& file) {
  test::TempDir dir;
  test::writeFile(dir.path("f"), std::string(file.begin(), file.end()));
  struct ProblemList : InspectSink {
    std::vector<std::string> problems;
    void problem(std::uint64_t offset, const char* message) override {
      problems.push_back(std::to_string(offset) + ": " + message);
    }
  } sink;
  InputFile in;
  EXPECT_EQ(openInput(in, dir.path("f").c_str()), IO_OK);
  int status = inspectXdcFile(in, sink);
  closeInput(in);
  EXPECT_EQ(status, sink.problems.empty() ? 0 : 1);
  return sink.problems;
}

struct BrokenFile {
  const char* what;
  const char* layout;  // the valid file it starts from
  std::function<void(Bytes&)> breakIt;
  std::vector<std::string> expected;
};

// Offsets in the funnel file: header 0, bag header 32 (dataSize 40, name 44,
// description 60), InfoBlock 112 (entryCount 116, payloadLength 120), list
// 128 to 142. In mt_safe (-n) the InfoBlock is at 112, its padding 124 to
// 127. In smp_all the SmpData is at 112; in app the name is at 128.
const BrokenFile BROKEN_FILES[] = {
    {"wrong magic", "funnel", [](Bytes& f) { f[0] = 'X'; }, {"0: BAGF magic is wrong"}},
    {"wrong word1", "funnel", [](Bytes& f) { f[4] = 3; }, {"4: word1 is 3, expected 2"}},
    {"header padding set",
     "funnel",
     [](Bytes& f) { f[20] = 1; },
     {"20: file header padding is not zero (0x01)"}},
    {"bagCount above the bags present",
     "funnel",
     [](Bytes& f) { f[8] = 2; },
     {"8: bagCount is 2 but the file holds 1 bag"}},
    {"bagCount below the bags present",
     "funnel",
     [](Bytes& f) { f[8] = 0; },
     {"8: bagCount is 0 but the file holds 1 bag"}},
    {"dataSize past the end",
     "funnel",
     [](Bytes& f) { f[40] = 100; },
     {"40: dataSize 100 runs past the end of the file",
      "120: payloadLength 15 disagrees with dataSize 100, which leaves 84 bytes"}},
    {"dataSize too small for the block",
     "funnel",
     [](Bytes& f) { f[40] = 8; },
     {"40: dataSize 8 is too small for its 16-byte block",
      "120: 23 trailing bytes after the last bag"}},
    {"payloadLength disagrees with dataSize",
     "funnel",
     [](Bytes& f) { f[120] = 14; },
     {"120: payloadLength 14 disagrees with dataSize 31, which leaves 15 bytes"}},
    {"entryCount disagrees with the names",
     "funnel",
     [](Bytes& f) { f[116] = 3; },
     {"128: entryCount is 3 but the list holds 2 names"}},
    {"entryCount disagrees with a single name",
     "funnel",
     [](Bytes& f) { f[134] = ','; },
     {"128: entryCount is 2 but the list holds 1 name"}},
    {"name length over its field",
     "funnel",
     [](Bytes& f) { f[44] = 16; },
     {"44: name length 16 is over the field's 15 characters",
      "44: name of a module info bag is not \"QEV_Bag\""}},
    {"name fill not zero",
     "funnel",
     [](Bytes& f) { f[52] = 'x'; },
     {"52: name fill is not zero (0x78)"}},
    // A text whose length byte cuts it short is another text, though all it
    // holds is the start of the right one.
    {"name cut short",
     "funnel",
     [](Bytes& f) {
       f[44] = 6;
       f[51] = 0;
     },
     {"44: name of a module info bag is not \"QEV_Bag\""}},
    {"name cut short, its last letter left in the fill",
     "funnel",
     [](Bytes& f) { f[44] = 6; },
     {"44: name of a module info bag is not \"QEV_Bag\"", "51: name fill is not zero (0x67)"}},
    {"name of the application bag cut short",
     "app",
     [](Bytes& f) {
       f[44] = 14;
       f[59] = 0;
     },
     {"44: name of an application bag is not \"QEV Application\""}},
    {"description cut short",
     "funnel",
     [](Bytes& f) {
       f[60] = 19;
       f[80] = 0;
     },
     {"60: description of a module info bag is none of its known ones"}},
    {"description fill set in its last byte",
     "funnel",
     [](Bytes& f) { f[91] = 1; },
     {"91: description fill is not zero (0x01)"}},
    {"bag header padding set",
     "funnel",
     [](Bytes& f) { f[100] = 7; },
     {"100: bag header padding is not zero (0x07)"}},
    {"unknown description",
     "funnel",
     [](Bytes& f) { f[61] = 'Z'; },
     {"60: description of a module info bag is none of its known ones"}},
    {"unknown kind", "funnel", [](Bytes& f) { f[32] = 9; }, {"32: unknown bag kind 9"}},
    {"unknown flags", "funnel", [](Bytes& f) { f[112] = 0x14; }, {"112: unknown flags 0x10"}},
    {"InfoBlock padding set in its first byte",
     "mt_safe",
     [](Bytes& f) { f[124] = 0x5A; },
     {"124: InfoBlock padding is not zero (0x5a)"}},
    {"InfoBlock padding set in its last byte",
     "mt_safe",
     [](Bytes& f) { f[127] = 0x80; },
     {"127: InfoBlock padding is not zero (0x80)"}},
    {"list without its final zero",
     "funnel",
     [](Bytes& f) { f[142] = 'x'; },
     {"142: API list does not end with a zero byte"}},
    {"last name without its zero",
     "funnel",
     [](Bytes& f) { f[141] = 'y'; },
     {"142: last API name lacks its zero byte"}},
    {"cut inside the list",
     "funnel",
     [](Bytes& f) { f.resize(140); },
     {"40: dataSize 31 runs past the end of the file"}},
    {"cut inside the file header",
     "funnel",
     [](Bytes& f) { f.resize(20); },
     {"20: file header is cut short: 20 of 32 bytes"}},
    {"cut inside the bag header",
     "funnel",
     [](Bytes& f) { f.resize(50); },
     {"32: bag 1 header is cut short: 18 of 80 bytes"}},
    {"trailing bytes",
     "funnel",
     [](Bytes& f) {
       f.insert(f.end(), {'x', 'y', 'z'});
     },
     {"143: 3 trailing bytes after the last bag"}},
    // Too short for a bag header, though it starts as one of a known kind.
    {"a cut bag header after the last bag",
     "funnel",
     [](Bytes& f) {
       f.insert(f.end(), {2, 0, 0, 0, 'x', 'y'});
     },
     {"143: 6 trailing bytes after the last bag"}},
    // Problems found out of the order of their offsets reach the sink by
    // offset: the bag count is known to be wrong at the end, a kind to be
    // unknown after its header's fields, a count after its list.
    {"bagCount wrong and a later bag problem",
     "funnel",
     [](Bytes& f) {
       f[8] = 2;
       f[100] = 7;
     },
     {"8: bagCount is 2 but the file holds 1 bag", "100: bag header padding is not zero (0x07)"}},
    {"unknown kind and its header's padding set",
     "funnel",
     [](Bytes& f) {
       f[32] = 9;
       f[36] = 1;
     },
     {"32: unknown bag kind 9", "36: bag header padding is not zero (0x01)"}},
    {"entryCount wrong and the list's final zero missing",
     "funnel",
     [](Bytes& f) {
       f[116] = 3;
       f[142] = 'x';
     },
     {"128: entryCount is 3 but the list holds 2 names",
      "142: API list does not end with a zero byte"}},
    {"wrong SMPD magic", "smp_all", [](Bytes& f) { f[112] = 'X'; }, {"112: SMPD magic is wrong"}},
    {"wrong SmpData word1",
     "smp_all",
     [](Bytes& f) { f[116] = 0; },
     {"116: SmpData word1 is 0, expected 1"}},
    {"allApisUnfunnelled out of range",
     "smp_all",
     [](Bytes& f) { f[120] = 2; },
     {"120: allApisUnfunnelled is 2, expected 0 or 1"}},
    {"list promised but absent",
     "smp_all",
     [](Bytes& f) { f[120] = 0; },
     {"120: allApisUnfunnelled is 0 but no list follows"}},
    {"SmpData padding set",
     "smp_all",
     [](Bytes& f) { f[140] = 1; },
     {"140: SmpData padding is not zero (0x01)"}},
    {"entryCount without a list",
     "smp_all",
     [](Bytes& f) { f[124] = 1; },
     {"124: entryCount is 1 but no list follows"}},
    {"application name without its zero",
     "app",
     [](Bytes& f) { f[131] = 'x'; },
     {"131: application name does not end with a zero byte"}},
    {"application name with a zero inside",
     "app",
     [](Bytes& f) { f[129] = 0; },
     {"129: application name holds a zero byte"}},
    // Not even the lowest flag, MT safe, which a module info bag may carry.
    {"application bag with the MT safe flag",
     "app",
     [](Bytes& f) { f[112] = 1; },
     {"112: flags of an application bag are 0x1, expected 0"}},
    {"application bag with flags",
     "app",
     [](Bytes& f) { f[112] = 2; },
     {"112: flags of an application bag are 0x2, expected 0"}},
    {"application bag with entries",
     "app",
     [](Bytes& f) { f[116] = 1; },
     {"116: entryCount of an application bag is 1, expected 0"}},
};

TEST(InspectXdcFile, EveryInconsistencyWithItsOffset) {
  for (const BrokenFile& broken : BROKEN_FILES) {
    SCOPED_TRACE(broken.what);
    Bytes file = test::loadLayout(broken.layout).bytes;
    ASSERT_TRUE(problemsOf(file).empty()) << "the starting file must be valid";
    broken.breakIt(file);
    EXPECT_EQ(problemsOf(file), broken.expected);
  }
}

TEST(InspectXdcFile, EveryValidLayoutIsValid) {
  for (const char* layout :
       {"mt_safe", "mt_safe_preemptible", "mt_safe_app", "mt_unsafe", "preemptible", "app",
        "app_empty", "app_mt_unsafe", "header_only", "funnel", "funnel_empty", "funnel_app",
        "smp_all", "smp_all_preemptible", "smp_list", "smp_list_empty", "smp_list_mt_unsafe_app"}) {
    SCOPED_TRACE(layout);
    EXPECT_TRUE(problemsOf(test::loadLayout(layout).bytes).empty());
  }
}

// A sink that does not want the texts gets the same problems, at the same
// offsets, with the messages' patterns.
TEST(InspectXdcFile, ProblemsWithTheirTextsAndOffsets) {
  test::TempDir dir;
  Bytes file = test::loadLayout("funnel").bytes;
  file[4] = 3;
  file[116] = 3;
  test::writeFile(dir.path("f"), std::string(file.begin(), file.end()));
  struct Patterns : InspectSink {
    bool texts = true;
    std::vector<std::string> problems;
    void problem(std::uint64_t offset, const char* message) override {
      problems.push_back(std::to_string(offset) + ": " + message);
    }
    bool wantsProblemTexts() const override { return texts; }
  };
  const std::vector<std::string> expected[] = {
      {"4: word1 is 3, expected 2", "128: entryCount is 3 but the list holds 2 names"},
      {"4: %s is %u, expected %u", "128: entryCount is %u but the list holds %llu name%s"},
  };
  for (bool texts : {true, false}) {
    SCOPED_TRACE(texts ? "texts" : "patterns");
    Patterns sink;
    sink.texts = texts;
    InputFile in;
    ASSERT_EQ(openInput(in, dir.path("f").c_str()), IO_OK);
    EXPECT_EQ(inspectXdcFile(in, sink), 1);
    closeInput(in);
    EXPECT_EQ(sink.problems, expected[texts ? 0 : 1]);
  }
}

// More problems than the reader holds back: each bag's own still come by
// offset, and all of them reach the sink. Every bag of kind 9 is unknown and
// has its padding set, the two found out of the order of their offsets; with
// its tail set too, the reader's room runs out inside a bag.
TEST(InspectXdcFile, ManyProblemsStayInOrderBagByBag) {
  constexpr std::uint32_t BAGS = 200;
  for (bool tail : {false, true}) {
    SCOPED_TRACE(tail ? "three problems a bag" : "two problems a bag");
    Bytes file = test::loadLayout("header_only").bytes;
    file[8] = BAGS;
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < BAGS; ++i) {
      std::uint64_t at = file.size();
      Bytes bag(BAG_HEADER_SIZE, 0);
      bag[BAG_KIND_OFFSET] = 9;
      bag[BAG_PADDING_OFFSET] = 1;
      expected.push_back(std::to_string(at) + ": unknown bag kind 9");
      expected.push_back(std::to_string(at + BAG_PADDING_OFFSET) +
                         ": bag header padding is not zero (0x01)");
      if (tail) {
        bag[BAG_TAIL_OFFSET] = 2;
        expected.push_back(std::to_string(at + BAG_TAIL_OFFSET) +
                           ": bag header padding is not zero (0x02)");
      }
      file.insert(file.end(), bag.begin(), bag.end());
    }
    EXPECT_EQ(problemsOf(file), expected);
  }
}

// Past the limit the reader reads no further and says so, once, last: a
// header that promises every bag, then bag headers of zero bytes, each of an
// unknown kind, as a header and then /dev/zero give (the endless stream
// itself is run by tests/xdcdump/stream_test.cmake).
TEST(InspectXdcFile, StopsAfterTheProblemLimit) {
  Bytes file = test::loadLayout("header_only").bytes;
  for (std::size_t i = 0; i < 4; ++i) file[8 + i] = 0xFF;
  file.resize(FILE_HEADER_SIZE + (INSPECT_PROBLEM_LIMIT + 100) * BAG_HEADER_SIZE, 0);
  std::vector<std::string> problems = problemsOf(file);
  ASSERT_EQ(problems.size(), INSPECT_PROBLEM_LIMIT + 1);
  for (std::size_t i : {std::size_t{0}, std::size_t{INSPECT_PROBLEM_LIMIT - 1}}) {
    EXPECT_EQ(problems[i],
              std::to_string(FILE_HEADER_SIZE + i * BAG_HEADER_SIZE) + ": unknown bag kind 0");
  }
  EXPECT_EQ(problems.back(),
            std::to_string(FILE_HEADER_SIZE + INSPECT_PROBLEM_LIMIT * BAG_HEADER_SIZE) +
                ": stopped after 1000 problems: the rest is not read");
}

// A file cut at every length is never valid and never read out of bounds.
TEST(InspectXdcFile, CutAtEveryLength) {
  Bytes whole = test::loadLayout("smp_list_mt_unsafe_app").bytes;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(
        problemsOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(length))).empty());
  }
}

}  // namespace
}  // namespace qorven
