// Fuzz target for the whole companion: RunCompanion with an argument vector,
// a standard input and small files, as a user's shell would give them.
// Input: text in lines, in sections opened by marker lines.
//   - Up to the first marker, one argument per line (an empty line is an
//     empty argument). A line "%comma" is no argument: it makes "," the
//     decimal mark of the run, as a French user's regional setting does.
//   - "%stdin": the lines up to the next marker are the standard input.
//   - "%file": they are the file p.txt.
//   - "%results": they are the file r.tsv, an existing results file.
// Each run happens in a directory of its own, made for it and removed after
// it, so the names the arguments give (p.txt, r.tsv, out.svg, ".", a file
// or a folder that is not there) are names in it. Inputs are skipped when an
// argument could name a path outside it (from the root, or with ".."), when
// it holds a NUL byte (no real argument does), and when the run would be
// long: a count option (--tests, --tests-to, --k-fixed, --with-effect)
// beyond MaxTests in size (MaxModelTests under a dependence model, with at
// most MaxSimulations draws), a --tests-to more than MaxTestsSpan above
// --tests, a --precision below MinPrecision, a --plot into PNG.
// Properties:
// - nothing escapes RunCompanion, which returns 0, 1 or 2;
// - on 1 or 2, stdout is empty and stderr ends in a line of its own;
// - stderr never holds a text of Boost or libstdc++ (Markers below) that
//   the input does not hold itself (a message may quote an argument).
// With PARVOLANE_FUZZ_KEEP_GOING=1 in the environment a violation is
// reported once per kind (the property, the exit status, the shape of the
// line at fault) with its input and the run goes on: a census of what fails
// while a known violation still waits for its fix. With
// PARVOLANE_FUZZ_KEEP_GOING=all every violating input is reported.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "cli/companion.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "fuzz/fuzz_support.h"

// Fontconfig, which Cairo loads to draw the pictures' text, keeps its caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace parvolane;

// Beyond these a run takes long enough to slow the fuzzer down (a search's
// cost grows with k and the grid 1 / precision), and the companion's answers
// at such sizes are not what this target looks for.
constexpr std::int64_t MaxTests = 200;
constexpr std::int64_t MaxTestsSpan = 10;
constexpr double MinPrecision = 1e-3;
// Under a dependence model each level is an integral or a simulation.
constexpr std::int64_t MaxModelTests = 20;
constexpr std::int64_t MaxSimulations = 10000;
constexpr std::size_t MaxArguments = 40;

// Texts of Boost and libstdc++ (and nlohmann/json's exceptions): names of
// their types and functions, and the words of their error messages, none of
// which the companion's own texts use.
constexpr std::string_view Markers[] = {
    "boost::",     "Error in function", "%1%",          "std::",    "basic_",           "what()",
    "__cxx",       "_M_",               "ios_base",     "iostream error", "bad_alloc",  "bad_optional",
    "bad_variant", "bad_function",      "vector::",     "filesystem error", "terminate called",
    "stoi",        "stod",              "stol",         "json.exception",
};

struct Decoded {
  std::vector<std::string> args;
  std::string stdinText;
  std::string file;     // p.txt
  std::string results;  // r.tsv
  bool hasFile = false;
  bool hasResults = false;
  char mark = '.';
};

Decoded Decode(std::string_view input) {
  Decoded d;
  enum class Section { Args, Stdin, File, Results } section = Section::Args;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t end = input.find('\n', at);
    const bool complete = end != std::string_view::npos;
    const std::string_view line = input.substr(at, complete ? end - at : std::string_view::npos);
    const std::string_view withEnd = input.substr(at, complete ? end - at + 1 : std::string_view::npos);
    at = complete ? end + 1 : input.size();
    if (line == "%stdin") {
      section = Section::Stdin;
    } else if (line == "%file") {
      section = Section::File;
      d.hasFile = true;
    } else if (line == "%results") {
      section = Section::Results;
      d.hasResults = true;
    } else if (section == Section::Args) {
      if (line == "%comma") {
        d.mark = ',';
      } else {
        d.args.emplace_back(line);
      }
    } else {
      std::string& text = section == Section::Stdin ? d.stdinText : section == Section::File ? d.file : d.results;
      text.append(withEnd);
    }
  }
  return d;
}

