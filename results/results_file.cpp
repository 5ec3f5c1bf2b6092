#include "results/results_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "core/extended.h"
#include "results/file_ops.h"

namespace parvolane {
namespace {

// ---------------------------------------------------------------------------
// Codes and messages

constexpr int SharingViolation = 32;
constexpr int DiskFull = 112;
constexpr int DeviceError = 1117;

std::string MessageFor(int code) {
  switch (code) {
    case 2:
      return "Fichier introuvable";
    case 3:
      return "Nom de fichier incorrect";
    case 4:
      return "Trop de fichiers ouverts";
    case 5:
      return "Accès au fichier refusé";
    case 100:
      return "Lecture au-delà de la fin de fichier";
    case 101:
      return "Disque plein";
    case 106:
      return "Saisie numérique incorrecte";
    default:
      return "Erreur E/S " + std::to_string(code);
  }
}

// A missing file (2) and a missing folder (3) both come back as ENOENT; the
// folder part of the name tells them apart. An empty name has no folder
// that could hold a file.
bool FolderMissing(const std::string& name) {
  if (name.empty()) return true;
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return false;  // the current directory
  const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat info {};
  return fileOps.statName(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// The host mapping documented in results_file.h.
int CodeFor(int error, const std::string& name) {
  switch (error) {
    case ENOENT:
      return FolderMissing(name) ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return DiskFull;
    case EWOULDBLOCK:
      return SharingViolation;
    default:
      break;
  }
  // An errno that happens to equal a code of the table would show that
  // code's message (EIO is 5, "Accès au fichier refusé").
  switch (error) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 100:
    case 101:
    case 106:
      return DeviceError;
    default:
      return error;
  }
}

[[noreturn]] void Fail(int error, const std::string& name) { throw EInOutError(CodeFor(error, name)); }

template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Closes a descriptor on the way out of a failing step; the step's own error
// is the one that counts.
void CloseQuietly(int fd) noexcept {
  const int saved = errno;
  fileOps.closeFile(fd);
  errno = saved;
}

// The system reads a name up to its first NUL byte, so a name holding one
// would open another file. Such a name denotes no file at all.
bool HasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// The existence test: an existing name that is not a directory.
bool Exists(const std::string& name) {
  struct stat info {};
  return !HasNul(name) && fileOps.statName(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// ---------------------------------------------------------------------------
// Fixed-point field

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t PowerOfTenInteger(int n) {
  std::uint64_t power = 1;
  for (int i = 0; i < n; ++i) power *= 10;
  return power;
}

// 10^n in extended: exact up to 10^27 (5^27 < 2^64); above, built from exact
// factors of at most 10^27, so it carries a few roundings. Only the
// scientific form needs those, and it keeps two significant digits.
Extended PowerOfTen(int n) {
  assert(n >= 0);
  Extended power = 1;
  while (n > 0) {
    const int step = std::min(n, 27);
    Extended factor = 1;
    for (int i = 0; i < step; ++i) factor *= 10;
    power = ExtMul(power, factor);
    n -= step;
  }
  return power;
}

// Rounds a non-negative extended below 2^64 to the nearest integer, ties to
// even. The fraction v - trunc(v) of an extended value is exact.
std::uint64_t RoundToInteger(Extended value) {
  assert(value >= 0 && value < 0x1p64);
  auto whole = static_cast<std::uint64_t>(value);
  const Extended fraction = value - static_cast<Extended>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1u) != 0)) ++whole;
  return whole;
}

std::string Decimal(std::uint64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Writes the magnitude R * 10^scale with six decimals. When the decimal
// places of R reach beyond the sixth, the kept digits are rounded up if the
// seventh decimal is 5 or more (carrying to the left, so 9.9999996 becomes
// "10.000000"). This rounds R, the value already rounded to 18 digits, not
// the exact binary64; that is why 0.1234565 (just below the half in
// binary64, but .5 in R) rounds up. Places beyond the digits of R are "0".
std::string FixedDigits(std::uint64_t digits, int scale) {
  if (scale >= 0) return Decimal(digits) + std::string(static_cast<std::size_t>(scale), '0') + ".000000";
  const int places = -scale;
  if (places > 6) {
    const std::uint64_t unit = PowerOfTenInteger(places - 6);
    std::uint64_t kept = digits / unit;
    if ((digits / (unit / 10)) % 10 >= 5) ++kept;
    std::string fraction = Decimal(kept % 1'000'000);
    return Decimal(kept / 1'000'000) + "." + std::string(6 - fraction.size(), '0') + fraction;
  }
  // Fewer than seven decimal places: the sixth is the last digit of R or lies
  // beyond it, so there is nothing to round. R has at least 18 digits here.
  const std::string text = Decimal(digits);
  const std::size_t split = text.size() - static_cast<std::size_t>(places);
  return text.substr(0, split) + "." + text.substr(split) + std::string(static_cast<std::size_t>(6 - places), '0');
}

// From 2^120: sign or space, d.d, "E+", four exponent digits.
std::string ScientificField(bool negative, double magnitude) {
  // The decimal exponent e, 10^e <= |x| < 10^(e+1). Estimated from
  // the binary exponent (log10(2) ~ 78913 / 2^18) and corrected on the
  // digits, since 10^e is not exact in extended here.
  int exponent = (std::ilogb(magnitude) * 78913) >> 18;
  std::uint64_t digits = 0;
  constexpr std::uint64_t Low = PowerOfTenInteger(17);
  constexpr std::uint64_t High = PowerOfTenInteger(18);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // 18 significant digits, one rounding of the reduction to
    // extended and one to the integer.
    digits = RoundToInteger(ExtDiv(magnitude, PowerOfTen(exponent - 17)));
    if (digits >= High) {
      ++exponent;
    } else if (digits < Low) {
      --exponent;
    } else {
      break;
    }
  }
  assert(digits >= Low && digits < High);
  // Two significant digits, the third deciding as in the six-decimal
  // rounding; 9.95 and above become 1.0 with the next exponent.
  std::uint64_t kept = digits / PowerOfTenInteger(16);
  if ((digits / PowerOfTenInteger(15)) % 10 >= 5) ++kept;
  if (kept == 100) {
    kept = 10;
    ++exponent;
  }
  std::string text;
  text += negative ? '-' : ' ';
  text += static_cast<char>('0' + kept / 10);
  text += '.';
  text += static_cast<char>('0' + kept % 10);
  text += "E+";
  const std::string power = Decimal(static_cast<std::uint64_t>(exponent));
  text += std::string(4 - std::min<std::size_t>(4, power.size()), '0') + power;
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// EInOutError

EInOutError::EInOutError(int code) : Error(MessageFor(code)), code_(code) {}

// ---------------------------------------------------------------------------
// The handle and its five steps

TextFile::~TextFile() {
  CloseLeftOpen();
  ReleaseCreationLock();
}

void TextFile::CloseLeftOpen() noexcept {
  if (fd_ >= 0) CloseQuietly(fd_);
  fd_ = -1;
  state_ = FileState::Closed;
  buffered_ = 0;
}

void TextFile::ReleaseCreationLock() noexcept {
  if (creationLock_ >= 0) CloseQuietly(creationLock_);
  creationLock_ = -1;
}

// Step: open for reading. Other copies may read alongside (shared lock), no
// copy may write meanwhile.
void TextFile::OpenForReading() {
  CloseLeftOpen();
  if (HasNul(name_)) throw EInOutError(3);
  const int fd = RetryInterrupted([&] { return fileOps.openFile(name_.c_str(), O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) Fail(errno, name_);
  struct stat info {};
  int error = 0;
  if (fileOps.statFile(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    // open(2) reads a directory; the step is for files.
    error = EISDIR;
  } else if (RetryInterrupted([&] { return fileOps.lockFile(fd, LOCK_SH | LOCK_NB); }) != 0) {
    error = errno;
  }
  if (error != 0) {
    CloseQuietly(fd);
    Fail(error, name_);
  }
  fd_ = fd;
  state_ = FileState::Reading;
}

// Step: create. O_EXCL instead of emptying: a file that appeared since the
// existence test belongs to whoever created it.
bool TextFile::Create() {
  CloseLeftOpen();
  if (HasNul(name_)) throw EInOutError(3);
  const int fd = RetryInterrupted(
      [&] { return fileOps.openFile(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0) {
    const int error = errno;
    if (error != EEXIST) Fail(error, name_);
    // A directory also answers EEXIST; creating a file there is refused.
    struct stat info {};
    if (fileOps.statName(name_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) Fail(EISDIR, name_);
    return false;
  }
  if (RetryInterrupted([&] { return fileOps.lockFile(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    CloseQuietly(fd);
    Fail(error, name_);
  }
  // The lock must outlive the close that follows, up to the header's last
  // close: a second descriptor on the same open file keeps it. Without a
  // spare descriptor the creation goes on unprotected.
  ReleaseCreationLock();
  creationLock_ = fileOps.duplicate(fd);
  fd_ = fd;
  state_ = FileState::Writing;
  buffered_ = 0;
  return true;
}

// Step: open for appending, then the end-of-file-mark rule.
void TextFile::OpenForAppending() {
  CloseLeftOpen();
  if (HasNul(name_)) throw EInOutError(3);
  // O_APPEND: every transfer lands at the current end, even if a program
  // that ignores the lock has added to the file.
  const int fd = RetryInterrupted([&] { return fileOps.openFile(name_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC, 0); });
  if (fd < 0) Fail(errno, name_);
  const auto fail = [&](int error) {
    CloseQuietly(fd);
    Fail(error, name_);
  };

  struct stat info {};
  if (fileOps.statFile(fd, &info) != 0) fail(errno);
  // The file this handle has just created is still locked through the
  // creation lock; a lock of its own would conflict with that one.
  bool covered = false;
  struct stat created {};
  if (creationLock_ >= 0 && fileOps.statFile(creationLock_, &created) == 0) {
    covered = created.st_dev == info.st_dev && created.st_ino == info.st_ino;
  }
  if (!covered) {
    if (RetryInterrupted([&] { return fileOps.lockFile(fd, LOCK_EX | LOCK_NB); }) != 0) fail(errno);
    // Another copy may have written up to the moment the lock was granted.
    if (fileOps.statFile(fd, &info) != 0) fail(errno);
  }

  // End-of-file mark: a byte 26 among the last 128 bytes ends the file; it
  // and everything after it go, and writing starts there.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const off_t size = info.st_size;
    const auto length = static_cast<std::size_t>(std::min<off_t>(size, BufferSize));
    const off_t start = size - static_cast<off_t>(length);
    std::array<char, BufferSize> tail{};
    std::size_t got = 0;
    while (got < length) {
      const ssize_t count = RetryInterrupted(
          [&] { return fileOps.readAt(fd, tail.data() + got, length - got, start + static_cast<off_t>(got)); });
      if (count < 0) fail(errno);
      if (count == 0) break;  // the file shrank meanwhile
      got += static_cast<std::size_t>(count);
    }
    const auto mark = std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), '\x1A');
    if (mark != tail.begin() + static_cast<std::ptrdiff_t>(got)) {
      const off_t cut = start + (mark - tail.begin());
      if (RetryInterrupted([&] { return fileOps.truncateFile(fd, cut); }) != 0) fail(errno);
    }
  }
  fd_ = fd;
  state_ = FileState::Writing;
  buffered_ = 0;
}

// Transfers the buffer. The text is dropped whatever happens: a failed
// transfer reports at once, and the text must not reach the file later.
void TextFile::Transfer() {
  const std::size_t length = buffered_;
  buffered_ = 0;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t count =
        RetryInterrupted([&] { return fileOps.writeFile(fd_, buffer_.data() + done, length - done); });
    if (count < 0) Fail(errno, name_);
    if (count == 0) Fail(EIO, name_);  // no progress and no reason: never spin
    done += static_cast<std::size_t>(count);
  }
}

// Step: write. Only a full buffer is transferred.
void TextFile::Write(std::string_view text) {
  assert(state_ == FileState::Writing);
  for (const char byte : text) {
    buffer_[buffered_++] = byte;
    if (buffered_ == BufferSize) Transfer();
  }
}

// Step: close. A failed transfer leaves the handle open for writing; a
// failed close(2) does not, since the descriptor is gone either way.
void TextFile::Close() {
  if (state_ == FileState::Writing && buffered_ > 0) Transfer();
  const int fd = fd_;
  fd_ = -1;
  state_ = FileState::Closed;
  if (fd >= 0 && fileOps.closeFile(fd) != 0) Fail(errno, name_);
}

// ---------------------------------------------------------------------------
// The two operations

void PrepareResultsFile(TextFile& resultsFile, std::string_view name, std::string_view header) {
  assert(header == ActivationHeader || header == SelectionHeader);
  // Bind the name. A handle a failed transfer left open stays so until the
  // next open step.
  resultsFile.name_ = std::string(name);
  struct CreationLockRelease {
    TextFile& file;
    ~CreationLockRelease() { file.ReleaseCreationLock(); }
  } release{resultsFile};

  // An existing file is opened for reading, closed and left alone.
  if (Exists(resultsFile.name_)) {
    resultsFile.OpenForReading();
    resultsFile.Close();
    return;
  }
  // Otherwise create it; another copy may have created it since the test.
  if (!resultsFile.Create()) {
    resultsFile.OpenForReading();
    resultsFile.Close();
    return;
  }
  // Then close, open for appending, columns 1-5 each with its TAB,
  // then columns 6-7 and CR LF, close.
  resultsFile.Close();
  resultsFile.OpenForAppending();
  std::size_t split = 0;
  for (int tab = 0; tab < 5; ++tab) split = header.find('\t', split) + 1;
  resultsFile.Write(header.substr(0, split));
  resultsFile.Write(header.substr(split));
  resultsFile.Close();
}

namespace {

// The line's two halves, the run's fields and the result's, which
// AppendResultLine writes one after the other.
std::string RunFields(const SearchParams& params) {
  return FixedPointField(params.alpha) + '\t' + IntegerField(params.nmbTest) + '\t' + IntegerField(params.kfix) +
         '\t' + FixedPointField(params.a1fix) + '\t' + FixedPointField(params.precis) + '\t';
}

std::string ResultFields(const SearchResult& result) {
  return FixedPointField(result.alphaOpt) + '\t' + IntegerField(result.kOpt) + "\r\n";
}

}  // namespace

std::string ResultLine(const SearchParams& params, const SearchResult& result) {
  return RunFields(params) + ResultFields(result);
}

void AppendResultLine(TextFile& resultsFile, const SearchParams& params, const SearchResult& result) {
  const std::string first = RunFields(params);
  const std::string second = ResultFields(result);
  resultsFile.OpenForAppending();
  resultsFile.Write(first);
  resultsFile.Write(second);
  resultsFile.Close();
}

// ---------------------------------------------------------------------------
// Fields

std::string FixedPointField(double value) {
  if (std::isnan(value)) RaiseInvalidOperation();
  if (std::isinf(value)) RaiseOverflow();
  FpEnvironmentGuard guard;
  // The sign bit decides, so -0 and -0.0000001 keep their "-".
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // From 2^120 the scientific form.
  if (magnitude >= 0x1p120) return ScientificField(negative, magnitude);

  std::uint64_t digits = 0;
  int scale = 0;
  if (magnitude < 10) {
    // Below 10: R = round(ext(|x| * 10^17)), the units digit and 17 decimals.
    digits = RoundToInteger(ExtMul(magnitude, PowerOfTen(17)));
    scale = -17;
  } else {
    // From 10: e with 10^e <= |x| < 10^(e+1), exact on the integer part;
    // then |x| reduced by 10^(e-17) to 18 digits (one rounding to extended,
    // one to the integer). Up to e = 36 the power is exact.
    const auto whole = static_cast<Uint128>(magnitude);
    int exponent = 0;
    for (Uint128 power = 10; whole >= power; power *= 10) ++exponent;
    const Extended reduced = exponent <= 17 ? ExtMul(magnitude, PowerOfTen(17 - exponent))
                                            : ExtDiv(magnitude, PowerOfTen(exponent - 17));
    digits = RoundToInteger(reduced);
    scale = exponent - 17;
  }
  // Six decimals rounded on R; never padded, never cut.
  return (negative ? "-" : "") + FixedDigits(digits, scale);
}

std::string IntegerField(std::int32_t value) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace parvolane
