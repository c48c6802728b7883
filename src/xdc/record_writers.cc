#include "xdc/record_writers.h"

namespace qorven {

namespace {

template <std::size_t N>
XdcRecord writeRecord(OutputFile& out, const std::array<std::uint8_t, N>& record, XdcRecord which) {
  return writeAll(out, record.data(), record.size()) == IO_OK ? RECORD_NONE : which;
}

}  // namespace

XdcRecord writeFileHeader(OutputFile& out, std::uint32_t bagCount) {
  return writeRecord(out, encodeFileHeader(bagCount), RECORD_FILE_HEADER);
}

XdcRecord writeInfoBag(OutputFile& out, std::string_view description, const InfoBlock& block) {
  return writeRecord(out, encodeInfoBag(BAG_KIND_INFO, description, block), RECORD_INFO_BAG);
}

XdcRecord writeSmpBag(OutputFile& out, std::string_view description, const SmpData& data) {
  return writeRecord(out, encodeSmpBag(description, data), RECORD_SMP_BAG);
}

XdcRecord writeApplicationBag(OutputFile& out, std::string_view applicationName) {
  // Command-line arguments are far shorter than 4 GiB, so the sizes fit.
  InfoBlock block;
  block.payloadLength = static_cast<std::uint32_t>(applicationName.size() + 1);
  XdcRecord failed =
      writeRecord(out, encodeInfoBag(BAG_KIND_APPLICATION, APPLICATION_BAG_DESCRIPTION, block),
                  RECORD_APPLICATION_BAG);
  if (failed != RECORD_NONE) return failed;
  const std::uint8_t terminator = 0;
  if (writeAll(out, applicationName.data(), applicationName.size()) != IO_OK ||
      writeAll(out, &terminator, 1) != IO_OK) {
    return RECORD_APPLICATION_NAME;
  }
  return RECORD_NONE;
}

XdcRecord writeLeadingRecords(OutputFile& out, const char* applicationName,
                              std::uint32_t baseCount) {
  bool named = applicationName != nullptr;
  XdcRecord failed = writeFileHeader(out, baseCount + (named ? 1 : 0));
  if (failed != RECORD_NONE || !named) return failed;
  return writeApplicationBag(out, applicationName);
}

}  // namespace qorven
