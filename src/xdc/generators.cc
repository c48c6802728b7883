#include "xdc/generators.h"

namespace qorven {

namespace {

// The module-info flags that -p and -u contribute.
std::uint32_t preemptionFlags(const XdcRequest& request) {
  return (request.preemptible ? INFO_PREEMPTIBLE : 0) | (request.mtUnsafe ? INFO_MT_UNSAFE : 0);
}

XdcFile startFile(const XdcRequest& request) {
  XdcFile file;
  file.applicationName = request.applicationName;
  return file;
}

// A "QEV OZT Info" bag when -p or -u asks for one.
void addModuleInfo(XdcFile& file, const XdcRequest& request) {
  std::uint32_t flags = preemptionFlags(request);
  if (flags != 0) file.infoBag = InfoBagPlan{INFO_DESCRIPTION_MODULE_INFO, flags};
}

}  // namespace

XdcFile generateMtSafe(const XdcRequest& request) {
  XdcFile file = startFile(request);
  // -n excludes -u, so only "preemptible" can join "MT safe".
  file.infoBag = InfoBagPlan{INFO_DESCRIPTION_MT_SAFE,
                             INFO_MT_SAFE | (request.preemptible ? INFO_PREEMPTIBLE : 0)};
  return file;
}

XdcFile generateModuleInfo(const XdcRequest& request) {
  XdcFile file = startFile(request);
  addModuleInfo(file, request);
  return file;
}

XdcFile generateFunnelList(const XdcRequest& request) {
  XdcFile file = startFile(request);
  file.infoBag =
      InfoBagPlan{INFO_DESCRIPTION_FUNNELLED, INFO_FUNNEL_LISTED | preemptionFlags(request)};
  file.listCarrier = LIST_IN_INFO_BAG;
  file.listPath = request.listPath;
  return file;
}

XdcFile generateSmpAll(const XdcRequest& request) {
  XdcFile file = startFile(request);
  addModuleInfo(file, request);  // -b excludes -u: at most "preemptible"
  file.smpBag = SmpBagPlan{SMP_DESCRIPTION_ALL, 1};
  return file;
}

XdcFile generateSmpList(const XdcRequest& request) {
  XdcFile file = startFile(request);
  addModuleInfo(file, request);
  file.smpBag = SmpBagPlan{SMP_DESCRIPTION_LIST, 0};
  file.listCarrier = LIST_IN_SMP_BAG;
  file.listPath = request.listPath;
  return file;
}

}  // namespace qorven
