// The rules by which an API list file becomes names, one byte of the file at
// a time. This is their one definition: the list copy's fast paths are held
// equal to it, xdcdump asks it whether a name can stand as a line of a list,
// and the list checker judges a list by it, so "the name that is stored" means
// the same thing everywhere.
//
// The file is read as a text stream:
//   - every carriage return (byte 13) is dropped, wherever it stands;
//   - a Ctrl-Z (byte 26) ends the input; nothing from it on is read.
// All other bytes, zero bytes included, are taken as they are.
//
// That stream is cut into pieces of at most API_PIECE_CAPACITY characters: a
// piece ends after a line feed (which it includes), when it holds
// API_PIECE_CAPACITY characters, or at the end of the input. A longer line
// therefore arrives as several pieces, each treated as a line of its own.
//
// A piece whose first character is "#" (a comment) or a line feed (an empty
// line) carries no name. Any other piece carries one: the text before its
// first comma, line feed or zero byte, possibly empty. Nothing else is
// trimmed, so blanks stay part of the name and "#" marks a comment only in
// the first column. The last piece carries its name whether or not a line
// feed ends it.
//
// Each name is stored followed by one zero byte, and the list ends with one
// more zero byte.
#ifndef QORVEN_XDC_API_LIST_RULES_H_
#define QORVEN_XDC_API_LIST_RULES_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

constexpr std::size_t API_PIECE_CAPACITY = 254;

constexpr std::uint8_t LIST_CARRIAGE_RETURN = 13;
constexpr std::uint8_t LIST_CTRL_Z = 26;

// Whether a piece starting with `first` carries a name.
constexpr bool acceptApiLine(std::uint8_t first) { return first != '#' && first != '\n'; }

// Whether `c` ends the name of the piece it stands in.
constexpr bool endsApiName(std::uint8_t c) { return c == ',' || c == '\n' || c == 0; }

// What one byte of the file does, as a set of these bits. A byte that is
// neither dropped nor the end stands in a piece: it may first close the name
// of the full piece before it, then start a piece, and be a byte of the name
// or the byte that ends it.
constexpr unsigned LIST_BYTE_DROPPED = 0x01;    // a carriage return, not in the text stream
constexpr unsigned LIST_BYTE_ENDS_LIST = 0x02;  // a Ctrl-Z: this byte and all after it are unread
constexpr unsigned LIST_NAME_CUT = 0x04;        // the piece before was full: its name ends here
constexpr unsigned LIST_PIECE_STARTS = 0x08;    // this byte is the first of a piece
constexpr unsigned LIST_NAME_STARTS = 0x10;     // ... and that piece carries a name
constexpr unsigned LIST_NAME_BYTE = 0x20;       // this byte is stored as part of the name
constexpr unsigned LIST_NAME_ENDS = 0x40;       // this byte ends the name; a zero byte is stored

// Where the rules stand between two bytes.
struct ApiListRules {
  std::uint32_t pieceLength = 0;  // characters of the current piece taken so far
  bool pieceStartsNext = true;    // the next character begins a piece
  bool inName = false;            // inside a name that has not met its end yet
  bool ended = false;             // a Ctrl-Z was met: no byte is taken any more
};

// Takes the next byte of the file and says what it does.
inline unsigned takeListByte(ApiListRules& rules, std::uint8_t c) {
  if (rules.ended || c == LIST_CTRL_Z) {
    rules.ended = true;
    return LIST_BYTE_ENDS_LIST;
  }
  if (c == LIST_CARRIAGE_RETURN) return LIST_BYTE_DROPPED;
  unsigned effect = 0;
  if (rules.pieceLength == API_PIECE_CAPACITY) {
    // A full piece ends here even without a line feed.
    if (rules.inName) effect |= LIST_NAME_CUT;
    rules.inName = false;
    rules.pieceStartsNext = true;
  }
  if (rules.pieceStartsNext) {
    rules.pieceStartsNext = false;
    rules.pieceLength = 0;
    rules.inName = acceptApiLine(c);
    effect |= rules.inName ? LIST_PIECE_STARTS | LIST_NAME_STARTS : LIST_PIECE_STARTS;
  }
  ++rules.pieceLength;
  if (rules.inName) {
    if (endsApiName(c)) {
      rules.inName = false;
      effect |= LIST_NAME_ENDS;
    } else {
      effect |= LIST_NAME_BYTE;
    }
  }
  if (c == '\n') rules.pieceStartsNext = true;
  return effect;
}

