// The writer of the records a layout gives (xdc/file_layout.h): it puts them
// at an output's current position, so the file layer stays out of the
// format's encoders and of everything that only reads them.
#ifndef QORVEN_XDC_RECORD_WRITERS_H_
#define QORVEN_XDC_RECORD_WRITERS_H_

#include "io/file_io.h"
#include "xdc/file_layout.h"
#include "xdc/records.h"

namespace qorven {

// Each writer prints nothing and returns the record that could not be
// written in full, RECORD_NONE when all was.
XdcRecord writeLeadPiece(OutputFile& out, const LeadPiece& piece);
// Every record of the lead, in its order.
XdcRecord writeLead(OutputFile& out, const LeadLayout& layout);

}  // namespace qorven

#endif  // QORVEN_XDC_RECORD_WRITERS_H_
