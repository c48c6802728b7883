// The records in front of the list, laid out once: which bags a file holds,
// in which order, and where each record starts. The writer puts these bytes
// on its output and xdcdump --recreate holds a file against them, so the
// two can never disagree on the order of the bags, the application bag's
// payload length or the list's offset.
//
// The layout is pure: it encodes, and reads and writes nothing.
#ifndef QORVEN_XDC_FILE_LAYOUT_H_
#define QORVEN_XDC_FILE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xdc/records.h"

namespace qorven {

struct InfoBagPlan {
  std::string_view description;
  std::uint32_t flags = 0;
};

struct SmpBagPlan {
  std::string_view description;
  std::uint32_t allApisUnfunnelled = 0;
};

// Which bag carries the API list; its counts are the list's.
enum ListCarrier { LIST_NONE, LIST_IN_INFO_BAG, LIST_IN_SMP_BAG };

// A file as the generators describe it: which bags it holds, with which
// texts and flags, and which of them carries the API list.
struct XdcFile {
  const char* applicationName = nullptr;  // no application bag when null
  std::optional<InfoBagPlan> infoBag;
  std::optional<SmpBagPlan> smpBag;
  ListCarrier listCarrier = LIST_NONE;
  const char* listPath = nullptr;  // read when a bag carries the list
};

// The list's counts, as the bag that carries it holds them.
struct ListCounts {
  std::uint32_t entryCount = 0;
  std::uint32_t payloadLength = 0;
};

// Where the application bag, and the name after it, start when a file has
// them: they come first after the header, whatever else the file holds.
constexpr std::size_t LEAD_APPLICATION_BAG_AT = FILE_HEADER_SIZE;
constexpr std::size_t LEAD_NAME_AT = LEAD_APPLICATION_BAG_AT + INFO_BAG_SIZE;

// The longest lead of a file whose application name is `nameLength` bytes:
// the name and its zero, then a module-info bag and an SMP bag.
constexpr std::size_t leadSizeLimit(std::size_t nameLength) {
  return LEAD_NAME_AT + nameLength + PAYLOAD_END_SIZE + INFO_BAG_SIZE + SMP_BAG_SIZE;
}

// A stretch of the lead's bytes and the record it stands in. The
// application name is two pieces of that record: the name, and its zero.
struct LeadPiece {
  XdcRecord record = RECORD_NONE;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// The file header, the application bag, its name and zero, the module-info
// bag, the SMP bag.
constexpr std::size_t LEAD_PIECES_MAX = 6;

// Where a record that follows from the list's counts stands: the bag that
// carries the list, from the start of the file.
struct CarrierPlace {
  std::size_t at = 0;    // the bag's first byte
  std::size_t size = 0;  // the bag's header and block, without the list
  // Its dataSize, entry count and payload length.
  std::size_t dataSizeAt = 0;
  std::size_t entryCountAt = 0;
  std::size_t payloadLengthAt = 0;
};

// The records of a file up to its list. The pieces point into the layout
// itself (and into the file's application name), so a layout is filled in
// place and not copied.
struct LeadLayout {
  FileHeaderBytes header{};
  InfoBagBytes applicationBag{};
  InfoBagBytes infoBag{};
  SmpBagBytes smpBag{};
  LeadPiece pieces[LEAD_PIECES_MAX];
  std::size_t pieceCount = 0;
  std::size_t size = 0;             // the lead's length: where the list, or the end, stands
  XdcRecord carrier = RECORD_NONE;  // RECORD_INFO_BAG or RECORD_SMP_BAG when listed
  CarrierPlace carrierPlace;
};

// Lays out the records of `file` in front of its list, the bag that carries
// the list holding `counts`. The application name is read where `file`
// points, until `layout` is no longer used.
void layoutLead(const XdcFile& file, ListCounts counts, LeadLayout* layout);

// The piece of `layout` that holds the bag carrying the list; null when no
// bag carries one.
const LeadPiece* carrierPiece(const LeadLayout& layout);

}  // namespace qorven

#endif  // QORVEN_XDC_FILE_LAYOUT_H_
