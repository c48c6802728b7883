// The generators: each builds the description of the file of one mode of
// the command, which xdc/file_writer then writes.
//
//   generateMtSafe      -n   module-info "MT Safe OZT"
//   generateModuleInfo  default: "QEV OZT Info" for -p or -u, or no bag at all
//   generateFunnelList  -f   module-info "APIs to be funnelled" and its list
//   generateSmpAll      -b   SMP bag "MT Safe OZT"
//   generateSmpList     -d   SMP bag "APIs not to be funnelled" and its list
//
// Every file starts with the header and, when an application is named, the
// application bag.
#ifndef QORVEN_XDC_GENERATORS_H_
#define QORVEN_XDC_GENERATORS_H_

#include "xdc/file_writer.h"

namespace qorven {

// What a run asks of its file, in the format's own terms.
struct XdcRequest {
  const char* applicationName = nullptr;  // none when null; may be empty
  bool preemptible = false;
  bool mtUnsafe = false;
  const char* listPath = nullptr;  // for the modes with a list
};

XdcFile generateMtSafe(const XdcRequest& request);
XdcFile generateModuleInfo(const XdcRequest& request);
XdcFile generateFunnelList(const XdcRequest& request);
XdcFile generateSmpAll(const XdcRequest& request);
XdcFile generateSmpList(const XdcRequest& request);

}  // namespace qorven

#endif  // QORVEN_XDC_GENERATORS_H_
