#include "xdc/file_writer.h"

#include <cassert>
#include <cerrno>

#include "io/file_io.h"
#include "xdc/api_list.h"
#include "xdc/file_layout.h"
#include "xdc/record_writers.h"

namespace qorven {

namespace {

XdcWriteResult systemError(const char* path, int error) {
  return XdcWriteResult{XDC_SYSTEM_ERROR, RECORD_NONE, path, error};
}

// The error is the one the output met first, kept with it, whatever calls
// came after.
XdcWriteResult writeFailure(const OutputFile& out, XdcRecord record) {
  return XdcWriteResult{XDC_WRITE_FAILED, record, out.path, out.savedErrno};
}

// Whether the output path names the open list now. Not knowing is no
// answer: any failure to learn what the path names, other than its not
// existing, is reported. /dev/null as both is no harm, nothing is kept there.
XdcWriteResult checkNotTheList(const FileIdentity& list, const char* outputPath) {
  FileIdentity output;
  switch (identifyPath(outputPath, &output)) {
    case IO_MISSING:
      return XdcWriteResult{};
    case IO_FAILED:
      return systemError(outputPath, errno);
    default:
      break;
  }
  if (!sameFile(list, output) || list.kind == FILE_CHARACTER_DEVICE) return XdcWriteResult{};
  return XdcWriteResult{XDC_SAME_FILE, RECORD_NONE, nullptr, 0};
}

// Opens a list and makes sure that reading it and then writing the output
// can work: a directory is no list, and an output that is the list itself
// would destroy it, or, for a FIFO, feed the run its own output.
XdcWriteResult openList(InputFile& in, const char* listPath, const char* outputPath) {
  if (openInput(in, listPath) != IO_OK) return systemError(listPath, in.error);
  XdcWriteResult result;
  FileIdentity list;
  if (identifyInput(in, &list) != IO_OK) {
    result = systemError(listPath, errno);
  } else if (list.kind == FILE_DIRECTORY) {
    result = systemError(listPath, EISDIR);
  } else {
    result = checkNotTheList(list, outputPath);
  }
  if (result.failure != XDC_OK) closeInput(in);
  return result;
}

// The bags in their order; the one that carries the list, written before
// the list is read, holds zero counts until it is rewritten.
XdcRecord writeBags(OutputFile& out, const XdcFile& file) {
  LeadLayout lead;
  layoutLead(file, ListCounts{}, &lead);
  return writeLead(out, lead);
}

XdcWriteResult writeList(OutputFile& out, const XdcFile& file, InputFile& in) {
  bool inInfoBag = file.listCarrier == LIST_IN_INFO_BAG;
  // The list follows the bag that carries it, so that bag must be the last.
  assert(inInfoBag ? !file.smpBag.has_value() : file.smpBag.has_value());
  std::uint64_t blockSize = inInfoBag ? INFO_BLOCK_SIZE : SMP_DATA_SIZE;

  // The bag's dataSize counts its block and the list, and must fit 32 bits.
  ApiListTotals totals;
  switch (copyApiList(in, out, UINT32_MAX - blockSize, &totals)) {
    case API_LIST_OK:
      break;
    case API_LIST_READ_FAILED:
      return systemError(file.listPath, in.error);
    case API_LIST_WRITE_FAILED:
      return writeFailure(out, RECORD_API_LIST);
    case API_LIST_TOO_LARGE:
      return XdcWriteResult{XDC_LIST_TOO_LARGE, RECORD_NONE, file.listPath, 0};
  }
  // The totals are known only now: rewrite the bag in front of the list,
  // which stays where it is.
  LeadLayout lead;
  layoutLead(file, ListCounts{totals.entryCount, totals.payloadLength}, &lead);
  const LeadPiece* carrier = carrierPiece(lead);
  assert(carrier != nullptr);
  if (stepBack(out, totals.payloadLength + carrier->size) != IO_OK) {
    return writeFailure(out, RECORD_LIST_TOTALS);
  }
  XdcRecord failed = writeLeadPiece(out, *carrier);
  return failed == RECORD_NONE ? XdcWriteResult{} : writeFailure(out, RECORD_LIST_TOTALS);
}

XdcWriteResult writeOutput(const XdcFile& file, InputFile& in, const char* outputPath) {
  OutputFile out;
  if (openOutput(out, outputPath) != IO_OK) return systemError(out.path, errno);
  XdcWriteResult result;
  XdcRecord failed = writeBags(out, file);
  if (failed != RECORD_NONE) {
    result = writeFailure(out, failed);
  } else if (file.listCarrier != LIST_NONE) {
    result = writeList(out, file, in);
  }
  if (result.failure != XDC_OK) {
    abandonOutput(out);
    return result;
  }
  // A failed flush or close means the file is not complete after all.
  switch (closeOutput(out)) {
    case IO_OK:
      return result;
    case IO_RENAME_FAILED:
      return XdcWriteResult{XDC_RENAME_FAILED, RECORD_FILE_END, outputPath, errno};
    case IO_OUTPUT_CHANGED:
      return XdcWriteResult{XDC_OUTPUT_CHANGED, RECORD_FILE_END, outputPath, 0};
    default:
      return writeFailure(out, RECORD_FILE_END);
  }
}

}  // namespace

XdcWriteResult writeXdcFile(const XdcFile& file, const char* outputPath) {
  InputFile in;
  if (file.listCarrier != LIST_NONE) {
    XdcWriteResult opened = openList(in, file.listPath, outputPath);
    if (opened.failure != XDC_OK) return opened;
  }
  XdcWriteResult result = writeOutput(file, in, outputPath);
  closeInput(in);
  return result;
}

}  // namespace qorven
