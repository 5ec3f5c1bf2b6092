/*
 * Binds each entry of the FileOps table to the matching POSIX call, passing results and errno
 * through with no retry or translation, and exposes the table both as a fresh copy and as the
 * mutable fileOps that the results file calls through.
 */
#include "results/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace parvolane {
namespace {

int HostOpen(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int HostClose(int fd) { return ::close(fd); }
ssize_t HostReadAt(int fd, void* data, std::size_t size, off_t offset) { return ::pread(fd, data, size, offset); }
ssize_t HostWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int HostStatFile(int fd, struct stat* info) { return ::fstat(fd, info); }
int HostStatName(const char* name, struct stat* info) { return ::stat(name, info); }
int HostTruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int HostLock(int fd, int operation) { return ::flock(fd, operation); }
// F_DUPFD_CLOEXEC gives the lowest free descriptor with close-on-exec set, like the O_CLOEXEC
// opens; it shares the open file, so an flock taken through either descriptor survives closing the
// other.
int HostDuplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Constant-initialised, so that it is ready before any other static object
// of the program could use the results file.
constexpr FileOps Host{HostOpen,     HostClose,    HostReadAt, HostWrite,    HostStatFile,
                       HostStatName, HostTruncate, HostLock,   HostDuplicate};

}  // namespace

// Returns by value, so a test can restore fileOps by assigning this result back.
FileOps HostFileOps() { return Host; }

constinit FileOps fileOps = Host;

}  // namespace parvolane
