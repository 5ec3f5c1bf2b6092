// The companion loads its drawing module only for a picture: a copy of the
// executable without the module still answers, and a picture then fails the
// run in our words, with nothing on stdout and no file written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Exit {
  int status;
  std::string out;
  std::string err;
};

Exit RunIn(const std::filesystem::path& dir, const std::filesystem::path& executable, const std::string& args) {
  const std::string command = ShellCommandFor(executable.string()) + " " + args + " >'" + (dir / "out").string() + "' 2>'" +
                              (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(dir / "out"), Read(dir / "err")};
}

TEST(RendererModule, WithoutItTheCompanionAnswersAndOnlyAPictureFails) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "parvolane-no-renderer";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path alone = dir / "parvolane-search";
  std::filesystem::copy_file(PARVOLANE_SEARCH_EXE, alone);

  const Exit plain = RunIn(dir, alone, "--tests 4");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, RunIn(dir, PARVOLANE_SEARCH_EXE, "--tests 4").out);

  const std::filesystem::path picture = dir / "curves.svg";
  for (const std::string& args : {"--tests 4 --plot '" + picture.string() + "'",
                                  "rules --tests 4 --effect 1 --plot '" + picture.string() + "'"}) {
    SCOPED_TRACE(args);
    const Exit drawn = RunIn(dir, alone, args);
    EXPECT_EQ(drawn.status, 1);
    EXPECT_EQ(drawn.out, "");
    EXPECT_NE(drawn.err.find("pictures cannot be drawn: the drawing module parvolane-render.so is not installed"),
              std::string::npos)
        << drawn.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
  // The real one, beside its module, draws.
  EXPECT_EQ(RunIn(dir, PARVOLANE_SEARCH_EXE, "--tests 4 --plot '" + picture.string() + "'").status, 0);
  EXPECT_TRUE(std::filesystem::exists(picture));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parvolane
