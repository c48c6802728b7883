#include "xdcdump/dumps.h"

namespace qorven {

namespace {

// Why a byte at `index` of a name keeps the name from standing as a line of
// a list, or null. Only a file qorven did not write can hold such a name.
const char* unfitByte(std::uint8_t c, std::size_t index) {
  if (index == 0 && c == '#') return "it begins with \"#\", which makes a comment";
  switch (c) {
    case '\n':
      return "it holds a line feed";
    case ',':
      return "it holds a comma";
    case '\r':
      return "it holds a carriage return, which a list drops";
    case 26:
      return "it holds a Ctrl-Z, which ends a list";
    default:
      return nullptr;
  }
}

}  // namespace

void NameList::textStart(InspectedText text) {
  inApi = text == TEXT_API_NAME && !refused;
  if (!inApi) return;
  ++entry;
  length = 0;
  unfit = nullptr;
}

void NameList::textBytes(const std::uint8_t* bytes, std::size_t count) {
  if (!inApi) return;
  for (std::size_t i = 0; i < count && unfit == nullptr; ++i, ++length) {
    if (length == API_PIECE_CAPACITY) {
      unfit = "it is longer than the 254 characters a line of a list gives";
    } else {
      unfit = unfitByte(bytes[i], length);
      name[length] = bytes[i];
    }
  }
}

void NameList::textEnd() {
  if (!inApi) return;
  inApi = false;
  if (unfit != nullptr) {
    std::fputs("xdcdump: ", err);
    putEscapedText(err, path, false);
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
  putProblemLine(err, path, offset, message);
  ++problems;
}

}  // namespace qorven
