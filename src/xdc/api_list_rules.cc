// The reference kernel: the list rules of xdc/api_list_rules.h applied one
// byte at a time, so that every faster kernel can be held equal to them.
#include "xdc/api_list_rules.h"

#include <cstdint>

namespace qorven {

void scanApiListByRules(ApiListCopyState& state, const std::uint8_t* block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned effect = takeListByte(state.rules, block[i]);
    if ((effect & LIST_BYTE_ENDS_LIST) != 0) break;
    if ((effect & LIST_NAME_CUT) != 0) finishApiName(state);
    if ((effect & LIST_NAME_BYTE) != 0) *state.room++ = block[i];
    if ((effect & LIST_NAME_ENDS) != 0) finishApiName(state);
  }
}

}  // namespace qorven
