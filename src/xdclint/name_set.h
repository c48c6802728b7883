// The distinct names of a list, for the duplicate check: an open-addressing
// table of 8-byte slots (the top NAME_SET_TAG_BITS of the name's 64-bit
// hash, and where its record is), kept at most half full and doubled when it
// would be fuller, so that it stays small enough for the caches; and the
// records themselves in one store that grows by doubling: the name's length
// (1 byte) and its bytes, which a lookup compares first, then the line and
// column where the name was first listed (8 bytes each). A distinct name
// thus costs from 33 to 49 bytes plus its length, and up to twice the store
// while it has just doubled.
//
// Memory through malloc, so that the command needs no C++ runtime library;
// when it runs out, nameSetFind says so and the caller stops the check.
#ifndef QORVEN_XDCLINT_NAME_SET_H_
#define QORVEN_XDCLINT_NAME_SET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xdclint/list_check.h"

namespace qorven {

constexpr unsigned NAME_SET_TAG_BITS = 24;
constexpr unsigned NAME_SET_PLACE_BITS = 64 - NAME_SET_TAG_BITS;
constexpr std::uint64_t NAME_SET_PLACE_MASK = (std::uint64_t{1} << NAME_SET_PLACE_BITS) - 1;

struct NameSet {
  // The hash's tag above the record's offset + 1 (0: an empty slot).
  std::uint64_t* slots = nullptr;
  std::size_t slotCount = 0;  // a power of two
  std::size_t used = 0;
  std::uint8_t* store = nullptr;
  std::size_t storeUsed = 0;
  std::size_t storeCapacity = 0;
};

enum NameSetResult {
  NAME_SET_ADDED = 0,  // new: recorded with `at`
  NAME_SET_FOUND,      // listed before: `*first` says where
  NAME_SET_NO_MEMORY,  // neither found nor added
};

NameSetResult nameSetFind(NameSet& set, const std::uint8_t* name, std::size_t length, LintSpot at,
                          LintSpot* first);

// The same, with the name's nameSetHash already at hand.
NameSetResult nameSetFindHashed(NameSet& set, const std::uint8_t* name, std::size_t length,
                                std::uint64_t hash, LintSpot at, LintSpot* first);

// Eight bytes at a time, each word mixed in by a multiply, then a final mix
// so that the low bits, which pick the slot, depend on every byte.
inline std::uint64_t nameSetHash(const std::uint8_t* name, std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325u ^ length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name + i, 8);
    hash = (hash ^ word) * 0x9e3779b97f4a7c15u;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  if (i < length && length >= 8) {
    // The last eight bytes, overlapping the words already taken.
    std::memcpy(&tail, name + length - 8, 8);
  } else {
    for (; i < length; ++i) tail = (tail << 8) | name[i];
  }
  hash = (hash ^ tail) * 0x9e3779b97f4a7c15u;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  return hash;
}

inline void nameSetPrefetch(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

// A name looked up much later would wait on memory for its slot, then for
// its record: these ask for the slot of `hash`, and for the record in it
// when its hash agrees, ahead of the lookup. They change nothing.
inline void nameSetPrefetchSlot(const NameSet& set, std::uint64_t hash) {
  if (set.slotCount == 0) return;
  nameSetPrefetch(set.slots + (static_cast<std::size_t>(hash) & (set.slotCount - 1)));
}

inline void nameSetPrefetchRecord(const NameSet& set, std::uint64_t hash) {
  if (set.slotCount == 0) return;
  std::uint64_t slot = set.slots[static_cast<std::size_t>(hash) & (set.slotCount - 1)];
  if (slot == 0 || (slot >> NAME_SET_PLACE_BITS) != (hash >> NAME_SET_PLACE_BITS)) return;
  // The length and the bytes of a short name: at most two cache lines.
  std::size_t offset = static_cast<std::size_t>((slot & NAME_SET_PLACE_MASK) - 1);
  nameSetPrefetch(set.store + offset);
  if (set.storeCapacity - offset > 63) nameSetPrefetch(set.store + offset + 63);
}

void freeNameSet(NameSet& set);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_NAME_SET_H_
