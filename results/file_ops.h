#pragma once

// The POSIX calls behind the file steps of the results file and of the
// companion's spool, routed through one table of function
// pointers so that a test can make a single call fail (a close that reports
// an error, say) without building a special copy of the library. By default
// every entry is the plain system call; both callers retry EINTR
// themselves, so the entries need not.
//
// Only tests swap entries, and they put HostFileOps() back when done.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace parvolane {

struct FileOps {
  int (*openFile)(const char* name, int flags, mode_t mode);  // open(2)
  int (*closeFile)(int fd);                                   // close(2)
  ssize_t (*readAt)(int fd, void* data, std::size_t size, off_t offset);  // pread(2)
  ssize_t (*writeFile)(int fd, const void* data, std::size_t size);       // write(2)
  int (*statFile)(int fd, struct stat* info);                             // fstat(2)
  int (*statName)(const char* name, struct stat* info);                   // stat(2)
  int (*truncateFile)(int fd, off_t size);                                // ftruncate(2)
  int (*lockFile)(int fd, int operation);                                 // flock(2)
  int (*duplicate)(int fd);                                               // fcntl(F_DUPFD_CLOEXEC)
};

// Returns the table of the real system calls.
FileOps HostFileOps();

// The calls the results file and the spool make. Starts as HostFileOps().
extern FileOps fileOps;

}  // namespace parvolane
