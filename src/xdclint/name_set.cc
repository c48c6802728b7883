#include "xdclint/name_set.h"

#include <cstdlib>
#include <cstring>

namespace qorven {

namespace {

// The length, then the bytes, then the line and the column.
constexpr std::size_t RECORD_EXTRA = 1 + 8 + 8;
constexpr std::size_t FIRST_SLOT_COUNT = 1024;

void putU64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

std::uint64_t tagOf(std::uint64_t hash) { return hash >> NAME_SET_PLACE_BITS; }

bool growSlots(NameSet& set) {
  std::size_t count = set.slotCount == 0 ? FIRST_SLOT_COUNT : set.slotCount * 2;
  auto* slots = static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < set.slotCount; ++i) {
    std::uint64_t slot = set.slots[i];
    if (slot == 0) continue;
    // A slot keeps no whole hash: the record's bytes give it again.
    const std::uint8_t* record = set.store + ((slot & NAME_SET_PLACE_MASK) - 1);
    std::uint64_t hash = nameSetHash(record + 1, record[0]);
    std::size_t at = static_cast<std::size_t>(hash) & (count - 1);
    while (slots[at] != 0) at = (at + 1) & (count - 1);
    slots[at] = slot;
  }
  std::free(set.slots);
  set.slots = slots;
  set.slotCount = count;
  return true;
}

bool reserveStore(NameSet& set, std::size_t more) {
  if (set.storeCapacity - set.storeUsed >= more) return true;
  std::size_t capacity = set.storeCapacity == 0 ? 64 * 1024 : set.storeCapacity * 2;
  auto* store = static_cast<std::uint8_t*>(std::realloc(set.store, capacity));
  if (store == nullptr) return false;
  set.store = store;
  set.storeCapacity = capacity;
  return true;
}

// memcmp's answer for the short names most lists hold, without its call.
bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (length < 8 || length > 16) return std::memcmp(a, b, length) == 0;
  std::uint64_t a0, b0, a1, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&a1, a + length - 8, 8);
  std::memcpy(&b1, b + length - 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

}  // namespace

NameSetResult nameSetFind(NameSet& set, const std::uint8_t* name, std::size_t length, LintSpot at,
                          LintSpot* first) {
  return nameSetFindHashed(set, name, length, nameSetHash(name, length), at, first);
}

NameSetResult nameSetFindHashed(NameSet& set, const std::uint8_t* name, std::size_t length,
                                std::uint64_t hash, LintSpot at, LintSpot* first) {
  if ((set.used + 1) * 2 > set.slotCount && !growSlots(set)) return NAME_SET_NO_MEMORY;
  std::size_t mask = set.slotCount - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  std::uint64_t tag = tagOf(hash);
  for (; set.slots[slot] != 0; slot = (slot + 1) & mask) {
    std::uint64_t value = set.slots[slot];
    if ((value >> NAME_SET_PLACE_BITS) != tag) continue;
    const std::uint8_t* record = set.store + ((value & NAME_SET_PLACE_MASK) - 1);
    if (record[0] == length && sameBytes(record + 1, name, length)) {
      first->line = getU64(record + 1 + length);
      first->column = getU64(record + 1 + length + 8);
      return NAME_SET_FOUND;
    }
  }
  // The offset must fit below the tag.
  if (set.storeUsed + RECORD_EXTRA + length >= NAME_SET_PLACE_MASK) return NAME_SET_NO_MEMORY;
  if (!reserveStore(set, RECORD_EXTRA + length)) return NAME_SET_NO_MEMORY;
  std::uint8_t* record = set.store + set.storeUsed;
  record[0] = static_cast<std::uint8_t>(length);
  if (length != 0) std::memcpy(record + 1, name, length);
  putU64(record + 1 + length, at.line);
  putU64(record + 1 + length + 8, at.column);
  set.slots[slot] = (tag << NAME_SET_PLACE_BITS) | (set.storeUsed + 1);
  set.storeUsed += RECORD_EXTRA + length;
  ++set.used;
  return NAME_SET_ADDED;
}

void freeNameSet(NameSet& set) {
  std::free(set.slots);
  std::free(set.store);
  set = NameSet{};
}

}  // namespace qorven
