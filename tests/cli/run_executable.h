#pragma once

// Runs the real parvolane-search with arguments and collects its exit status
// and both streams, for the tests that need a separate process.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace parvolane {

struct Outcome {
  int status;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// lcAll: the LC_ALL the process sees (null keeps the test's environment);
// stdoutPath: a file the process writes its standard output to instead of
// the pipe (/dev/full for a full disk), its out then left empty.
inline Outcome RunExecutable(const std::vector<std::string>& args, const char* lcAll,
                             const char* stdoutPath = nullptr) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return {-1, "", "pipe failed"};
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return {-1, "", "pipe failed"};
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (stdoutPath != nullptr) {
      const int file = ::open(stdoutPath, O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, 1);
      close(file);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    if (lcAll != nullptr) setenv("LC_ALL", lcAll, 1);
    std::vector<char*> argv{const_cast<char*>(PARVOLANE_SEARCH_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PARVOLANE_SEARCH_EXE, argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  // Both streams are read together so that neither pipe can fill up and
  // stall the child.
  std::string texts[2];
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i].append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, texts[0], texts[1]};
}

}  // namespace parvolane
