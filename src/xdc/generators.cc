#include "xdc/generators.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "xdc/api_list.h"
#include "xdc/file_io.h"
#include "xdc/records.h"

namespace qorven {

namespace {

constexpr const char* DESCRIPTION_MT_SAFE = "MT Safe OZT";
constexpr const char* DESCRIPTION_MODULE_INFO = "QEV OZT Info";
constexpr const char* DESCRIPTION_FUNNELLED = "APIs to be funnelled";
constexpr const char* DESCRIPTION_NOT_FUNNELLED = "APIs not to be funnelled";

constexpr auto INFO_DATA_SIZE = static_cast<std::uint32_t>(INFO_BLOCK_SIZE);
constexpr auto SMP_DATA_BLOCK_SIZE = static_cast<std::uint32_t>(SMP_DATA_SIZE);

// The module-info flags that -p and -u contribute.
std::uint32_t preemptionFlags(OptionFlags flags) {
  std::uint32_t info = 0;
  if ((flags & OPT_PREEMPTIBLE) != 0) info |= INFO_PREEMPTIBLE;
  if ((flags & OPT_MT_UNSAFE) != 0) info |= INFO_MT_UNSAFE;
  return info;
}

int openOutputOrReport(OutputFile& out, const char* path, const Console& console) {
  if (openOutput(out, path) == IO_OK) return 0;
  printSystemError(console, path, errno);
  return 1;
}

// Ends a file whose records were all written; a failed flush or close means
// the file is not complete after all.
int finishOutput(OutputFile& out, const Console& console) {
  if (closeOutput(out) == IO_OK) return 0;
  std::fputs(MSG_WRITE_ERROR, console.out);
  return 1;
}

int abandon(OutputFile& out) {
  abandonOutput(out);
  return 1;
}

// Opens a list and makes sure that reading it and then writing the output
// can work: a directory is no list, and an output that is the list itself
// would be truncated before the list was read.
int openListOrReport(InputFile& in, const char* inputPath, const char* outputPath,
                     const Console& console) {
  if (openInput(in, inputPath) != IO_OK) {
    printSystemError(console, inputPath, errno);
    return 1;
  }
  struct stat list;
  if (fstat(in.fd, &list) != 0) {
    printSystemError(console, inputPath, errno);
    closeInput(in);
    return 1;
  }
  if (S_ISDIR(list.st_mode)) {
    printSystemError(console, inputPath, EISDIR);
    closeInput(in);
    return 1;
  }
  struct stat output;
  if (S_ISREG(list.st_mode) && stat(outputPath, &output) == 0 && output.st_dev == list.st_dev &&
      output.st_ino == list.st_ino) {
    std::fputs(MSG_SAME_FILE, console.out);
    closeInput(in);
    return 1;
  }
  return 0;
}

// How a list mode lays out the records around its list.
struct ListLayout {
  std::uint32_t baseCount;     // bags the generator writes itself
  std::uint32_t infoFlags;     // a "QEV OZT Info" bag with these flags comes first, unless 0
  std::uint64_t recordSize;    // bytes of the records that describe the list
  std::uint32_t dataOverhead;  // the list bag's dataSize beyond the list
  // Writes the records that describe the list, with dataSize 0 and zero
  // totals while the list is still to come.
  int (*writeListRecords)(OutputFile& out, std::FILE* console, OptionFlags flags,
                          std::uint32_t dataSize, const ApiListTotals& totals);
};

int writeFunnelBag(OutputFile& out, std::FILE* console, OptionFlags flags, std::uint32_t dataSize,
                   const ApiListTotals& totals) {
  return writeInfoBag(out, console, DESCRIPTION_FUNNELLED, dataSize,
                      INFO_FUNNEL_LISTED | preemptionFlags(flags), totals.entryCount,
                      totals.payloadLength);
}

int writeSmpListRecords(OutputFile& out, std::FILE* console, OptionFlags, std::uint32_t dataSize,
                        const ApiListTotals& totals) {
  if (writeSmpBag(out, console, DESCRIPTION_NOT_FUNNELLED, dataSize) != 0) return 1;
  return writeSmpData(out, console, 0, totals.entryCount, totals.payloadLength);
}

int generateListFile(const char* inputPath, const char* outputPath, OptionFlags flags,
                     const char* applicationName, const Console& console,
                     const ListLayout& layout) {
  InputFile in;
  if (openListOrReport(in, inputPath, outputPath, console) != 0) return 1;
  OutputFile out;
  if (openOutputOrReport(out, outputPath, console) != 0) {
    closeInput(in);
    return 1;
  }
  int status = 1;
  ApiListTotals totals;
  if (writeLeadingRecords(out, console.out, flags, applicationName, layout.baseCount) != 0 ||
      (layout.infoFlags != 0 && writeInfoBag(out, console.out, DESCRIPTION_MODULE_INFO,
                                             INFO_DATA_SIZE, layout.infoFlags, 0, 0) != 0) ||
      layout.writeListRecords(out, console.out, flags, 0, totals) != 0) {
    abandonOutput(out);
  } else {
    switch (copyApiList(in, out, UINT32_MAX - layout.dataOverhead, &totals)) {
      case API_LIST_OK:
        // The totals are known only now: rewrite the records in front of the
        // list, which stays where it is.
        if (stepBack(out, totals.payloadLength + layout.recordSize) != IO_OK) {
          std::fputs(MSG_WRITE_ERROR, console.out);
          abandonOutput(out);
        } else if (layout.writeListRecords(out, console.out, flags,
                                           totals.payloadLength + layout.dataOverhead,
                                           totals) != 0) {
          abandonOutput(out);
        } else {
          status = finishOutput(out, console);
        }
        break;
      case API_LIST_READ_FAILED:
        printSystemError(console, inputPath, errno);
        abandonOutput(out);
        break;
      case API_LIST_WRITE_FAILED:
        std::fputs(MSG_WRITE_ERROR, console.out);
        abandonOutput(out);
        break;
      case API_LIST_TOO_LARGE:
        std::fprintf(console.out, MSG_LIST_TOO_LARGE, inputPath);
        abandonOutput(out);
        break;
    }
  }
  closeInput(in);
  return status;
}

}  // namespace

int generateMtSafe(const char* outputPath, OptionFlags flags, const char* applicationName,
                   const Console& console) {
  OutputFile out;
  if (openOutputOrReport(out, outputPath, console) != 0) return 1;
  std::uint32_t info = INFO_MT_SAFE | ((flags & OPT_PREEMPTIBLE) != 0 ? INFO_PREEMPTIBLE : 0);
  if (writeLeadingRecords(out, console.out, flags, applicationName, 1) != 0 ||
      writeInfoBag(out, console.out, DESCRIPTION_MT_SAFE, INFO_DATA_SIZE, info, 0, 0) != 0) {
    return abandon(out);
  }
  return finishOutput(out, console);
}

int generateModuleInfo(const char* outputPath, OptionFlags flags, const char* applicationName,
                       const Console& console) {
  OutputFile out;
  if (openOutputOrReport(out, outputPath, console) != 0) return 1;
  std::uint32_t info = preemptionFlags(flags);
  if (writeLeadingRecords(out, console.out, flags, applicationName, info != 0 ? 1 : 0) != 0 ||
      (info != 0 &&
       writeInfoBag(out, console.out, DESCRIPTION_MODULE_INFO, INFO_DATA_SIZE, info, 0, 0) != 0)) {
    return abandon(out);
  }
  return finishOutput(out, console);
}

int generateFunnelList(const char* inputPath, const char* outputPath, OptionFlags flags,
                       const char* applicationName, const Console& console) {
  ListLayout layout{1, 0, INFO_BAG_SIZE, INFO_DATA_SIZE, writeFunnelBag};
  return generateListFile(inputPath, outputPath, flags, applicationName, console, layout);
}

int generateSmpAll(const char* outputPath, OptionFlags flags, const char* applicationName,
                   const Console& console) {
  OutputFile out;
  if (openOutputOrReport(out, outputPath, console) != 0) return 1;
  // -b admits -p but not -u, so this bag can only say "preemptible".
  bool preemptible = (flags & OPT_PREEMPTIBLE) != 0;
  if (writeLeadingRecords(out, console.out, flags, applicationName, preemptible ? 2 : 1) != 0 ||
      (preemptible && writeInfoBag(out, console.out, DESCRIPTION_MODULE_INFO, INFO_DATA_SIZE,
                                   INFO_PREEMPTIBLE, 0, 0) != 0) ||
      writeSmpBag(out, console.out, DESCRIPTION_MT_SAFE, SMP_DATA_BLOCK_SIZE) != 0 ||
      writeSmpData(out, console.out, 1, 0, 0) != 0) {
    return abandon(out);
  }
  return finishOutput(out, console);
}

int generateSmpList(const char* inputPath, const char* outputPath, OptionFlags flags,
                    const char* applicationName, const Console& console) {
  std::uint32_t info = preemptionFlags(flags);
  ListLayout layout{info != 0 ? 2u : 1u, info, BAG_HEADER_SIZE + SMP_DATA_SIZE, SMP_DATA_BLOCK_SIZE,
                    writeSmpListRecords};
  return generateListFile(inputPath, outputPath, flags, applicationName, console, layout);
}

}  // namespace qorven
