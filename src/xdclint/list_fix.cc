#include "xdclint/list_fix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/file_io.h"
#include "io/platform.h"
#include "xdclint/list_check.h"

namespace qorven {

namespace {

constexpr const char* MSG_STANDARD_INPUT = "standard input cannot be fixed: name the list's file";
constexpr const char* MSG_NOT_REGULAR = "not fixed: not a regular file";
constexpr const char* MSG_IN_PLACE =
    "not fixed: it could only be written in place (more than one hard link, a directory that "
    "takes no new file...), which would empty it before it is read";
constexpr const char* MSG_CHANGED = "not fixed: the list changed while it was read";
constexpr const char* MSG_REPLACED = "not fixed: the list was replaced by another file meanwhile";
constexpr const char* MSG_SYSTEM = "not fixed: %s";

constexpr std::size_t COPY_BLOCK = 128 * 1024;

// The list copied to its new file as the check hands out the repairs: the
// bytes before each repair go over, its own are skipped. The new file is
// opened at the first repair only.
struct ListCopy {
  const char* path = nullptr;
  InputFile source;
  OutputFile out;
  bool opened = false;
  bool failed = false;
  std::uint64_t repairs = 0;
  char* why = nullptr;  // ListFix::why
  std::size_t whyCapacity = 0;
  // The block of the source in hand: `length` bytes, `used` of them taken,
  // the next at file offset `at`.
  std::uint8_t* block = nullptr;
  std::size_t length = 0;
  std::size_t used = 0;
  std::uint64_t at = 0;
  bool sourceEnded = false;
};

void failCopy(ListCopy& c, const char* message) {
  if (c.failed) return;
  c.failed = true;
  std::snprintf(c.why, c.whyCapacity, "%s", message);
}

void failCopyBySystem(ListCopy& c, int error) {
  char message[160];
  std::snprintf(message, sizeof message, MSG_SYSTEM, platformErrorText(error));
  failCopy(c, message);
}

// Takes the source's bytes up to file offset `end` (or its end), writing
// them when `keep`. False once the copy has failed.
bool takeSource(ListCopy& c, std::uint64_t end, bool keep) {
  while (!c.failed && c.at < end) {
    if (c.used == c.length) {
      if (c.sourceEnded) return end == UINT64_MAX;
      if (readSome(c.source, c.block, COPY_BLOCK, &c.length) != IO_OK) {
        failCopyBySystem(c, c.source.error);
        break;
      }
      c.used = 0;
      c.sourceEnded = c.length == 0;
      continue;
    }
    std::size_t count = c.length - c.used;
    if (end - c.at < count) count = static_cast<std::size_t>(end - c.at);
    if (keep && writeAll(c.out, c.block + c.used, count) != IO_OK) {
      failCopyBySystem(c, c.out.savedErrno);
      break;
    }
    c.used += count;
    c.at += count;
  }
  return !c.failed;
}

void openCopy(ListCopy& c) {
  int status = openReplacingOutput(c.out, c.path);
  if (status == IO_OK) {
    c.opened = true;
  } else if (status == IO_IN_PLACE_REFUSED) {
    failCopy(c, MSG_IN_PLACE);
  } else {
    failCopyBySystem(c, errno);
  }
}

// A diagnostic of the check: its repair, if it has one, goes into the copy.
void takeRepair(void* context, const LintDiagnostic& d) {
  auto& c = *static_cast<ListCopy*>(context);
  if (d.repairBytes == 0 || c.failed) return;
  if (!c.opened) openCopy(c);
  if (c.failed) return;
  // The check hands the repairs out in the order of their places; one
  // before what is copied already would say the list is not what was read.
  if (d.repairOffset < c.at) {
    failCopy(c, MSG_CHANGED);
    return;
  }
  if (!takeSource(c, d.repairOffset, true) ||
      !takeSource(c, d.repairOffset + d.repairBytes, false)) {
    // The source ended before the repair: it is not the list the check read.
    failCopy(c, MSG_CHANGED);
    return;
  }
  ++c.repairs;
}

// The copy's rest, and its new file in the list's place.
void finishCopy(ListCopy& c) {
  if (!c.failed) takeSource(c, UINT64_MAX, true);
  // Text put at the list's end once the copy had read to it would go with
  // the old list: the list must still end where the copy did.
  FileIdentity now;
  if (!c.failed && identifyInput(c.source, &now) != IO_OK) {
    failCopyBySystem(c, errno);
  } else if (!c.failed && now.size != c.at) {
    failCopy(c, MSG_CHANGED);
  }
  // Read to its end: closed before the new file takes its place, which
  // Windows refuses while the old one is open.
  closeInput(c.source);
  if (c.failed) {
    abandonOutput(c.out);
    return;
  }
  int status = closeOutput(c.out);
  // The list in place is complete: a signal may end the run again, the
  // next list's temporary removed by it as this one's was.
  restoreSignalsAfterCommit();
  if (status == IO_OUTPUT_CHANGED) {
    failCopy(c, MSG_REPLACED);
  } else if (status != IO_OK) {
    failCopyBySystem(c, c.out.savedErrno);
  }
}

// One round: the list checked, and copied with its repairs where it has
// any; `*written` the repairs that went in.
ListFixStatus fixRound(const char* path, const LintOptions& options, std::uint8_t* block,
                       ListFix* fix, std::uint64_t* written) {
  *written = 0;
  InputFile checked;
  if (openInput(checked, path) != IO_OK) return LIST_FIX_UNREAD;
  ListCopy c;
  c.path = path;
  c.why = fix->why;
  c.whyCapacity = sizeof fix->why;
  c.block = block;
  FileIdentity one;
  FileIdentity other;
  if (openInput(c.source, path) != IO_OK || identifyInput(checked, &one) != IO_OK ||
      identifyInput(c.source, &other) != IO_OK) {
    closeInput(checked);
    closeInput(c.source);
    return LIST_FIX_UNREAD;
  }
  if (one.kind != FILE_REGULAR || !sameFile(one, other)) {
    closeInput(checked);
    closeInput(c.source);
    std::snprintf(fix->why, sizeof fix->why, "%s",
                  one.kind != FILE_REGULAR ? MSG_NOT_REGULAR : MSG_CHANGED);
    return LIST_FIX_REFUSED;
  }
  LintSink sink;
  sink.context = &c;
  sink.diagnostic = takeRepair;
  LintTotals totals;
  LintStatus status = checkApiList(checked, options, sink, &totals);
  closeInput(checked);
  if (status != LINT_OK) {
    // The check that reports the list says why it could not be read.
    if (c.opened) abandonOutput(c.out);
    closeInput(c.source);
    return LIST_FIX_UNREAD;
  }
  if (c.opened) finishCopy(c);
  closeInput(c.source);
  if (c.failed) return c.opened ? LIST_FIX_FAILED : LIST_FIX_REFUSED;
  *written = c.repairs;
  return LIST_FIX_DONE;
}

}  // namespace

ListFixStatus fixApiList(const char* path, const LintOptions& options, ListFix* fix) {
  fix->written = 0;
  fix->why[0] = '\0';
  if (std::strcmp(path, "-") == 0) {
    std::snprintf(fix->why, sizeof fix->why, "%s", MSG_STANDARD_INPUT);
    return LIST_FIX_REFUSED;
  }
  // A FIFO is not opened: that would wait for a writer.
  FileIdentity identity;
  if (identifyPath(path, &identity) != IO_OK) return LIST_FIX_UNREAD;
  if (identity.kind != FILE_REGULAR) {
    std::snprintf(fix->why, sizeof fix->why, "%s", MSG_NOT_REGULAR);
    return LIST_FIX_REFUSED;
  }
  LintOptions every = options;
  every.maxShown = 0;  // every repair, however many warnings the report shows
  every.stopAtShownLimit = false;
  auto* block = static_cast<std::uint8_t*>(std::malloc(COPY_BLOCK));
  if (block == nullptr) {
    std::snprintf(fix->why, sizeof fix->why, MSG_SYSTEM, platformErrorText(ENOMEM));
    return LIST_FIX_FAILED;
  }
  ListFixStatus status = LIST_FIX_DONE;
  for (int round = 0; round < LIST_FIX_ROUNDS; ++round) {
    std::uint64_t written = 0;
    status = fixRound(path, every, block, fix, &written);
    fix->written += written;
    if (status != LIST_FIX_DONE || written == 0) break;
  }
  std::free(block);
  // A later round that could not be done leaves what the earlier wrote.
  if (status == LIST_FIX_UNREAD && fix->written != 0) status = LIST_FIX_DONE;
  return status;
}

}  // namespace qorven
