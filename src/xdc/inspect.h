// The validating reader of XDC data files (layout in xdc/records.h).
//
// It reads a file once, front to back, in constant memory, and tells a sink
// what it finds: the header, each bag, its InfoBlock or SmpData, and the
// texts of its payload (the application name, the API names), the texts in
// pieces as they are read, so that no length taken from the file decides
// how much memory is used. Every inconsistency is reported with the offset
// of the byte it concerns; reading goes on where the structure still allows
// it and stops where it does not (a size that runs past the end, or a stream
// whose magic says it is no XDC data file). Problems reach the sink at the
// end, after everything else, in the order of their offsets (of up to 128
// problems exactly; past that, only the bag count's can come late). After
// INSPECT_PROBLEM_LIMIT problems it reads no further and ends with one more,
// saying so, at the offset of the first problem it leaves unsaid.
#ifndef QORVEN_XDC_INSPECT_H_
#define QORVEN_XDC_INSPECT_H_

#include <cstddef>
#include <cstdint>

#include "io/file_io.h"
#include "xdc/records.h"

namespace qorven {

constexpr unsigned INSPECT_PROBLEM_LIMIT = 1000;

struct InspectedBag {
  std::uint64_t offset;  // of its BagHeader
  std::uint32_t index;   // 1 for the first bag
  std::uint32_t kind;
  const char* kindName;  // "SMP", "module info", "application", or "unknown"
  std::uint32_t dataSize;
  // The name and description texts, cut to their fields' room; not
  // zero-terminated.
  const std::uint8_t* name;
  std::size_t nameLength;
  const std::uint8_t* description;
  std::size_t descriptionLength;
};

enum InspectedText { TEXT_APPLICATION_NAME, TEXT_API_NAME };

// What the reader tells, in file order; the problems last, by offset. Every callback does nothing
// unless a sink overrides it, so a sink names only what it needs.
struct InspectSink {
  virtual ~InspectSink() = default;
  virtual void header(std::uint32_t /*bagCount*/) {}
  virtual void bag(const InspectedBag& /*bag*/) {}
  virtual void infoBlock(const InfoBlock& /*block*/) {}
  virtual void smpData(const SmpData& /*data*/) {}
  virtual void textStart(InspectedText /*text*/) {}
  virtual void textBytes(const std::uint8_t* /*bytes*/, std::size_t /*count*/) {}
  virtual void textEnd() {}
  virtual void bagEnd() {}
  // `message` is complete in itself and ends without a line feed.
  virtual void problem(std::uint64_t /*offset*/, const char* /*message*/) {}
  // Whether `problem` gets each problem's text. A sink that only counts or
  // places the problems says no, and is handed the message's pattern (its
  // printf format, as written in the reader) instead, which costs nothing to
  // make: most of the reading of a small broken file is the making of texts.
  virtual bool wantsProblemTexts() const { return true; }
};

// Reads `in` to its end. Returns 0 for a valid file and 1 when any problem
// was reported; a read error is reported as a problem too, with errno set.
int inspectXdcFile(InputFile& in, InspectSink& sink);

}  // namespace qorven

#endif  // QORVEN_XDC_INSPECT_H_
