// Writes an API list of about the asked size, for the benchmarks:
//   make_api_lists KIND BYTES PATH
// KIND is "lf", "crlf" or "heavy" (bench/api_list_lines.h says what each
// holds). The same arguments give the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_list_lines.h"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_api_lists lf|crlf|heavy BYTES PATH\n");
    return 2;
  }
  bench::ListKind kind;
  if (std::strcmp(argv[1], "lf") == 0) {
    kind = bench::ListKind::LF;
  } else if (std::strcmp(argv[1], "crlf") == 0) {
    kind = bench::ListKind::CRLF;
  } else if (std::strcmp(argv[1], "heavy") == 0) {
    kind = bench::ListKind::HEAVY;
  } else {
    std::fprintf(stderr, "make_api_lists: unknown kind %s\n", argv[1]);
    return 2;
  }
  unsigned long long target = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  bench::ApiListLines lines(kind);
  std::string line;
  unsigned long long written = 0;
  bool ok = true;
  for (unsigned long serial = 0; written < target && ok; ++serial) {
    line.clear();
    lines.append(serial, line);
    if (written + line.size() > target && written > 0) break;
    ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    written += line.size();
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
