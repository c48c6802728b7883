// The reader of API list files and the copy of their names into an ApiList
// payload.
//
// The rules that make names of the list are in xdc/api_list_rules.h.
//
// Each name is written followed by one zero byte, and the list ends with one
// more zero byte. The copy works in blocks and keeps no name in memory beyond
// the one in progress, so its memory does not grow with the list.
#ifndef QORVEN_XDC_API_LIST_H_
#define QORVEN_XDC_API_LIST_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"
#include "xdc/api_list_rules.h"

namespace qorven {

enum ApiListStatus {
  API_LIST_OK = 0,
  API_LIST_READ_FAILED,   // errno tells why
  API_LIST_WRITE_FAILED,  // errno tells why
  API_LIST_TOO_LARGE,     // the payload would exceed the caller's limit
};

struct ApiListTotals {
  std::uint32_t entryCount = 0;
  // Bytes written for the names, their zero bytes and the list's final zero.
  std::uint32_t payloadLength = 0;
};

// Reads `in` to its end and writes its names at the output's current
// position, then the final zero byte. `maxPayloadLength` is the largest
// payload the caller's record can describe; a longer list stops the copy with
// API_LIST_TOO_LARGE. On API_LIST_OK, `totals` holds what was written.
ApiListStatus copyApiList(InputFile& in, OutputFile& out, std::uint64_t maxPayloadLength,
                          ApiListTotals* totals);

// copyApiList with the given kernel (xdc/api_list_rules.h and
// xdc/api_list_kernels.h), which the processor must run: for the tests,
// fuzz target and benchmark that hold each kernel to the reference.
ApiListStatus copyApiListWith(ApiListBlockScan scanBlock, InputFile& in, OutputFile& out,
                              std::uint64_t maxPayloadLength, ApiListTotals* totals);

}  // namespace qorven

#endif  // QORVEN_XDC_API_LIST_H_