// A name that starts at the root (after "=" too) or climbs with "..", or a
// NUL byte; a relative name below the run's directory ("none/out.svg",
// "p.txt/x") stays inside it.
bool ReachesOutside(const std::string& arg) {
  if (arg.find('\0') != std::string::npos || arg.find("..") != std::string::npos) return true;
  for (std::size_t at = 0; at < arg.size(); ++at) {
    if (arg[at] == '/' && (at == 0 || arg[at - 1] == '=')) return true;
  }
  return false;
}

// Every value the arguments could give the option: the next argument, or the
// text after "name=".
std::vector<std::string_view> ValuesOf(const std::vector<std::string>& args, std::string_view name) {
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == name && i + 1 < args.size()) values.push_back(args[i + 1]);
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
      values.push_back(arg.substr(name.size() + 1));
    }
  }
  return values;
}

// The counts the option's values read as; a text that does not read is no
// cost, the companion reports it before any search.
std::vector<std::int64_t> CountsOf(const std::vector<std::string>& args, std::string_view name) {
  std::vector<std::int64_t> counts;
  for (const std::string_view value : ValuesOf(args, name)) {
    try {
      counts.push_back(ParseCount(value));
    } catch (const Error&) {
    }
  }
  return counts;
}

bool Long(const std::vector<std::string>& args) {
  bool model = false;
  for (const std::string& arg : args) {
    for (const std::string_view option : {"--rho", "--correlation", "--meff", "--simulations"}) {
      if (std::string_view(arg).substr(0, option.size()) == option) model = true;
    }
  }
  const std::int64_t maxTests = model ? MaxModelTests : MaxTests;
  for (const std::string_view option : {"--tests", "--tests-to", "--k-fixed", "--with-effect"}) {
    for (const std::int64_t count : CountsOf(args, option)) {
      if (count > maxTests || count < -maxTests) return true;
    }
  }
  for (const std::int64_t count : CountsOf(args, "--simulations")) {
    if (count > MaxSimulations) return true;
  }
  // A table searches once per k from --tests (2 when absent) to --tests-to.
  std::vector<std::int64_t> firsts = CountsOf(args, "--tests");
  firsts.push_back(2);
  for (const std::int64_t last : CountsOf(args, "--tests-to")) {
    for (const std::int64_t first : firsts) {
      if (last - first > MaxTestsSpan) return true;
    }
  }
  for (const std::string_view value : ValuesOf(args, "--precision")) {
    try {
      if (!(ParseDecimal(value) >= MinPrecision)) return true;
    } catch (const Error&) {
    }
  }
  // Rasterising a picture takes about ten times as long as writing its SVG.
  for (const std::string_view value : ValuesOf(args, "--plot")) {
    std::string tail(value.substr(value.size() < 4 ? 0 : value.size() - 4));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".png") return true;
  }
  return false;
}

// Removes every entry of the current directory (the run's own).
void Empty() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    if (unlink(name.c_str()) != 0) rmdir(name.c_str());
  }
}

void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

// A fresh directory made current for one run, and removed with what the run
// left in it; the directory the process was started in is current again
// afterwards, for libFuzzer's own files.
class RunDirectory {
 public:
  RunDirectory() {
    static const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) Fail("fuzz_companion: open .");
    home_ = home;
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_companion.XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) Fail("fuzz_companion: mkdtemp");
    if (chdir(path_.c_str()) != 0) Fail("fuzz_companion: chdir");
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  ~RunDirectory() {
    Empty();
    if (fchdir(home_) != 0) Fail("fuzz_companion: fchdir");
    if (rmdir(path_.c_str()) != 0) Fail("fuzz_companion: rmdir");
  }

 private:
  int home_ = -1;
  std::string path_;
};

void Write(const char* name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (u < 0x20 || u == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
      shown += buffer;
    } else {
      shown += c;
    }
  }
  return shown;
}

