#include "xdc/record_writers.h"

namespace qorven {

XdcRecord writeLeadPiece(OutputFile& out, const LeadPiece& piece) {
  return writeAll(out, piece.bytes, piece.size) == IO_OK ? RECORD_NONE : piece.record;
}

XdcRecord writeLead(OutputFile& out, const LeadLayout& layout) {
  for (std::size_t i = 0; i < layout.pieceCount; ++i) {
    XdcRecord failed = writeLeadPiece(out, layout.pieces[i]);
    if (failed != RECORD_NONE) return failed;
  }
  return RECORD_NONE;
}

}  // namespace qorven
