#pragma once

// Runs the real parvolane-search with arguments and collects its exit status
// and both streams, for the tests that need a separate process.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// A cross build's tests run under an emulator (qemu-user), and the kernel
// cannot start the companion built beside them by itself: PARVOLANE_EMULATOR
// holds the emulator's command, split on blanks; empty in a native build.
#ifndef PARVOLANE_EMULATOR
#define PARVOLANE_EMULATOR ""
#endif

namespace parvolane {

// The words of a command that runs executable: the emulator's, then its path.
inline std::vector<std::string> CommandFor(const std::string& executable = PARVOLANE_SEARCH_EXE) {
  std::vector<std::string> words;
  std::istringstream emulator(PARVOLANE_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(executable);
  return words;
}

// The same for a shell command line, the path quoted.
inline std::string ShellCommandFor(const std::string& executable) {
  std::string line;
  for (const std::string& word : CommandFor(executable)) {
    if (!line.empty()) line += ' ';
    line += word == executable ? "'" + word + "'" : word;
  }
  return line;
}

// argv for execvp from words, which must outlive it.
inline std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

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
  std::vector<std::string> words = CommandFor();
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(words);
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
    execvp(argv[0], argv.data());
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
