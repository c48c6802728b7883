/*
 * Helpers that watch a separately running process through its work directory alone: the sorted
 * listing feeds the temporary check, which the wait polls.
 */
#include "io/replacement_runs.h"

#include <algorithm>
#include <filesystem>

namespace qorven::atomic_output {

const std::string OLD_OUTPUT = "an older output, kept byte for byte";

pid_t start(const std::vector<std::string>& args, const std::string& directory,
            const std::function<void()>& setup, const std::string& stdoutPath) {
  // Kept out of the work directory, so exact comparisons of its entries don't see this file.
  return test::startProcess(args, directory, stdoutPath, directory + "/../stderr", setup);
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified; callers compare against lists in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

bool hasTemporary(const std::string& directory) {
  for (const std::string& name : entries(directory)) {
    if (name.find(".qorven-") != std::string::npos) return true;
  }
  return false;
}

bool waitForTemporary(const std::string& directory) {
  // Gives up after 20000 sleeps of at least 1 ms, about 20 seconds or more.
  for (int i = 0; i < 20000; ++i) {
    if (hasTemporary(directory)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string bigList(std::size_t names) {
  std::string list;
  // For names = 2 this gives "Api_0\nApi_1\n"; zero gives an empty list.
  for (std::size_t i = 0; i < names; ++i) list += "Api_" + std::to_string(i) + "\n";
  return list;
}

}  // namespace qorven::atomic_output
