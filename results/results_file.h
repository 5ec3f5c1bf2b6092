#pragma once

// The results file: one header line when the program creates the file, then
// one tab-separated result line per completed run; plain ASCII, CR LF line
// ends, seven columns. The program never checks or rewrites what a file
// already holds: it only ever adds lines at the end (apart from the
// end-of-file-mark rule of OpenForAppending, below).
//
// Every operation is built from five file steps on a TextFile, each
// followed by the I/O check, which raises EInOutError at once, so the
// operation runs no further step:
//
//   open for reading    open(name, O_RDONLY), then flock(LOCK_SH | LOCK_NB);
//                       a directory fails here (code 5)
//   create              open(name, O_WRONLY | O_CREAT | O_EXCL, 0666 & ~umask),
//                       then flock(LOCK_EX | LOCK_NB)
//   open for appending  open(name, O_RDWR | O_APPEND), never creating, then
//                       flock(LOCK_EX | LOCK_NB) and the end-of-file-mark rule:
//                       the first byte 26 (Ctrl-Z) among the last 128 bytes is
//                       cut off with everything after it (ftruncate)
//   write step          texts collect in a 128-byte buffer, which is written
//                       out only when it is full ...
//   close               ... and here, before close(2)
//
// Every open uses O_CLOEXEC and the name exactly as bound, so a relative name
// is resolved against the current directory of the moment, and nothing is
// followed beyond what open(2) follows itself.
//
// Sharing. A step that reads holds a shared flock, a step that writes an
// exclusive one, for as long as the file is open: two copies of the program
// (the window and the companion, say) never interleave or clobber each
// other's lines, while plain readers such as `cat` are not affected. A step
// that meets a conflicting lock fails at once with code 32 rather than wait.
//
// Host mapping of errno onto the codes of the message table:
//
//   ENOENT                           2  "Fichier introuvable", but 3 when a
//                                       folder of the path does not exist
//                                       (or the name is empty)
//   ENOTDIR, ENAMETOOLONG            3  "Nom de fichier incorrect"; also a
//                                       name holding a NUL byte, which the
//                                       system could only read cut short
//   EMFILE, ENFILE                   4  "Trop de fichiers ouverts"
//   EACCES, EPERM, EROFS, EISDIR     5  "Accès au fichier refusé"
//   ENOSPC, EDQUOT                 112  "Erreur E/S 112" (disk full)
//   a conflicting flock (EWOULDBLOCK)
//                                   32  "Erreur E/S 32" (sharing violation)
//   EIO, and any other errno that is itself one of the table's codes (3, 4,
//   5, 100, 101, 106) but means something else there
//                                 1117  "Erreur E/S 1117" (device I/O error),
//                                       so a message never names a fault
//                                       that did not happen
//   anything else                errno  "Erreur E/S <errno>"
//
// A name longer than 259 bytes is passed to the system whole (never cut,
// which would name another file); a name too long for the system fails with
// code 3.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/search.h"

namespace parvolane {

// The two header variants, byte for byte (42 and 43 bytes).
inline constexpr std::string_view ActivationHeader = "Alpha\tn\tk\talpha\"\tPrecision\talphaOpt\tkOpt\r\n";
inline constexpr std::string_view SelectionHeader = "Alpha\tk\tk\"\talpha\"\tPrecision\talphaOpt\tkOpt\r\n";

// A failed file step, with its code (the host mapping above) and the message
// the code has in the table:
//   EInOutError(2)   -> "Fichier introuvable"
//   EInOutError(3)   -> "Nom de fichier incorrect"
//   EInOutError(4)   -> "Trop de fichiers ouverts"
//   EInOutError(5)   -> "Accès au fichier refusé"
//   EInOutError(100) -> "Lecture au-delà de la fin de fichier"
//   EInOutError(101) -> "Disque plein"
//   EInOutError(106) -> "Saisie numérique incorrecte"
//   EInOutError(32)  -> "Erreur E/S 32"   (any other code: "Erreur E/S <code>")
class EInOutError : public Error {
 public:
  explicit EInOutError(int code);
  int code() const noexcept { return code_; }

 private:
  int code_;
};

enum class FileState { Closed, Reading, Writing };

// The text-file handle `resultsFile`: the bound name, its open state and the
// 128-byte output buffer. Owned by whoever runs searches (the window, the
// companion) for its whole life.
//
// The file is open only inside one operation, except after a failed
// transfer of the buffer (in a write step or in close): the handle then stays
// open for writing, and the next open step closes it before it opens. The
// text that failed to go out is dropped with the failure, so it can never
// turn up later in this or another file; that close has nothing left to
// transfer, and a failure of close(2) itself is not reported there, because
// the step that follows reports its own outcome. A failed close(2) always
// leaves the handle closed: Linux releases the descriptor either way.
//
// A handle AppendResultLine left open keeps its exclusive lock until then, so
// other copies meet code 32 meanwhile. Destruction closes it without throwing.
class TextFile {
 public:
  static constexpr std::size_t BufferSize = 128;

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The name bound by the last PrepareResultsFile ("" before the first).
  const std::string& boundName() const noexcept { return name_; }
  // Closed between operations; Writing after a failed transfer.
  FileState state() const noexcept { return state_; }