// At the end of the input: whether a name was still open, which is stored
// all the same.
inline bool endListRules(ApiListRules& rules) {
  bool open = rules.inName;
  rules.inName = false;
  rules.ended = true;
  return open;
}

// Where the list copy stands between two blocks of the list: where the
// rules stand, and what it has made of the names so far. The reference
// kernel below and the faster ones in xdc/api_list_kernels.h all work on it.
struct ApiListCopyState {
  ApiListRules rules;
  std::uint64_t entryCount = 0;
  // Where the next payload byte goes: apiListRoomBefore(size) bytes before
  // the block, in the same memory, or anywhere with room for the block's
  // payload and API_LIST_CHUNK_ROOM bytes more (xdc/api_list_kernels.h).
  std::uint8_t* room = nullptr;
};

// A kernel of the list copy: takes the `size` bytes of the list at `block`
// into the payload at state.room. The block is readable
// API_LIST_BLOCK_PADDING bytes past them.
using ApiListBlockScan = void (*)(ApiListCopyState& state, const std::uint8_t* block,
                                  std::size_t size);

// Ends the name in progress with its zero byte and counts it; what the
// rules make of it is the caller's. Always inlined: the faster kernels'
// files are compiled for their own processors, and the linker must not take
// their copy of it for everyone's.
[[gnu::always_inline]] inline void finishApiName(ApiListCopyState& state) {
  *state.room++ = 0;
  ++state.entryCount;
}

// The reference kernel, in api_list_rules.cc: the rules above, one byte at a
// time. Every faster kernel gives the same bytes.
void scanApiListByRules(ApiListCopyState& state, const std::uint8_t* block, std::size_t size);

// Whether `name` would be stored as it is from a line of a list that holds
// it and a line feed, and when not, why. `at` (if given) is set to the index
// of the byte that keeps it from standing as a line.
enum ApiNameFit {
  API_NAME_FITS = 0,
  API_NAME_TOO_LONG,       // longer than one piece: it would be cut into several names
  API_NAME_MAKES_COMMENT,  // it begins with "#" or is a line feed: the line carries no name
  API_NAME_ENDS_EARLY,     // it holds a comma, a line feed or a zero byte, where it would end
  API_NAME_LOSES_BYTE,     // it holds a carriage return, which the stream drops
  API_NAME_ENDS_LIST,      // it holds a Ctrl-Z, which ends the list
};

inline ApiNameFit apiNameFit(const std::uint8_t* name, std::size_t length, std::size_t* at) {
  ApiListRules rules;
  for (std::size_t i = 0; i < length; ++i) {
    if (at != nullptr) *at = i;
    unsigned effect = takeListByte(rules, name[i]);
    if ((effect & LIST_BYTE_ENDS_LIST) != 0) return API_NAME_ENDS_LIST;
    if ((effect & LIST_BYTE_DROPPED) != 0) return API_NAME_LOSES_BYTE;
    if ((effect & LIST_NAME_CUT) != 0) return API_NAME_TOO_LONG;
    // A first byte that starts no name makes the line a comment or an
    // empty line; one that ends the name at once leaves it empty.
    if ((effect & LIST_NAME_BYTE) == 0) {
      bool noName = i == 0 && (effect & LIST_NAME_STARTS) == 0;
      return noName ? API_NAME_MAKES_COMMENT : API_NAME_ENDS_EARLY;
    }
  }
  return API_NAME_FITS;
}

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_RULES_H_
