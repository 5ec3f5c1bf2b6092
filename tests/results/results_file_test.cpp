// The results file on real files in a temporary folder: the bytes of both
// headers and of a result line, existing files left alone, the
// end-of-file-mark rule, and real faults (missing folder, directory, read-only
// and full file systems, a file gone, a lock held by another process, the
// creation race). Only faults the machine cannot produce on demand (a
// failing close) go through the file_ops seam.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "results/file_ops.h"
#include "results/results_file.h"

namespace parvolane {
namespace {

// The header lines and the example line, written out from their hexadecimal
// bytes rather than from the library's constants.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string ActivationBytes =
    Bytes({0x41, 0x6C, 0x70, 0x68, 0x61, 0x09, 0x6E, 0x09, 0x6B, 0x09, 0x61, 0x6C, 0x70, 0x68,
           0x61, 0x22, 0x09, 0x50, 0x72, 0x65, 0x63, 0x69, 0x73, 0x69, 0x6F, 0x6E, 0x09, 0x61,
           0x6C, 0x70, 0x68, 0x61, 0x4F, 0x70, 0x74, 0x09, 0x6B, 0x4F, 0x70, 0x74, 0x0D, 0x0A});
const std::string SelectionBytes =
    Bytes({0x41, 0x6C, 0x70, 0x68, 0x61, 0x09, 0x6B, 0x09, 0x6B, 0x22, 0x09, 0x61, 0x6C, 0x70, 0x68,
           0x61, 0x22, 0x09, 0x50, 0x72, 0x65, 0x63, 0x69, 0x73, 0x69, 0x6F, 0x6E, 0x09, 0x61,
           0x6C, 0x70, 0x68, 0x61, 0x4F, 0x70, 0x74, 0x09, 0x6B, 0x4F, 0x70, 0x74, 0x0D, 0x0A});
const std::string ExampleLineBytes =
    Bytes({0x30, 0x2E, 0x30, 0x35, 0x30, 0x30, 0x30, 0x30, 0x09, 0x32, 0x09, 0x31, 0x09, 0x30, 0x2E,
           0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x09, 0x30, 0x2E, 0x30, 0x30, 0x30, 0x31, 0x30, 0x30,
           0x09, 0x30, 0x2E, 0x30, 0x32, 0x35, 0x33, 0x30, 0x30, 0x09, 0x31, 0x0D, 0x0A});

const SearchParams ExampleParams{0.05, 2, 1, 0, 0.0001};
const SearchResult ExampleResult{1, 0.0253, 4.009e-5};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Checks type, code and message of the error together.
void ExpectInOutError(const std::function<void()>& operation, int code, const char* message) {
  try {
    operation();
    ADD_FAILURE() << "no EInOutError, expected " << code;
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.code(), code);
    EXPECT_STREQ(e.what(), message);
  }
}

class ResultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "parvolane-results-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    startDir = cwd;
  }

  void TearDown() override {
    fileOps = HostFileOps();
    decimalMark = '.';
    EXPECT_EQ(::chdir(startDir.c_str()), 0);
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ignored;  // a folder that cannot go stays in /tmp; the next test makes its own
    std::filesystem::remove_all(dir, ignored);
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Mounts a fresh tmpfs of the given size in bytes over a new folder;
  // returns "" when the machine does not allow it.
  std::string MountTmpfs(const std::string& name, long size) {
    const std::string point = Path(name);
    if (::mkdir(point.c_str(), 0777) != 0) return "";
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) return "";
    mounts.push_back(point);
    return point;
  }

  std::string dir;
  std::string startDir;
  std::vector<std::string> mounts;
  TextFile resultsFile;
};

// ---------------------------------------------------------------------------
// Bytes written

