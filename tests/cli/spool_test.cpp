// The spool on real folders: records and bytes back in order across the
// buffers' edges, no name left in the folder, the errors of a missing
// folder and a full disk (a small tmpfs, when the machine lets us mount
// one). Faults the machine cannot make on demand (a failing read, a file
// system without unnamed files) go through the file_ops seam.

#include "cli/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "results/file_ops.h"
#include "tests/expect_error.h"

namespace parvolane::cli {
namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
  return names;
}

class SpoolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "parvolane-spool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = pattern;
    if (const char* tmpdir = std::getenv("TMPDIR")) savedTmpdir = tmpdir;
    ASSERT_EQ(::setenv("TMPDIR", dir.c_str(), 1), 0);
  }

  void TearDown() override {
    fileOps = HostFileOps();
    if (savedTmpdir) {
      ::setenv("TMPDIR", savedTmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir;
  std::optional<std::string> savedTmpdir;
  std::string mount;
};

// Records that cross the 1 MiB buffers: an empty text, one longer than a
// buffer, bytes a line reader would stop at, keys of every kind; then a
// few hundred thousand of table-row size.
TEST_F(SpoolTest, RecordsComeBackInOrder) {
  struct Record {
    double key;
    std::string text;
  };
  std::vector<Record> records = {
      {0.5, "gene1\t0.1\t0.2"},
      {-0.0, ""},
      {std::numeric_limits<double>::quiet_NaN(), "no p-value"},
      {5e-324, std::string(3 * 1024 * 1024 + 17, 'x')},
      {std::numeric_limits<double>::infinity(), std::string("tab\tline\nzero\0byte\r\n", 21)},
      {1, ""},
  };
  for (int i = 0; i < 300000; ++i) {
    std::string text = "row" + std::to_string(i) + "," + std::string(static_cast<std::size_t>(80 + i % 77), 'a' + i % 26);
    records.push_back({1.0 / (i + 3), std::move(text)});
  }
  Spool spool;
  EXPECT_EQ(spool.folder(), dir);
  for (const Record& r : records) spool.WriteRecord(r.key, r.text);
  spool.Rewind();
  for (int pass = 0; pass < 2; ++pass) {
    double key = 0;
    std::string text = "left over";
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_TRUE(spool.ReadRecord(key, text)) << "record " << i;
      ASSERT_EQ(Bits(key), Bits(records[i].key)) << "record " << i;
      ASSERT_EQ(text, records[i].text) << "record " << i;
    }
    EXPECT_FALSE(spool.ReadRecord(key, text));
    EXPECT_FALSE(spool.ReadRecord(key, text));
    spool.Rewind();  // a third pass reads it all again
  }
}

TEST_F(SpoolTest, BytesComeBackWhateverTheReadSize) {
  std::string written;
  Spool spool;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20,
                                 (std::size_t{1} << 20) - 1, std::size_t{2500000}, std::size_t{7}}) {
    std::string piece(size, '\0');
    for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((i * 131 + size) % 251);
    spool.Write(piece);
    written += piece;
  }
  spool.Rewind();
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{4093}, std::size_t{3} << 20}) {
    std::string read;
    std::vector<char> buffer(capacity);
    for (std::size_t got; (got = spool.Read(buffer.data(), capacity)) > 0;) read.append(buffer.data(), got);
    EXPECT_EQ(read.size(), written.size()) << "capacity " << capacity;
    EXPECT_TRUE(read == written) << "capacity " << capacity;
    spool.Rewind();
  }
  // Bytes written after reading began come after the others.
  std::vector<char> buffer(written.size() + 10);
  std::size_t total = 0;
  for (std::size_t got; (got = spool.Read(buffer.data(), buffer.size())) > 0;) total += got;
  spool.Write("tail");
  char tail[8];
  ASSERT_EQ(spool.Read(tail, sizeof tail), 4u);
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_EQ(total, written.size());
}

