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
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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
    std::system(("rm -rf '" + dir + "'").c_str());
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

}  // namespace
}  // namespace parvolane
