// The distinct names of a list, for the duplicate check: an open-addressing
// table of 8-byte slots (the top NAME_SET_TAG_BITS of the name's 64-bit
// hash, and where its record is), kept at most half full and doubled when it
// would be fuller, so that it stays small enough for the caches; and the
// records themselves in one store that grows by doubling: the name's length
// (1 byte) and its bytes, which a lookup compares, then where the name was
// first listed. That place is read only for a duplicate that is shown, so it
// is kept short: 8 bytes, its line, for a name in column 1, as every name is
// that begins its line; else 8 bytes that mark the long form and hold the
// byte column, and 16 more, the line and the display column. A distinct name thus costs from 25 to
// 41 bytes plus its length (16 more where it stood past column 1), and up to twice the store while
// it has just doubled.
//
// Memory through malloc, so that the command needs no C++ runtime library;
// when it runs out, nameSetFindHashed says so and the caller stops the check.
#ifndef QORVEN_XDCLINT_NAME_SET_H_
#define QORVEN_XDCLINT_NAME_SET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xdclint/lint_vocabulary.h"

namespace qorven {

constexpr unsigned NAME_SET_TAG_BITS = 24;
constexpr unsigned NAME_SET_PLACE_BITS = 64 - NAME_SET_TAG_BITS;
constexpr std::uint64_t NAME_SET_PLACE_MASK = (std::uint64_t{1} << NAME_SET_PLACE_BITS) - 1;

struct NameSet {
  // The hash's tag above the record's offset + 1 (0: an empty slot).
  std::uint64_t* slots = nullptr;
  std::size_t slotCount = 0;  // a power of two, or 0 before the first name
  std::size_t used = 0;
  std::uint8_t* store = nullptr;
  std::size_t storeUsed = 0;
  std::size_t storeCapacity = 0;
};

enum NameSetResult {
  NAME_SET_ADDED = 0,  // new: recorded with `at`
  NAME_SET_FOUND,      // listed before: nameSetFirstSpot(*record) says where
  NAME_SET_NO_MEMORY,  // neither found nor added
};

// The name's hash: its whole words of eight bytes one by one, each mixed in
// by a multiply, then the bytes after them as one word padded with zero
// bytes, its first byte lowest, and the length; then a final mix so that the
// low bits, which pick the slot, depend on every byte. The steps are apart
// so that a scan that reads a line a word at a time can hash its name on
// the way (plainLineHashed in xdclint/plain_line.h).
constexpr std::uint64_t NAME_SET_HASH_START = 0xcbf29ce484222325u;

inline std::uint64_t nameSetHashWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9e3779b97f4a7c15u;
  return hash ^ (hash >> 29);
}

inline std::uint64_t nameSetHashEnd(std::uint64_t hash, std::uint64_t tail, std::size_t length) {
  hash = (hash ^ tail) * 0x9e3779b97f4a7c15u;
  hash ^= length;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  return hash;
}

inline std::uint64_t nameSetHash(const std::uint8_t* name, std::size_t length) {
  std::uint64_t hash = NAME_SET_HASH_START;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name + i, 8);
    hash = nameSetHashWord(hash, word);
  }
  std::uint64_t tail = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (i < length && length >= 8) {
    // The last eight bytes, shifted past those of the words already taken.
    std::memcpy(&tail, name + length - 8, 8);
    return nameSetHashEnd(hash, tail >> (8 * (8 - (length - i))), length);
  }
#endif
  for (std::size_t j = i; j < length; ++j) {
    tail |= static_cast<std::uint64_t>(name[j]) << (8 * (j - i));
  }
  return nameSetHashEnd(hash, tail, length);
}

// memcmp's answer, a word at a time and without its call: names are short,
// and a lookup that finds its name compares every byte of it.
inline bool nameSetSameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::uint64_t x, y;
  if (length <= 16) {
    // The first eight bytes and the last eight, which overlap them: most
    // names are no longer.
    std::uint64_t a0, b0;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&x, a + length - 8, 8);
    std::memcpy(&y, b + length - 8, 8);
    return ((a0 ^ b0) | (x ^ y)) == 0;
  }
  for (std::size_t i = 0; i + 8 < length; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  // The last eight bytes, overlapping the words already compared.
  std::memcpy(&x, a + length - 8, 8);
  std::memcpy(&y, b + length - 8, 8);
  return x == y;
}

// Records a name that the set does not hold, with its hash and its place.
NameSetResult nameSetAdd(NameSet& set, const std::uint8_t* name, std::size_t length,
                         std::uint64_t hash, LintSpot at);

// Whether the name, by its nameSetHash, was listed before; if so, *record
// is where its record is. The lookup is here, inline, as nearly every line
// of a long list makes one.
inline bool nameSetFind(const NameSet& set, const std::uint8_t* name, std::size_t length,
                        std::uint64_t hash, std::size_t* record) {
  if (set.slotCount == 0) return false;
  std::size_t mask = set.slotCount - 1;
  std::uint64_t tag = hash >> NAME_SET_PLACE_BITS;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    std::uint64_t value = set.slots[slot];
    if (value == 0) return false;
    if ((value >> NAME_SET_PLACE_BITS) != tag) continue;
    std::size_t offset = static_cast<std::size_t>((value & NAME_SET_PLACE_MASK) - 1);
    const std::uint8_t* found = set.store + offset;
    if (found[0] == length && nameSetSameBytes(found + 1, name, length)) {
      *record = offset;
      return true;
    }
  }
}

// nameSetFind, and when the name was not listed before, nameSetAdd with `at`.
inline NameSetResult nameSetFindHashed(NameSet& set, const std::uint8_t* name, std::size_t length,
                                       std::uint64_t hash, LintSpot at, std::size_t* record) {
  if (nameSetFind(set, name, length, hash, record)) return NAME_SET_FOUND;
  return nameSetAdd(set, name, length, hash, at);
}

// Where the name of the record that nameSetFindHashed found was first listed.
LintSpot nameSetFirstSpot(const NameSet& set, std::size_t record);

inline void nameSetPrefetch(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

// A name looked up much later would wait on memory for its slot: this asks
// for the slot of `hash` ahead of the lookup. It changes nothing.
inline void nameSetPrefetchSlot(const NameSet& set, std::uint64_t hash) {
  if (set.slotCount == 0) return;
  nameSetPrefetch(set.slots + (static_cast<std::size_t>(hash) & (set.slotCount - 1)));
}

void freeNameSet(NameSet& set);

}  // namespace qorven

#endif  // QORVEN_XDCLINT_NAME_SET_H_
