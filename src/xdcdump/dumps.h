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

// How a text from the file or the command line is shown in text: printable
// ASCII as it is, a quote or backslash escaped, and, where `utf8` (the
// user's locale is UTF-8), the characters of valid UTF-8 as themselves but
// for those that show nothing or look like a space; every other byte as
// \xNN. In JSON texts are given by xdc/text_forms.h, the same for xdclint.
void putShown(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8);
void putShownText(std::FILE* out, const char* text, bool utf8);
// The same between double quotes.
void putShownQuoted(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8);
void putShownQuotedText(std::FILE* out, const char* text, bool utf8);
// The JSON form's characters of a piece, for TextPieces.
void putJsonPiece(std::FILE* out, const std::uint8_t* bytes, std::size_t count, bool utf8);

// A text the reader hands over in pieces, shown as the whole text would be:
// the bytes of a UTF-8 sequence that a piece cuts wait for the next piece.
struct TextPieces {
  using PutPiece = void (*)(std::FILE* out, const std::uint8_t* bytes, std::size_t count,
                            bool utf8);
  std::FILE* out = nullptr;
  PutPiece putPiece = putShown;
  bool utf8 = false;
  std::uint8_t carry[4] = {};
  std::size_t carried = 0;

  void put(const std::uint8_t* bytes, std::size_t count);
  // At the end of the text: what waits is put as it is.
  void flush();
};

// Problems go to the error stream as "xdcdump: FILE: offset N: message",
// the name shown as on the output stream.
void putProblemLine(std::FILE* err, const char* path, std::uint64_t offset, const char* message,
                    bool utf8);

struct TextDump : InspectSink {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  const char* path = nullptr;
  bool utf8 = false;
  std::uint64_t problems = 0;
  TextPieces pieces;  // of the text being shown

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
  TextPieces pieces{nullptr, putJsonPiece, false, {}, 0};  // of the text being written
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

  // `error`: why the file could not be opened, or null when it was.
  void start(const char* path, const char* error);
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
  bool utf8 = false;  // of the path in the error lines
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