// The line of text around position at, digits collapsed, for telling the
// kinds of a census apart: the same message with other numbers is one kind.
std::string Shape(std::string_view text, std::size_t at) {
  const std::size_t begin = text.rfind('\n', at);
  const std::size_t first = begin == std::string_view::npos ? 0 : begin + 1;
  const std::string_view line = text.substr(first, text.find('\n', at) - first);
  std::string shape;
  for (const char c : line.substr(0, 80)) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit || shape.empty() || shape.back() != '#') shape += digit ? '#' : c;
  }
  return shape;
}

struct Run {
  int status = 0;
  std::string out, err;
};

// Reports a violation: at once, as a crash libFuzzer records with its input,
// or in the census of PARVOLANE_FUZZ_KEEP_GOING.
void Report(const std::string& kind, const std::string& what, std::string_view input, const Decoded& d,
            const Run& run) {
  static const std::string_view keepGoing = [] {
    const char* value = std::getenv("PARVOLANE_FUZZ_KEEP_GOING");
    return std::string_view(value != nullptr ? value : "");
  }();
  if (keepGoing != "1" && keepGoing != "all") {
    std::fprintf(stderr, "\nexit %d\nstdout: %s\nstderr: %s\n", run.status, Printable(run.out).c_str(),
                 Printable(run.err).c_str());
    fuzz::Violation(what, input);
  }
  static std::set<std::string> seen;
  if (!seen.insert(kind).second && keepGoing != "all") return;
  std::string args;
  for (const std::string& arg : d.args) args += " '" + Printable(arg) + "'";
  std::fprintf(stderr,
               "\nVIOLATION [%s] %s\n  mark '%c' args:%s\n  stdin: %s\n  p.txt%s: %s\n  r.tsv%s: %s\n  exit %d\n"
               "  stdout: %s\n  stderr: %s\n",
               kind.c_str(), what.c_str(), d.mark, args.c_str(), Printable(d.stdinText).c_str(),
               d.hasFile ? "" : " (absent)", Printable(d.file).c_str(), d.hasResults ? "" : " (absent)",
               Printable(d.results).c_str(), run.status, Printable(run.out).c_str(), Printable(run.err).c_str());
  std::fflush(stderr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Decoded d = Decode(input);
  if (d.args.size() > MaxArguments) return -1;
  for (const std::string& arg : d.args) {
    if (ReachesOutside(arg)) return -1;
  }
  decimalMark = d.mark;
  if (Long(d.args)) return -1;

  const std::vector<std::string_view> args(d.args.begin(), d.args.end());
  std::istringstream in(d.stdinText);
  std::ostringstream out, err;
  Run run;
  std::string escaped;
  {
    const RunDirectory directory;
    if (d.hasFile) Write("p.txt", d.file);
    if (d.hasResults) Write("r.tsv", d.results);
    try {
      run.status = cli::RunCompanion(args, in, out, err);
    } catch (const std::exception& e) {
      escaped = std::string(typeid(e).name()) + ": " + e.what();
    } catch (...) {
      escaped = "an exception of a non-standard type";
    }
  }
  decimalMark = '.';
  run.out = out.str();
  run.err = err.str();
  if (!escaped.empty()) {
    run.status = -1;
    Report("escaped: " + Shape(escaped, 0), "RunCompanion let " + escaped + " escape", input, d, run);
    return 0;
  }

  const std::string status = std::to_string(run.status);
  if (run.status != 0 && run.status != 1 && run.status != 2) {
    Report("status " + status, "exit status " + status, input, d, run);
  }
  if (run.status != 0 && !run.out.empty()) {
    Report("stdout on exit " + status + ": " + Shape(run.err, 0), "exit status " + status + " with text on stdout",
           input, d, run);
  }
  if (run.status != 0 && (run.err.empty() || run.err.back() != '\n')) {
    Report("stderr unended on exit " + status, "exit status " + status + " without a line on stderr", input, d,
           run);
  }
  for (const std::string_view marker : Markers) {
    const std::size_t at = run.err.find(marker);
    if (at != std::string::npos && input.find(marker) == std::string_view::npos) {
      Report("exit " + status + ": " + Shape(run.err, at),
             "stderr holds \"" + std::string(marker) + "\"", input, d, run);
    }
  }
  return 0;
}
