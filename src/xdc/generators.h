// The generators: each writes one complete XDC data file for one mode of the
// command and returns its exit status, 0 when the file was written in full
// and 1 after printing why it was not.
//
//   generateMtSafe      -n   module-info "MT Safe OZT"
//   generateModuleInfo  default: "QEV OZT Info" for -p or -u, or no bag at all
//   generateFunnelList  -f   module-info "APIs to be funnelled" and its list
//   generateSmpAll      -b   SMP bag "MT Safe OZT"
//   generateSmpList     -d   SMP bag "APIs not to be funnelled" and its list
//
// Every file starts with the header and, when an application is named, the
// application bag. A list file is opened before the output, so a list that
// cannot be used leaves any existing output untouched.
#ifndef QORVEN_XDC_GENERATORS_H_
#define QORVEN_XDC_GENERATORS_H_

#include "cli/option_flags.h"
#include "xdc/console.h"

namespace qorven {

constexpr const char* MSG_SAME_FILE = "QORVEN: Input file and output file are the same file\n";
constexpr const char* MSG_LIST_TOO_LARGE =
    "QORVEN: %s holds too many API names: the XDC data would exceed 4294967295 bytes\n";

int generateMtSafe(const char* outputPath, OptionFlags flags, const char* applicationName,
                   const Console& console);
int generateModuleInfo(const char* outputPath, OptionFlags flags, const char* applicationName,
                       const Console& console);
int generateFunnelList(const char* inputPath, const char* outputPath, OptionFlags flags,
                       const char* applicationName, const Console& console);
int generateSmpAll(const char* outputPath, OptionFlags flags, const char* applicationName,
                   const Console& console);
int generateSmpList(const char* inputPath, const char* outputPath, OptionFlags flags,
                    const char* applicationName, const Console& console);

}  // namespace qorven

#endif  // QORVEN_XDC_GENERATORS_H_
