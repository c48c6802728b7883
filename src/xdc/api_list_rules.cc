// The reference kernel: the list rules of xdc/api_list_rules.h applied one
// byte at a time, so that every faster kernel can be held equal to them.
#include "xdc/api_list_rules.h"

#include <cstdint>

#include "xdc/api_list_kernels.h"

namespace qorven {

void scanApiListByRules(ApiListScan& scan, const std::uint8_t* block, std::size_t size) {
  ApiListRules rules;
  rules.pieceLength = static_cast<std::uint32_t>(scan.pieceLength);
  rules.pieceStartsNext = scan.pieceStartsNext;
  rules.inName = scan.inName;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned effect = takeListByte(rules, block[i]);
    if ((effect & LIST_BYTE_ENDS_LIST) != 0) break;
    if ((effect & LIST_NAME_CUT) != 0) finishApiName(scan);
    if ((effect & LIST_NAME_BYTE) != 0) *scan.room++ = block[i];
    if ((effect & LIST_NAME_ENDS) != 0) finishApiName(scan);
  }
  scan.pieceLength = rules.pieceLength;
  scan.pieceStartsNext = rules.pieceStartsNext;
  scan.inName = rules.inName;
  scan.ended = rules.ended;
}

}  // namespace qorven
