// What the process tests of the replacement share: qorven started as a
// process in a work directory, the directory's entries, the run's temporary
// waited for, and a list that the test ends when it chooses.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace qorven::atomic_output {

extern const std::string OLD_OUTPUT;

// qorven started in `directory` with its standard streams on /dev/null, or
// its standard output on `stdoutPath`; its standard error is kept beside the
// work directory.
pid_t start(const std::vector<std::string>& args, const std::string& directory,
            const std::function<void()>& setup = {}, const std::string& stdoutPath = "/dev/null");

std::vector<std::string> entries(const std::string& directory);

bool hasTemporary(const std::string& directory);

// Waits until the run has made its temporary, which it does only once it
// holds the list open and its signal cleanup is in place.
bool waitForTemporary(const std::string& directory);

using test::Scratch;

// A list that a run reads through a FIFO, so the test decides when it ends.
struct HeldList {
  std::string path;
  int writer = -1;
  explicit HeldList(std::string fifo) : path(std::move(fifo)) { mkfifo(path.c_str(), 0600); }
  // Opens the write end once the run has opened the read end; fails the test
  // rather than waiting for ever when the run never does.
  void hold() {
    for (int i = 0; i < 20000 && writer < 0; ++i) {
      // Not inherited by a later run, which would hold the FIFO open.
      writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer < 0) {
      ADD_FAILURE() << "the run never opened " << path;
      return;
    }
    fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) & ~O_NONBLOCK);
  }
  void release(const std::string& rest) {
    if (writer < 0) return;
    if (!rest.empty() && write(writer, rest.data(), rest.size()) < 0) ADD_FAILURE() << "write";
    close(writer);
  }
};

std::string bigList(std::size_t names);

}  // namespace qorven::atomic_output