// No name in the folder at any time, through either way of making the
// file: unnamed (O_TMPFILE), or named and removed at once where the file
// system cannot make unnamed ones.
TEST_F(SpoolTest, LeavesNoNameInTheFolder) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "O_TMPFILE" : "mkstemp");
    if (!unnamed) {
      fileOps.openFile = [](const char* name, int flags, mode_t mode) {
#ifdef O_TMPFILE
        if ((flags & O_TMPFILE) == O_TMPFILE) {
          errno = EOPNOTSUPP;
          return -1;
        }
#endif
        return ::open(name, flags, mode);
      };
    }
    Spool spool;
    EXPECT_TRUE(Entries(dir).empty());
    spool.WriteRecord(0.25, std::string(3 << 20, 'q'));
    spool.Rewind();
    EXPECT_TRUE(Entries(dir).empty());
    double key = 0;
    std::string text;
    ASSERT_TRUE(spool.ReadRecord(key, text));
    EXPECT_EQ(key, 0.25);
    EXPECT_EQ(text.size(), std::size_t{3} << 20);
    fileOps = HostFileOps();
  }
}

TEST_F(SpoolTest, FolderThatCannotHoldOneRaisesFileErrorNamingIt) {
  const std::string file = dir + "/plain";
  ::close(::open(file.c_str(), O_WRONLY | O_CREAT, 0600));
  const struct {
    const char* name;
    std::string folder;
    int error;
  } cases[] = {
      {"missing", dir + "/missing", ENOENT},
      {"a file", file, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::setenv("TMPDIR", c.folder.c_str(), 1), 0);
    const auto e = ExpectError<FileError>([] { Spool spool; },
                                          "a temporary file cannot be created in \"" + c.folder + "\": " +
                                              std::strerror(c.error));
    if (e) {
      EXPECT_EQ(e->path(), c.folder);
      EXPECT_EQ(e->systemError(), c.error);
    }
  }
}

TEST_F(SpoolTest, TemporaryFolderFallsBackToTmp) {
  ASSERT_EQ(::setenv("TMPDIR", "", 1), 0);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  ASSERT_EQ(::unsetenv("TMPDIR"), 0);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  ASSERT_EQ(::setenv("TMPDIR", dir.c_str(), 1), 0);
  EXPECT_EQ(TemporaryFolder(), dir);
}

// A tmpfs of four pages: the rows do not fit, and the write that finds the
// disk full says so, at the latest when Rewind writes the buffer out.
TEST_F(SpoolTest, FullDiskRaisesFileError) {
  mount = dir + "/small";
  ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
  const std::string options = "size=" + std::to_string(4 * ::sysconf(_SC_PAGESIZE));
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    const int error = errno;
    mount.clear();
    GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << std::strerror(error);
  }
  Spool spool(mount);
  ExpectError<FileError>(
      [&] {
        for (int i = 0; i < 1000; ++i) spool.WriteRecord(i, std::string(1000, 'r'));
        spool.Rewind();
      },
      "the temporary file in \"" + mount + "\" cannot be written: " + std::strerror(ENOSPC));
}

TEST_F(SpoolTest, FailingReadRaisesFileError) {
  Spool spool;
  spool.WriteRecord(0.1, "text");
  spool.Rewind();
  fileOps.readAt = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  double key = 0;
  std::string text;
  const auto e = ExpectError<FileError>([&] { spool.ReadRecord(key, text); },
                                        "the temporary file in \"" + dir + "\" cannot be read: " +
                                            std::strerror(EIO));
  if (e) {
    EXPECT_EQ(e->systemError(), EIO);
  }
}

// Bytes that are not whole records: a head cut short, a text cut short.
TEST_F(SpoolTest, RecordCutShortRaisesFileError) {
  std::string head(16, '\0');
  const std::uint64_t length = 100;
  std::memcpy(head.data() + 8, &length, sizeof length);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"head", head.substr(0, 5)},
      {"text", head + std::string(10, 't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spool spool;
    spool.Write(c.bytes);
    spool.Rewind();
    double key = 0;
    std::string text;
    ExpectError<FileError>([&] { spool.ReadRecord(key, text); },
                           "the temporary file in \"" + dir + "\" cannot be read: it ends inside a record");
  }
}

}  // namespace
}  // namespace parvolane::cli