TEST_F(ResultsFileTest, NewFileGetsExactlyTheHeaderOfItsVariant) {
  struct Case {
    const char* trap;
    std::string_view header;
    const std::string& bytes;
  };
  const Case cases[] = {
      {"ActivationHeader42Bytes", ActivationHeader, ActivationBytes},
      {"SelectionHeader43Bytes", SelectionHeader, SelectionBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    const std::string name = Path(c.trap);
    PrepareResultsFile(resultsFile, name, c.header);
    EXPECT_EQ(ReadAll(name), c.bytes);
    EXPECT_EQ(resultsFile.boundName(), name);
    EXPECT_EQ(resultsFile.state(), FileState::Closed);
  }
}

TEST_F(ResultsFileTest, ResultLineOfTheExampleRun) {
  const std::string name = Path("r.pvl");
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  decimalMark = ',';  // the file always uses "."
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  EXPECT_EQ(ReadAll(name), ActivationBytes + ExampleLineBytes + ExampleLineBytes);
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
}

// The page that keeps the file itself writes the window's bytes.
TEST_F(ResultsFileTest, ResultLineIsTheAppendedBytes) {
  decimalMark = ',';
  EXPECT_EQ(ResultLine(ExampleParams, ExampleResult), ExampleLineBytes);
  EXPECT_EQ(ResultLine({0.05, 1029, 0, 0, 1e-4}, {0, 0, 0}),
            "0.050000\t1029\t0\t0.000000\t0.000100\t0.000000\t0\r\n");
}

TEST_F(ResultsFileTest, ExistingFileIsLeftUnchangedWhateverItHolds) {
  struct Case {
    const char* trap;
    std::string content;
  };
  const Case cases[] = {
      {"Empty", ""},
      {"OtherHeaderVariant", SelectionBytes},
      {"NoHeader", ExampleLineBytes},
      {"NoResultsFileAtAll", std::string("\x00\x1A\xFFgarbage\r\n\x1A", 12)},
  };
  for (const Case& c : cases) {
    for (const std::string_view header : {ActivationHeader, SelectionHeader}) {
      SCOPED_TRACE(c.trap);
      const std::string name = Path(c.trap);
      WriteAll(name, c.content);
      PrepareResultsFile(resultsFile, name, header);
      EXPECT_EQ(ReadAll(name), c.content);
    }
  }
}

TEST_F(ResultsFileTest, PreparingTwiceWritesOneHeader) {
  const std::string name = Path("r.pvl");
  PrepareResultsFile(resultsFile, name, SelectionHeader);
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  EXPECT_EQ(ReadAll(name), SelectionBytes);
}

TEST_F(ResultsFileTest, EmptyExistingFileGetsNoHeader) {
  const std::string name = Path("r.pvl");
  WriteAll(name, "");
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  EXPECT_EQ(ReadAll(name), ExampleLineBytes);
}

// The end-of-file-mark rule and the joining of an unfinished last line.
TEST_F(ResultsFileTest, AppendingAddsAtTheEndAfterTheEndOfFileMarkRule) {
  const std::string filler(200, 'x');
  const std::string mark(1, '\x1A');
  struct Case {
    const char* trap;
    std::string before;
    std::string kept;
  };
  const Case cases[] = {
      {"LastLineWithoutLineEndIsJoined", ActivationBytes + "abc", ActivationBytes + "abc"},
      {"MarkInLastBytesIsCutWithTheRest", ActivationBytes + mark + "tail", ActivationBytes},
      {"FirstOfTwoMarksCuts", ActivationBytes + "a" + mark + "b" + mark + "c", ActivationBytes + "a"},
      {"MarkAtStartOfShortFileEmptiesIt", mark + "abc", ""},
      {"MarkIsLastByte", filler + mark, filler},
      {"MarkIsFirstOfLast128Bytes", filler + mark + std::string(127, 'y'), filler},
      {"MarkBeforeLast128BytesStays", filler + mark + std::string(128, 'y'), filler + mark + std::string(128, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    const std::string name = Path(c.trap);
    WriteAll(name, c.before);
    PrepareResultsFile(resultsFile, name, ActivationHeader);
    EXPECT_EQ(ReadAll(name), c.before);  // preparing never cuts
    AppendResultLine(resultsFile, ExampleParams, ExampleResult);
    EXPECT_EQ(ReadAll(name), c.kept + ExampleLineBytes);
  }
}

// ---------------------------------------------------------------------------
// Faults of the name

TEST_F(ResultsFileTest, NameFaultsFailAtCreateAndCreateNothing) {
  WriteAll(Path("plain"), "plain");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
  struct Case {
    const char* trap;
    std::string name;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"MissingFolder", Path("missing/r.pvl"), 3, "Nom de fichier incorrect"},
      {"FileUsedAsFolder", Path("plain/r.pvl"), 3, "Nom de fichier incorrect"},
      {"ComponentTooLong", Path(std::string(300, 'n')), 3, "Nom de fichier incorrect"},
      {"EmptyName", "", 3, "Nom de fichier incorrect"},
      {"NulInsideIsNotCutShort", Path(std::string("r.pvl\0x", 7)), 3, "Nom de fichier incorrect"},
      {"DirectoryAsName", Path("folder"), 5, "Accès au fichier refusé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    ExpectInOutError([&] { PrepareResultsFile(resultsFile, c.name, ActivationHeader); }, c.code, c.message);
    EXPECT_EQ(resultsFile.boundName(), c.name);  // the binding stays
    EXPECT_EQ(resultsFile.state(), FileState::Closed);
  }
  // Nothing was created anywhere, not even "r.pvl" for the cut name.
  EXPECT_FALSE(PathExists(Path("missing")));
  EXPECT_FALSE(PathExists(Path("r.pvl")));
  EXPECT_EQ(ReadAll(Path("plain")), "plain");
  EXPECT_EQ(::rmdir(Path("folder").c_str()), 0);  // still an empty folder
}

TEST_F(ResultsFileTest, LongNameIsUsedWhole) {
  // 300 bytes in all, over the 259 the name once held, within what the
  // system takes: the file is created under the whole name.
  const std::string folder = Path(std::string(200, 'f'));
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string name = folder + "/" + std::string(300 - folder.size() - 1, 'n');
  ASSERT_EQ(name.size(), 300u);
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  EXPECT_EQ(ReadAll(name), ActivationBytes + ExampleLineBytes);
}

TEST_F(ResultsFileTest, FileDeletedAfterPreparationIsNotFoundAndNotRecreated) {
  const std::string name = Path("r.pvl");
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  ASSERT_EQ(::unlink(name.c_str()), 0);
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 2, "Fichier introuvable");
  EXPECT_FALSE(PathExists(name));
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
}

TEST_F(ResultsFileTest, RelativeNameFollowsTheCurrentDirectoryAtEachOpen) {
  ASSERT_EQ(::mkdir(Path("a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("b").c_str(), 0777), 0);
  ASSERT_EQ(::chdir(Path("a").c_str()), 0);
  PrepareResultsFile(resultsFile, "r.pvl", ActivationHeader);
  ASSERT_EQ(::chdir(Path("b").c_str()), 0);
  // No "r.pvl" in b: the bound name was not resolved once and for all.
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 2, "Fichier introuvable");
  WriteAll(Path("b/r.pvl"), "b\r\n");
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  EXPECT_EQ(ReadAll(Path("a/r.pvl")), ActivationBytes);
  EXPECT_EQ(ReadAll(Path("b/r.pvl")), "b\r\n" + ExampleLineBytes);
}

// ---------------------------------------------------------------------------
// Faults of the file system

TEST_F(ResultsFileTest, ReadOnlyFileSystemRefusesWritingOnly) {
  const std::string point = MountTmpfs("ro", 65536);
  if (point.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << std::strerror(errno);
  const std::string existing = point + "/r.pvl";
  WriteAll(existing, ActivationBytes + ExampleLineBytes);
  ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

  PrepareResultsFile(resultsFile, existing, SelectionHeader);  // reading is allowed
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 5,
                   "Accès au fichier refusé");
  EXPECT_EQ(ReadAll(existing), ActivationBytes + ExampleLineBytes);

  const std::string fresh = point + "/new.pvl";
  ExpectInOutError([&] { PrepareResultsFile(resultsFile, fresh, ActivationHeader); }, 5, "Accès au fichier refusé");
  EXPECT_FALSE(PathExists(fresh));
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
}

// A tmpfs filled to its last page. A new file gets created and opened, but
// its header never reaches the disk (it goes out at the last close); the
// result line of an existing file goes out in part.
TEST_F(ResultsFileTest, FullDiskLeavesThePartialStates) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string point = MountTmpfs("full", 4 * page);
  if (point.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << std::strerror(errno);
  // Room for 50 more bytes in the last page of the existing file.
  const std::string existing = point + "/r.pvl";
  const std::string before = ActivationBytes + std::string(static_cast<std::size_t>(page) - 50 - 42, 'x');
  WriteAll(existing, before);
  {
    const int fd = ::open((point + "/filler").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    const std::string chunk(static_cast<std::size_t>(page), 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  // New file: create, close and open for appending succeed; the header
  // (shorter than the buffer) fails at the last close.
  const std::string fresh = point + "/new.pvl";
  ExpectInOutError([&] { PrepareResultsFile(resultsFile, fresh, ActivationHeader); }, 112, "Erreur E/S 112");
  EXPECT_EQ(resultsFile.state(), FileState::Writing);
  EXPECT_EQ(ReadAll(fresh), "");
  // Found existing from now on: it never gets its header.
  PrepareResultsFile(resultsFile, fresh, ActivationHeader);
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
  EXPECT_EQ(ReadAll(fresh), "");

  // A 142-byte line: the buffer fills during the second write step and its
  // first 50 bytes are all the disk takes.
  const SearchParams wide{0x1p59, -2147483647 - 1, -2147483647 - 1, -0x1p59, 0x1p59};
  const SearchResult wideResult{-2147483647 - 1, 0x1p59, 0};
  const std::string wideLine =
      "576460752303423488.000000\t-2147483648\t-2147483648\t-576460752303423488.000000\t"
      "576460752303423488.000000\t576460752303423488.000000\t-2147483648\r\n";
  ASSERT_EQ(wideLine.size(), 142u);
  PrepareResultsFile(resultsFile, existing, ActivationHeader);
  ExpectInOutError([&] { AppendResultLine(resultsFile, wide, wideResult); }, 112, "Erreur E/S 112");
  EXPECT_EQ(ReadAll(existing), before + wideLine.substr(0, 50));
  EXPECT_EQ(resultsFile.state(), FileState::Writing);
  // The next run finds the page full: nothing more, nothing removed.
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 112, "Erreur E/S 112");
  EXPECT_EQ(ReadAll(existing), before + wideLine.substr(0, 50));
}

TEST_F(ResultsFileTest, DeviceThatIsAlwaysFullFailsAtClose) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  PrepareResultsFile(resultsFile, "/dev/full", ActivationHeader);  // a file, not a directory
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 112, "Erreur E/S 112");
  EXPECT_EQ(resultsFile.state(), FileState::Writing);
  // The next open step closes the handle first.
  const std::string name = Path("r.pvl");
  PrepareResultsFile(resultsFile, name, SelectionHeader);
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
  EXPECT_EQ(ReadAll(name), SelectionBytes);
}

TEST_F(ResultsFileTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  // UndefinedBehaviorSanitizer checks the thrown error's type by probing
  // memory through a pipe, which it cannot open with no descriptor left.
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own";
#endif
  const std::string name = Path("r.pvl");
  WriteAll(name, ExampleLineBytes);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // no descriptor left
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  bool threw = false;
  int code = 0;
  std::string message;
  try {
    PrepareResultsFile(resultsFile, name, ActivationHeader);
  } catch (const EInOutError& e) {
    threw = true;
    code = e.code();
    message = e.what();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(threw);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(message, "Trop de fichiers ouverts");
  EXPECT_EQ(ReadAll(name), ExampleLineBytes);
}

// ---------------------------------------------------------------------------
// Other processes

// A child process that holds a flock on a file until released.
class LockHolder {
 public:
  LockHolder(const std::string& path, int operation) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 && ::flock(fd, operation) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char byte;
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    char ok = 'n';
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (releaseFd_ >= 0) ::close(releaseFd_);  // end of file wakes the child
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool locked_ = false;
};

TEST_F(ResultsFileTest, FileHeldByAnotherProcess) {
  struct Case {
    const char* trap;
    int lock;
    bool prepareFails;
  };
  const Case cases[] = {
      {"WriterExcludesEveryStep", LOCK_EX, true},
      {"ReaderLetsReadingButNotAppending", LOCK_SH, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    const std::string name = Path(c.trap);
    WriteAll(name, ActivationBytes + ExampleLineBytes);
    const LockHolder holder(name, c.lock);
    ASSERT_TRUE(holder.locked());
    if (c.prepareFails) {
      ExpectInOutError([&] { PrepareResultsFile(resultsFile, name, ActivationHeader); }, 32, "Erreur E/S 32");
    } else {
      PrepareResultsFile(resultsFile, name, ActivationHeader);
    }
    ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 32, "Erreur E/S 32");
    EXPECT_EQ(ReadAll(name), ActivationBytes + ExampleLineBytes);
    EXPECT_EQ(resultsFile.state(), FileState::Closed);
  }
}

// The creation race, made to happen: right after this process's existence
// test has found no file, another process prepares the same name and adds
// its run. This process must find that file and not empty it.
std::string raceName;
bool raceRun = false;

int StatThenLetAnotherProcessCreate(const char* name, struct stat* info) {
  const int result = ::stat(name, info);
  if (result != 0 && !raceRun && raceName == name) {
    raceRun = true;
    const pid_t child = ::fork();
    if (child == 0) {
      fileOps = HostFileOps();
      int status = 0;
      try {
        TextFile other;
        PrepareResultsFile(other, raceName, SelectionHeader);
        AppendResultLine(other, ExampleParams, ExampleResult);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    errno = ENOENT;
  }
  return result;
}

TEST_F(ResultsFileTest, CreationRaceNeverEmptiesTheOtherProcessFile) {
  raceName = Path("r.pvl");
  raceRun = false;
  fileOps.statName = StatThenLetAnotherProcessCreate;
  PrepareResultsFile(resultsFile, raceName, ActivationHeader);
  ASSERT_TRUE(raceRun);
  EXPECT_EQ(ReadAll(raceName), SelectionBytes + ExampleLineBytes);
  AppendResultLine(resultsFile, ExampleParams, ExampleResult);
  EXPECT_EQ(ReadAll(raceName), SelectionBytes + ExampleLineBytes + ExampleLineBytes);
}

// Between the create step's close and the open for appending, another copy
// trying to append must find the new file locked, so that no line can come
// before the header.
std::string watchedName;
int closesSeen = 0;
int lockAttemptError = 0;

int CloseThenTryToLock(int fd) {
  const int result = ::close(fd);
  if (++closesSeen == 1) {
    const int other = ::open(watchedName.c_str(), O_RDWR);
    lockAttemptError = other < 0 ? -1 : (::flock(other, LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
    if (other >= 0) ::close(other);
  }
  return result;
}

TEST_F(ResultsFileTest, NewFileStaysLockedUntilItsHeaderIsWritten) {
  watchedName = Path("r.pvl");
  closesSeen = 0;
  lockAttemptError = 0;
  fileOps.closeFile = CloseThenTryToLock;
  PrepareResultsFile(resultsFile, watchedName, ActivationHeader);
  EXPECT_EQ(lockAttemptError, EWOULDBLOCK);
  EXPECT_EQ(ReadAll(watchedName), ActivationBytes);
  // Released once the operation is over.
  const int other = ::open(watchedName.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// ---------------------------------------------------------------------------
// Faults only the seam can produce

int failingWrites = 0;
int failingCloses = 0;
int failWith = 0;

ssize_t WriteFailing(int fd, const void* data, std::size_t size) {
  if (failingWrites > 0) {
    --failingWrites;
    errno = failWith;
    return -1;
  }
  return ::write(fd, data, size);
}

int CloseFailing(int fd) {
  const int result = ::close(fd);
  if (failingCloses > 0) {
    --failingCloses;
    errno = failWith;
    return -1;
  }
  return result;
}

TEST_F(ResultsFileTest, FailingCloseIsReportedAndLeavesTheHandleClosed) {
  struct Case {
    const char* trap;
    int error;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"QuotaReportedAtClose", EDQUOT, 112, "Erreur E/S 112"},
      {"DeviceErrorIsNotAccessDenied", EIO, 1117, "Erreur E/S 1117"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    const std::string name = Path(c.trap);
    PrepareResultsFile(resultsFile, name, ActivationHeader);
    fileOps.closeFile = CloseFailing;
    failingCloses = 1;
    failWith = c.error;
    ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, c.code, c.message);
    EXPECT_EQ(resultsFile.state(), FileState::Closed);
    EXPECT_EQ(ReadAll(name), ActivationBytes + ExampleLineBytes);  // transferred before close(2) failed
    fileOps = HostFileOps();
  }
}

TEST_F(ResultsFileTest, TextOfAFailedTransferNeverTurnsUpLater) {
  const std::string name = Path("r.pvl");
  PrepareResultsFile(resultsFile, name, ActivationHeader);
  fileOps.writeFile = WriteFailing;
  fileOps.closeFile = CloseFailing;
  failWith = EIO;
  failingWrites = 1;
  ExpectInOutError([&] { AppendResultLine(resultsFile, ExampleParams, ExampleResult); }, 1117, "Erreur E/S 1117");
  EXPECT_EQ(resultsFile.state(), FileState::Writing);
  // The next open step closes the handle first; that close fails, silently.
  failingCloses = 1;
  const SearchParams next{0.1, 3, 0, 0, 0.001};
  const SearchResult nextResult{2, 0.196, 0};
  AppendResultLine(resultsFile, next, nextResult);
  EXPECT_EQ(failingCloses, 0);
  EXPECT_EQ(resultsFile.state(), FileState::Closed);
  EXPECT_EQ(ReadAll(name), ActivationBytes + "0.100000\t3\t0\t0.000000\t0.001000\t0.196000\t2\r\n");
}

std::vector<std::size_t> transfers;

ssize_t WriteRecorded(int fd, const void* data, std::size_t size) {
  transfers.push_back(size);
  return ::write(fd, data, size);
}

TEST_F(ResultsFileTest, BufferGoesOutOnlyWhenFullAndAtClose) {
  const SearchParams wide{0x1p59, -2147483647 - 1, -2147483647 - 1, -0x1p59, 0x1p59};  // a 142-byte line
  const SearchResult wideResult{-2147483647 - 1, 0x1p59, 0};
  struct Case {
    const char* trap;
    std::function<void(TextFile&, const std::string&)> operation;
    std::vector<std::size_t> transfers;
  };
  const Case cases[] = {
      {"HeaderInOneTransferAtClose",
       [](TextFile& f, const std::string& name) { PrepareResultsFile(f, name, ActivationHeader); }, {42}},
      {"ShortLineInOneTransferAtClose",
       [](TextFile& f, const std::string&) { AppendResultLine(f, ExampleParams, ExampleResult); }, {43}},
      {"LongLineFillsTheBufferOnce",
       [&](TextFile& f, const std::string&) { AppendResultLine(f, wide, wideResult); }, {128, 14}},
  };
  const std::string name = Path("r.pvl");
  fileOps.writeFile = WriteRecorded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    transfers.clear();
    c.operation(resultsFile, name);
    EXPECT_EQ(transfers, c.transfers);
  }
}

}  // namespace
}  // namespace parvolane
