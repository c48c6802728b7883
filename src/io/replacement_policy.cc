/*
 * Pure decisions on the given facts, with no system calls: the first matching rule picks the way,
 * and a failed temporary gets a second decision.
 */
#include "io/replacement_policy.h"

namespace qorven {

OutputWay chooseOutputWay(const OutputFacts& facts) {
  if (facts.readOnly && facts.platform.readOnlyRefused) return OUTPUT_REFUSED;
  switch (facts.entry) {
    case OUTPUT_NOT_REGULAR:
    case OUTPUT_DANGLING_LINK:
      return OUTPUT_IN_PLACE;
    case OUTPUT_MISSING:
      // No temporary could be renamed to the new name either.
      return facts.appendOnlyDirectory ? OUTPUT_IN_PLACE : OUTPUT_BY_TEMPORARY;
    case OUTPUT_REGULAR:
      break;
  }
  // On POSIX, a link whose target entry was found passes on to the checks below.
  if (facts.throughLink && (!facts.entryFound || facts.platform.linkWrittenThrough)) {
    return OUTPUT_IN_PLACE;
  }
  if (facts.severalLinks || facts.appendOnlyDirectory || facts.mountPoint) return OUTPUT_IN_PLACE;
  return OUTPUT_BY_TEMPORARY;
}

OutputWay wayWithoutTemporary(const OutputFacts& facts, bool refusedByPermission) {
  if (facts.platform.inPlaceWithoutTemporary) return OUTPUT_IN_PLACE;
  // A missing output is refused here even when permission was the cause.
  return facts.entry == OUTPUT_REGULAR && refusedByPermission ? OUTPUT_IN_PLACE : OUTPUT_REFUSED;
}

}  // namespace qorven
