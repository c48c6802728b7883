#include "xdcdump/dumps.h"

namespace qorven {

namespace {

// Why `name` cannot stand as a line of a list, or null: the list rules' own
// verdict on its first piece, told in words, and then whether it is longer.
// Only a file qorven did not write can hold such a name.
const char* unfitName(const std::uint8_t* name, std::size_t length) {
  std::size_t at = 0;
  switch (apiNameFit(name, length < API_PIECE_CAPACITY ? length : API_PIECE_CAPACITY, &at)) {
    case API_NAME_FITS:
      if (length <= API_PIECE_CAPACITY) return nullptr;
      [[fallthrough]];
    case API_NAME_TOO_LONG:
      return "it is longer than the 254 characters a line of a list gives";
    case API_NAME_LOSES_BYTE:
      return "it holds a carriage return, which a list drops";
    case API_NAME_ENDS_LIST:
      return "it holds a Ctrl-Z, which ends a list";
    case API_NAME_MAKES_COMMENT:
    case API_NAME_ENDS_EARLY:
      break;
  }
  // A name never holds its own zero byte, so the byte is one of these.
  if (name[at] == '#') return "it begins with \"#\", which makes a comment";
  return name[at] == ',' ? "it holds a comma" : "it holds a line feed";
}

}  // namespace

void NameList::textStart(InspectedText text) {
  inApi = text == TEXT_API_NAME && !refused;
  if (!inApi) return;
  ++entry;
  length = 0;
}

// The name is kept up to one byte past a piece, enough for the rules to see
// that it is too long.
void NameList::textBytes(const std::uint8_t* bytes, std::size_t count) {
  if (!inApi) return;
  for (std::size_t i = 0; i < count && length < sizeof name; ++i) name[length++] = bytes[i];
}

void NameList::textEnd() {
  if (!inApi) return;
  inApi = false;
  const char* unfit = unfitName(name, length);
  if (unfit != nullptr) {
    std::fputs("xdcdump: ", err);
    putShownText(err, path, utf8);
    std::fprintf(err, ": API name %llu cannot stand as a line of a list: %s\n",
                 static_cast<unsigned long long>(entry), unfit);
    refused = true;
    return;
  }
  // An empty line carries no name, but a line that begins with a comma
  // carries an empty one.
  if (length == 0) {
    std::fputs(",\n", out);
    return;
  }
  std::fwrite(name, 1, length, out);
  std::fputc('\n', out);
}

void NameList::problem(std::uint64_t offset, const char* message) {
  putProblemLine(err, path, offset, message, utf8);
  ++problems;
}

}  // namespace qorven
