// The writers of single records: each encodes its record (xdc/records.h)
// and puts it at an output's current position, so the file layer stays out
// of the format's encoders and of everything that only reads them.
#ifndef QORVEN_XDC_RECORD_WRITERS_H_
#define QORVEN_XDC_RECORD_WRITERS_H_

#include <cstdint>
#include <string_view>

#include "io/file_io.h"
#include "xdc/records.h"

namespace qorven {

// The writers put records at the output's current position, print nothing,
// and return the record that could not be written in full.
XdcRecord writeFileHeader(OutputFile& out, std::uint32_t bagCount);
XdcRecord writeInfoBag(OutputFile& out, std::string_view description, const InfoBlock& block);
XdcRecord writeSmpBag(OutputFile& out, std::string_view description, const SmpData& data);
// The application bag, then the name whole and one zero byte; no NameField
// ever holds the name.
XdcRecord writeApplicationBag(OutputFile& out, std::string_view applicationName);
// The file header, counting `baseCount` bags of the caller's plus the
// application bag when `applicationName` is not null, then that bag.
XdcRecord writeLeadingRecords(OutputFile& out, const char* applicationName,
                              std::uint32_t baseCount);

}  // namespace qorven

#endif  // QORVEN_XDC_RECORD_WRITERS_H_