 private:
  friend void PrepareResultsFile(TextFile&, std::string_view, std::string_view);
  friend void AppendResultLine(TextFile&, const SearchParams&, const SearchResult&);

  // The five file steps; each raises EInOutError when it fails. Create
  // returns false, having opened nothing, when a file of the name appeared
  // after the existence test (another process created it): that file is
  // left alone rather than emptied.
  void OpenForReading();
  bool Create();
  void OpenForAppending();
  void Write(std::string_view text);
  void Close();

  void CloseLeftOpen() noexcept;
  void ReleaseCreationLock() noexcept;
  void Transfer();

  std::string name_;
  int fd_ = -1;
  FileState state_ = FileState::Closed;
  // A second descriptor on the file just created, holding its exclusive
  // lock from create until the header is written.
  int creationLock_ = -1;
  std::array<char, BufferSize> buffer_{};
  std::size_t buffered_ = 0;
};

// Binds resultsFile to name (kept exactly) and checks the file. A name that
// denotes an existing file that is not a directory is opened for reading and
// closed: the file stays as it is, whatever it holds. Otherwise the file is
// created holding exactly header (ActivationHeader or SelectionHeader).
// Requires: header is one of the two variants.
// Raises: EInOutError at the first failing step; the binding stays.
//   "Results.pvl" (absent), ActivationHeader -> the file holds the 42 bytes
//   "Results.pvl" (present, even empty)      -> the file is unchanged
//   "missing/Results.pvl"                     -> EInOutError 3, no file
//   a directory                               -> EInOutError 5
// Creation uses O_EXCL: when two processes both find the file missing, only
// one creates it and writes the header; the other finds that file and leaves
// it alone (opened for reading and closed, as any existing file). The creator
// keeps the file locked from create until the header is written, so no other
// copy can add a line before the header. What remains open: a copy that
// opens the brand-new file in the instant between its creation and the lock
// makes the create step fail with 32, leaving an empty file (as a failure at
// the first close would); and without a spare descriptor for the lock the
// creation goes on unlocked. A dangling symbolic link is not created
// through: the name counts as existing, and opening it fails with 2.
void PrepareResultsFile(TextFile& resultsFile, std::string_view name, std::string_view header);

// Appends the run's line at the end of the file bound by the last
// PrepareResultsFile: alpha, nmbTest, kfix, a1fix, precis, alphaOpt, kOpt,
// TAB-separated, CR LF at the end. A missing file is not created.
// Raises: EInOutError at the first failing step (2 when the file has gone:
// nothing is written; 32 when another copy holds it).
//   {0.05, 2, 1, 0, 0.0001}, {kOpt 1, alphaOpt 0.0253} ->
//     "0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n" (43 bytes)
void AppendResultLine(TextFile& resultsFile, const SearchParams& params, const SearchResult& result);

// The bytes AppendResultLine appends for a run, CR LF included, for a front
// end that keeps the results file itself (the browser page's download).
// Raises what FixedPointField raises.
std::string ResultLine(const SearchParams& params, const SearchResult& result);

// Returns the fixed-point field of a finite value: width 8, six decimals,
// always "." whatever decimalMark is, "-" whenever the sign bit is set.
// Below 10 the digits come from R = round(ext(|x| * 10^17)), rounded to six
// decimals on R (seventh decimal 5 or more rounds up), not on the exact
// binary64. From 10 up to 2^120 the integer part is written in full from 18
// significant digits (19 when rounding carries into a new digit) of |x|
// reduced by a power of ten; the places beyond them are "0". From 2^120 the
// field is a 10-character scientific form with two significant digits.
// Raises: invalid operation for a NaN, overflow for an infinity (values the
// program never stores).
//   0.05      -> "0.050000"      -0.0       -> "-0.000000"
//   0.1234565 -> "0.123457"      0.5000005  -> "0.500000"
//   9.9999996 -> "10.000000"     -0.5       -> "-0.500000"
//   1e20      -> "100000000000000000000.000000"
//   1.5e40    -> " 1.5E+0040"    -1.5e40    -> "-1.5E+0040"
std::string FixedPointField(double value);

// Returns the integer field: decimal, "-" when negative, nothing else.
//   0 -> "0"     -3 -> "-3"     -2147483648 -> "-2147483648"
std::string IntegerField(std::int32_t value);

}  // namespace parvolane
