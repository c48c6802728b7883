// Writes an API list of about the asked size, for the benchmarks:
//   make_api_lists KIND BYTES PATH
// KIND is "lf" (realistic names, one per line), "crlf" (the same with CRLF
// line ends) or "heavy" (comments, empty lines, text after commas, lines
// longer than 254 characters). The same arguments give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const PREFIXES[] = {"ozt", "qev", "smp", "api", "mod", "sys", "io", "net"};
const char* const WORDS[] = {"Open",  "Close", "Read",  "Write", "Seek",  "Lock",  "Unlock",
                             "Alloc", "Free",  "Init",  "Term",  "Query", "Notify", "Wait",
                             "Post",  "Map",   "Unmap", "Flush", "Get",   "Set"};

std::uint64_t state = 0x9E3779B97F4A7C15u;

unsigned next(unsigned bound) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<unsigned>(state % bound);
}

std::string name(unsigned long serial) {
  std::string text = PREFIXES[next(8)];
  text += '_';
  text += WORDS[next(20)];
  text += WORDS[next(20)];
  text += '_';
  text += std::to_string(serial);
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_api_lists lf|crlf|heavy BYTES PATH\n");
    return 2;
  }
  std::string kind = argv[1];
  unsigned long long target = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || (kind != "lf" && kind != "crlf" && kind != "heavy")) {
    std::perror(argv[3]);
    return 1;
  }
  std::string chunk;
  unsigned long long written = 0;
  for (unsigned long serial = 0; written < target; ++serial) {
    chunk.clear();
    unsigned shape = kind == "heavy" ? next(6) : 5;
    if (shape == 0) chunk.append("# ");
    if (shape != 1) chunk.append(name(serial));
    if (shape == 0) chunk.append(" is kept for old callers");
    if (shape == 2) chunk.append(", since 4.2");
    if (shape == 3) chunk.append(300 + next(200), 'x');
    chunk.append(kind == "crlf" ? "\r\n" : "\n");
    if (written + chunk.size() > target && written > 0) break;
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    written += chunk.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
