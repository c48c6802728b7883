#include "xdclint/name_set.h"

#include <cstdlib>
#include <cstring>

namespace qorven {

namespace {

// The place's first word: a line whose columns are 1, or this mark and the
// byte column below it, after which come the line and the display column.
// A line that would be taken for the mark takes the long form too.
constexpr std::uint64_t LONG_PLACE = std::uint64_t{1} << 63;
constexpr std::size_t SHORT_PLACE_BYTES = 8;
constexpr std::size_t LONG_PLACE_BYTES = 8 + 8 + 8;
constexpr std::size_t FIRST_SLOT_COUNT = 1024;

// The store is this process's own memory: its words are in the machine's
// order, at any alignment.
void putWord(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, 8); }

std::uint64_t getWord(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, 8);
  return value;
}

std::uint64_t tagOf(std::uint64_t hash) { return hash >> NAME_SET_PLACE_BITS; }

// The first slot from `hash` on that is empty.
std::size_t emptySlot(const std::uint64_t* slots, std::size_t count, std::uint64_t hash) {
  std::size_t at = static_cast<std::size_t>(hash) & (count - 1);
  while (slots[at] != 0) at = (at + 1) & (count - 1);
  return at;
}

// The bytes of the record at `record`, its place's form included.
std::size_t recordSize(const std::uint8_t* record) {
  std::size_t length = record[0];
  bool longPlace = (getWord(record + 1 + length) & LONG_PLACE) != 0;
  return 1 + length + (longPlace ? LONG_PLACE_BYTES : SHORT_PLACE_BYTES);
}

bool growSlots(NameSet& set) {
  std::size_t count = set.slotCount == 0 ? FIRST_SLOT_COUNT : set.slotCount * 2;
  auto* slots = static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t)));
  if (slots == nullptr) return false;
  // A slot keeps no whole hash: the records give it again, read in the
  // order they were stored, from one end of the store to the other.
  for (std::size_t offset = 0; offset < set.storeUsed; offset += recordSize(set.store + offset)) {
    const std::uint8_t* record = set.store + offset;
    std::uint64_t hash = nameSetHash(record + 1, record[0]);
    slots[emptySlot(slots, count, hash)] = (tagOf(hash) << NAME_SET_PLACE_BITS) | (offset + 1);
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

}  // namespace

NameSetResult nameSetAdd(NameSet& set, const std::uint8_t* name, std::size_t length,
                         std::uint64_t hash, LintSpot at) {
  if ((set.used + 1) * 2 > set.slotCount && !growSlots(set)) return NAME_SET_NO_MEMORY;
  bool shortPlace = at.column == 1 && at.byteColumn == 1 && at.line < LONG_PLACE;
  std::size_t size = 1 + length + (shortPlace ? SHORT_PLACE_BYTES : LONG_PLACE_BYTES);
  // The offset must fit below the tag.
  if (set.storeUsed + size >= NAME_SET_PLACE_MASK) return NAME_SET_NO_MEMORY;
  if (!reserveStore(set, size)) return NAME_SET_NO_MEMORY;
  std::uint8_t* record = set.store + set.storeUsed;
  record[0] = static_cast<std::uint8_t>(length);
  if (length != 0) std::memcpy(record + 1, name, length);
  std::uint8_t* place = record + 1 + length;
  if (shortPlace) {
    putWord(place, at.line);
  } else {
    putWord(place, LONG_PLACE | (at.byteColumn & ~LONG_PLACE));
    putWord(place + 8, at.line);
    putWord(place + 16, at.column);
  }
  set.slots[emptySlot(set.slots, set.slotCount, hash)] =
      (tagOf(hash) << NAME_SET_PLACE_BITS) | (set.storeUsed + 1);
  set.storeUsed += size;
  ++set.used;
  return NAME_SET_ADDED;
}

LintSpot nameSetFirstSpot(const NameSet& set, std::size_t record) {
  const std::uint8_t* place = set.store + record + 1 + set.store[record];
  std::uint64_t first = getWord(place);
  if ((first & LONG_PLACE) == 0) return LintSpot{first, 1, 1};
  return LintSpot{getWord(place + 8), getWord(place + 16), first & ~LONG_PLACE};
}

void freeNameSet(NameSet& set) {
  std::free(set.slots);
  std::free(set.store);
  set = NameSet{};
}

}  // namespace qorven
