// Fuzz target for compressed input. Input: one byte choosing how many bytes
// (1 to 256) a read of the source gives and how large the reader's buffer is,
// then the bytes of a file. Properties:
// - nothing escapes but DamagedInputError, whose reason is one line that
//   counts exactly the whole lines given before it;
// - a plain input (no gzip or zstd magic) is given back byte for byte;
// - the same bytes gzip-compressed in two members, and zstd-compressed in
//   two frames, read back as the bytes themselves;
// - a compressed stream cut anywhere reads as a prefix of its text and then
//   fails as damaged (or ends, when the cut falls between members).

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "data/decompress.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace parvolane;
using namespace parvolane::fuzz;

std::string Gzip(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size())) + 64;
  std::string out(size, '\0');
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Zstd(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
  return out;
}

struct Decoded {
  std::string given;
  bool damaged = false;
};

Decoded Read(std::string_view bytes, std::size_t perCall, std::size_t room, std::string_view input) {
  Decoded outcome;
  std::size_t at = 0;
  DecompressingSource source([&](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min({perCall, capacity, bytes.size() - at});
    std::copy_n(bytes.data() + at, n, buffer);
    at += n;
    return n;
  });
  std::string block(room, '\0');
  try {
    while (const std::size_t got = source.Read(block.data(), block.size())) outcome.given.append(block, 0, got);
  } catch (const DamagedInputError& e) {
    const std::string reason = e.what();
    const auto lines = static_cast<std::size_t>(std::count(outcome.given.begin(), outcome.given.end(), '\n'));
    if (e.lines() != lines) Violation("lines() is not the count of lines given: " + reason, input);
    const std::string where =
        lines == 0 ? "before the end of its first line" : "after line " + std::to_string(lines);
    if (reason.size() < where.size() || reason.compare(reason.size() - where.size(), where.size(), where) != 0) {
      Violation("the reason does not end with where: " + reason, input);
    }
    if (reason.find('\n') != std::string::npos) Violation("the reason spans lines", input);
    outcome.damaged = true;
  } catch (const std::exception& e) {
    Violation("unexpected exception " + std::string(typeid(e).name()) + ": " + e.what(), input);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t perCall = static_cast<std::size_t>(data[0] & 0x0f) * 16 + 1;
  const std::size_t room = static_cast<std::size_t>(data[0] >> 4) * 64 + 1;
  const std::string_view bytes = input.substr(1);

  const Decoded raw = Read(bytes, perCall, room, input);
  const bool compressed = bytes.starts_with("\x1f\x8b") || bytes.starts_with("\x28\xb5\x2f\xfd");
  if (!compressed && (raw.damaged || raw.given != bytes)) Violation("plain input not given back", input);

  const std::size_t half = bytes.size() / 2;
  const std::string gzip = Gzip(bytes.substr(0, half)) + Gzip(bytes.substr(half));
  const std::string zstd = Zstd(bytes.substr(0, half)) + Zstd(bytes.substr(half));
  for (const std::string* stream : {&gzip, &zstd}) {
    const Decoded whole = Read(*stream, perCall, room, input);
    if (whole.damaged || whole.given != bytes) Violation("a compressed round trip differs", input);
    // Fewer bytes than a magic number are a plain text, and read as such.
    const std::size_t cut = 4 + (perCall * 7 + room) % stream->size();
    if (cut >= stream->size()) continue;
    const Decoded part = Read(std::string_view(*stream).substr(0, cut), perCall, room, input);
    if (bytes.substr(0, part.given.size()) != part.given) Violation("a cut stream gives other bytes", input);
    if (!part.damaged && part.given.size() != half) Violation("a stream cut inside a member reads without damage", input);
  }
  return 0;
}
