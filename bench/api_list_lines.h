// The lines of the benchmark's API lists, for bench/make_api_lists (files
// of any size) and the microbenchmark (lists in memory), so that both time
// the same kinds of list:
//   "lf"    realistic names, one per line;
//   "crlf"  the same with CRLF line ends;
//   "heavy" of every hundred lines, 10 comments, 10 names followed by a
//           comma and more text, 5 empty lines and 3 lines of 255 to 700
//           characters, which the list takes as several pieces; the rest
//           plain names.
// The same kind and serial numbers give the same lines.
#ifndef QORVEN_BENCH_API_LIST_LINES_H_
#define QORVEN_BENCH_API_LIST_LINES_H_

#include <cstdint>
#include <string>

namespace bench {

enum class ListKind { LF, CRLF, HEAVY };

class ApiListLines {
 public:
  explicit ApiListLines(ListKind kind) : kind_(kind) {}

  // Appends line number `serial`, its line end included, to `text`.
  void append(unsigned long serial, std::string& text) {
    unsigned shape = kind_ == ListKind::HEAVY ? next(100) : 99;
    if (shape < 10) {
      text += "# ";
      appendName(serial, text);
      text += " is kept for old callers";
    } else if (shape < 20) {
      appendName(serial, text);
      text += ", since 4.2";
    } else if (shape < 25) {
      // an empty line
    } else if (shape < 28) {
      std::size_t start = text.size();
      appendName(serial, text);
      std::size_t length = 255 + next(446);
      text.append(length - (text.size() - start), 'x');
    } else {
      appendName(serial, text);
    }
    text += kind_ == ListKind::CRLF ? "\r\n" : "\n";
  }

 private:
  unsigned next(unsigned bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<unsigned>(state_ % bound);
  }

  void appendName(unsigned long serial, std::string& text) {
    static const char* const PREFIXES[] = {"ozt", "qev", "smp", "api", "mod", "sys", "io", "net"};
    static const char* const WORDS[] = {
        "Open", "Close", "Read",   "Write", "Seek", "Lock", "Unlock", "Alloc", "Free", "Init",
        "Term", "Query", "Notify", "Wait",  "Post", "Map",  "Unmap",  "Flush", "Get",  "Set"};
    text += PREFIXES[next(8)];
    text += '_';
    text += WORDS[next(20)];
    text += WORDS[next(20)];
    text += '_';
    text += std::to_string(serial);
  }

  ListKind kind_;
  std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

}  // namespace bench

#endif  // QORVEN_BENCH_API_LIST_LINES_H_
