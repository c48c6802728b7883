// The three ways xdcdump shows what the reader finds: text, one JSON
// document, or the file's API names as a list qorven reads back to the same
// names. Each is a sink of the reader (xdc/inspect.h), printing as the file
// is read, in constant memory.
#ifndef QORVEN_XDCDUMP_DUMPS_H_
#define QORVEN_XDCDUMP_DUMPS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "xdc/api_list.h"
#include "xdc/inspect.h"

namespace qorven {

// Printable ASCII as it is, a quote or backslash escaped, any other byte as
// \xNN (text) or \u00NN (JSON: a byte from 0x7F up is given as the code
// point of the same number, so any byte string becomes a valid JSON string).
void putEscaped(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool json);
void putEscapedText(std::FILE* out, const char* text, bool json);
// The same between double quotes.
void putQuoted(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool json);
void putQuotedText(std::FILE* out, const char* text, bool json);

// Problems go to the error stream as "xdcdump: FILE: offset N: message",
// the name escaped as on the output stream.
void putProblemLine(std::FILE* err, const char* path, std::uint64_t offset, const char* message);

struct TextDump : InspectSink {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  const char* path = nullptr;
  std::uint64_t problems = 0;

  void header(std::uint32_t bagCount) override;
  void bag(const InspectedBag& bag) override;
  void infoBlock(const InfoBlock& block) override;
  void smpData(const SmpData& data) override;
  void textStart(InspectedText text) override;
  void textBytes(const std::uint8_t* bytes, std::size_t count) override;
  void textEnd() override;
  void problem(std::uint64_t offset, const char* message) override;
};

// The problems a JSON document keeps; later ones are only counted, so a
// hostile file cannot make the dump grow in memory.
constexpr std::size_t JSON_KEPT_PROBLEMS = 100;

// One document; every key is always present, null where the file does not
// say (schema/xdcdump.schema.json describes it).
struct JsonDump : InspectSink {
  std::FILE* out = nullptr;
  bool headerSeen = false;
  bool bagsOpen = false;
  std::size_t nextBagKey = 0;  // of the keys that a bag's data may fill, the first not yet written
  bool apisOpen = false;
  std::uint64_t problems = 0;
  struct KeptProblem {
    std::uint64_t offset;
    std::string message;
  };
  std::vector<KeptProblem> kept;

  void start(const char* path);
  void header(std::uint32_t bagCount) override;
  void bag(const InspectedBag& bag) override;
  void infoBlock(const InfoBlock& block) override;
  void smpData(const SmpData& data) override;
  void textStart(InspectedText text) override;
  void textBytes(const std::uint8_t* bytes, std::size_t count) override;
  void textEnd() override;
  void bagEnd() override;
  void problem(std::uint64_t offset, const char* message) override;
  void finish(bool valid);

 private:
  void bagKey(std::size_t key);
};

// The API names one per line, as a list that qorven reads back to the same
// names: an empty name is written as a line holding a single ",". A name
// that cannot stand as a line of a list ends the listing with a line on the
// error stream naming its entry.
struct NameList : InspectSink {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  const char* path = nullptr;
  std::uint64_t problems = 0;
  bool refused = false;
  bool inApi = false;
  std::uint64_t entry = 0;  // of the name in progress, from 1
  std::size_t length = 0;
  std::uint8_t name[API_PIECE_CAPACITY + 1];  // the name in progress, as far as it can fit

  void textStart(InspectedText text) override;
  void textBytes(const std::uint8_t* bytes, std::size_t count) override;
  void textEnd() override;
  void problem(std::uint64_t offset, const char* message) override;
};

}  // namespace qorven

#endif  // QORVEN_XDCDUMP_DUMPS_H_
