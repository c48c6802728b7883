// qorven's command line run in-process on files held in memory
// (io/memory_files.h), as the fuzz targets that write a file from options and
// a list run it: the list is the file "list", the output "out.xdc", and what
// the run prints goes to /dev/null.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/memory_files.h"

namespace qorven::fuzz {

constexpr const char* LIST_NAME = "list";
constexpr const char* OUTPUT_NAME = "out.xdc";

// /dev/null, opened on the first call; a target that cannot open it aborts.
std::FILE* discardedOutput();

// Runs "qorven OPTIONS [list] out.xdc" (the list's name when `listed`) on
// `files`, which are first given the file "list" holding `list` and are
// the run's disk until it returns; returns the run's status. The output, if
// any, is then among `files` (findMemoryFile(files, OUTPUT_NAME)).
int runQorvenInMemory(const std::vector<const char*>& options, bool listed, const std::string& list,
                      MemoryFiles& files);

}  // namespace qorven::fuzz
