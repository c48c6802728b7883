/*
 * Builds in memory the bytes that go in front of an API list, as an ordered run of pieces. Each
 * record is encoded into the layout first, then a piece pointing at it is appended, and the
 * running size doubles as the file offset of whatever comes next. For a file with a list the
 * writer does this twice, with zero counts and then with the real totals, and overwrites just the
 * carrying bag.
 */
#include "xdc/file_layout.h"

#include <cassert>
#include <cstring>

namespace qorven {

namespace {

// The zero byte after the application name.
constexpr std::uint8_t NAME_END[PAYLOAD_END_SIZE] = {0};

// At most LEAD_PIECES_MAX calls fit one layout, and layoutLead makes six at most. The bytes are
// not copied, so they must outlive the layout.
void addPiece(LeadLayout* layout, XdcRecord record, const std::uint8_t* bytes, std::size_t size) {
  LeadPiece& piece = layout->pieces[layout->pieceCount++];
  piece = LeadPiece{record, bytes, size};
  layout->size += size;
}

// Marks the bag about to be added, of `size` bytes, as the list's; its
// block holds the counts at the two offsets.
void placeCarrier(LeadLayout* layout, XdcRecord record, std::size_t size,
                  std::size_t entryCountOffset, std::size_t payloadLengthOffset) {
  layout->carrier = record;
  CarrierPlace& place = layout->carrierPlace;
  // Right only while the bag is not yet appended, since addPiece moves size past it.
  place.at = layout->size;
  place.size = size;
  place.dataSizeAt = place.at + BAG_DATA_SIZE_OFFSET;
  place.entryCountAt = place.at + BAG_HEADER_SIZE + entryCountOffset;
  place.payloadLengthAt = place.at + BAG_HEADER_SIZE + payloadLengthOffset;
}

}  // namespace

void layoutLead(const XdcFile& file, ListCounts counts, LeadLayout* layout) {
  *layout = LeadLayout{};
  bool named = file.applicationName != nullptr;
  ListCounts none;
  // Only the carrying bag gets the caller's counts; with LIST_NONE both bags are encoded with
  // zeros.
  const ListCounts& info = file.listCarrier == LIST_IN_INFO_BAG ? counts : none;
  const ListCounts& smp = file.listCarrier == LIST_IN_SMP_BAG ? counts : none;
  layout->header = encodeFileHeader(
      static_cast<std::uint32_t>((named ? 1 : 0) + (file.infoBag ? 1 : 0) + (file.smpBag ? 1 : 0)));
  addPiece(layout, RECORD_FILE_HEADER, layout->header.data(), layout->header.size());
  if (named) {
    assert(layout->size == LEAD_APPLICATION_BAG_AT);
    // Command-line arguments are far shorter than 4 GiB, so the sizes fit.
    std::size_t length = std::strlen(file.applicationName);
    InfoBlock block;
    // The closing zero counts as payload: a 3-byte name gives 4, an empty one gives 1.
    block.payloadLength = static_cast<std::uint32_t>(length + PAYLOAD_END_SIZE);
    layout->applicationBag =
        encodeInfoBag(BAG_KIND_APPLICATION, APPLICATION_BAG_DESCRIPTION, block);
    addPiece(layout, RECORD_APPLICATION_BAG, layout->applicationBag.data(),
             layout->applicationBag.size());
    // No NameField ever holds the name: it goes whole, then its zero.
    assert(layout->size == LEAD_NAME_AT);
    addPiece(layout, RECORD_APPLICATION_NAME,
             reinterpret_cast<const std::uint8_t*>(file.applicationName), length);
    // NAME_END has static storage, so this piece stays valid after the function returns.
    addPiece(layout, RECORD_APPLICATION_NAME, NAME_END, sizeof NAME_END);
  }
  if (file.infoBag) {
    if (file.listCarrier == LIST_IN_INFO_BAG) {
      placeCarrier(layout, RECORD_INFO_BAG, INFO_BAG_SIZE, INFO_ENTRY_COUNT_OFFSET,
                   INFO_PAYLOAD_LENGTH_OFFSET);
    }
    layout->infoBag =
        encodeInfoBag(BAG_KIND_INFO, file.infoBag->description,
                      InfoBlock{file.infoBag->flags, info.entryCount, info.payloadLength});
    addPiece(layout, RECORD_INFO_BAG, layout->infoBag.data(), layout->infoBag.size());
  }
  if (file.smpBag) {
    if (file.listCarrier == LIST_IN_SMP_BAG) {
      placeCarrier(layout, RECORD_SMP_BAG, SMP_BAG_SIZE, SMP_ENTRY_COUNT_OFFSET,
                   SMP_PAYLOAD_LENGTH_OFFSET);
    }
    layout->smpBag =
        encodeSmpBag(file.smpBag->description,
                     SmpData{file.smpBag->allApisUnfunnelled, smp.entryCount, smp.payloadLength});
    addPiece(layout, RECORD_SMP_BAG, layout->smpBag.data(), layout->smpBag.size());
  }
}

const LeadPiece* carrierPiece(const LeadLayout& layout) {
  if (layout.carrier == RECORD_NONE) return nullptr;
  // Either bag is appended at most once, so the first match is the only one.
  for (std::size_t i = 0; i < layout.pieceCount; ++i) {
    if (layout.pieces[i].record == layout.carrier) return &layout.pieces[i];
  }
  return nullptr;
}

}  // namespace qorven
