#include "xdclint/name_set.h"

#include <cstdlib>
#include <cstring>

namespace qorven {

namespace {

constexpr std::size_t RECORD_HEADER = 8 + 8 + 1;
constexpr std::size_t FIRST_SLOT_COUNT = 1024;

void putU64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

bool growSlots(NameSet& set) {
  std::size_t count = set.slotCount == 0 ? FIRST_SLOT_COUNT : set.slotCount * 2;
  auto* slots = static_cast<std::uint64_t*>(std::calloc(count, 2 * sizeof(std::uint64_t)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < set.slotCount; ++i) {
    if (set.slots[2 * i + 1] == 0) continue;
    std::size_t at = static_cast<std::size_t>(set.slots[2 * i]) & (count - 1);
    while (slots[2 * at + 1] != 0) at = (at + 1) & (count - 1);
    slots[2 * at] = set.slots[2 * i];
    slots[2 * at + 1] = set.slots[2 * i + 1];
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
  for (; set.slots[2 * slot + 1] != 0; slot = (slot + 1) & mask) {
    if (set.slots[2 * slot] != hash) continue;
    const std::uint8_t* record = set.store + (set.slots[2 * slot + 1] - 1);
    if (record[16] == length && sameBytes(record + RECORD_HEADER, name, length)) {
      first->line = getU64(record);
      first->column = getU64(record + 8);
      return NAME_SET_FOUND;
    }
  }
  if (!reserveStore(set, RECORD_HEADER + length)) return NAME_SET_NO_MEMORY;
  std::uint8_t* record = set.store + set.storeUsed;
  putU64(record, at.line);
  putU64(record + 8, at.column);
  record[16] = static_cast<std::uint8_t>(length);
  if (length != 0) std::memcpy(record + RECORD_HEADER, name, length);
  set.slots[2 * slot] = hash;
  set.slots[2 * slot + 1] = set.storeUsed + 1;
  set.storeUsed += RECORD_HEADER + length;
  ++set.used;
  return NAME_SET_ADDED;
}

void freeNameSet(NameSet& set) {
  std::free(set.slots);
  std::free(set.store);
  set = NameSet{};
}

}  // namespace qorven
