// The one writer of XDC data files: it takes a description of the file (an
// XdcFile of xdc/file_layout.h) and writes the records its layout gives,
// copying the list and rewriting the counts of the record in front of it
// once the list has been read.
//
// It prints nothing: a failure comes back as what went wrong, where, and the
// system's error number, and the caller decides what to say.
#ifndef QORVEN_XDC_FILE_WRITER_H_
#define QORVEN_XDC_FILE_WRITER_H_

#include "xdc/file_layout.h"
#include "xdc/records.h"

namespace qorven {

enum XdcFailure {
  XDC_OK = 0,
  XDC_SYSTEM_ERROR,    // `path` could not be opened, examined or read: `error` says why
  XDC_SAME_FILE,       // the output names the list itself
  XDC_LIST_TOO_LARGE,  // the list at `path` does not fit the format's 32-bit sizes
  XDC_WRITE_FAILED,    // `record` could not be written in full
  // The complete file could not be put in place at `path`: the rename
  // failed (`error` says why), or the entry there was no longer the file
  // that was to be replaced. The temporary is gone, the old file untouched.
  XDC_RENAME_FAILED,
  XDC_OUTPUT_CHANGED,
};

struct XdcWriteResult {
  XdcFailure failure = XDC_OK;
  XdcRecord record = RECORD_NONE;
  const char* path = nullptr;
  int error = 0;
};

// Writes `file` to `outputPath`. A list that cannot be used is found before
// the output is opened, so it leaves an existing output untouched.
XdcWriteResult writeXdcFile(const XdcFile& file, const char* outputPath);

}  // namespace qorven

#endif  // QORVEN_XDC_FILE_WRITER_H_
