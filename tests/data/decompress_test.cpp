/*
 * Tests DecompressingSource, which detects gzip, zstd or plain input from a byte callback and
 * gives back the plain text through Read, and ReadAhead, which reads a source ahead on another
 * thread. Inputs are built here with zlib and zstd and fed a few bytes at a time, so decoders must
 * stop and resume at any byte; damaged streams must raise DamagedInputError counting the whole
 * lines given before the damage.
 */
#include "data/decompress.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/read_ahead.h"
#include "tests/expect_error.h"

namespace parvolane {
namespace {

// Gzip members and zstd frames made here with the libraries' own
// compressors, so each test shows the exact bytes it reads.
std::string Gzip(std::string_view text) {
  z_stream stream{};
  // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer rather than a zlib
  // wrapper.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  // deflateBound sizes the compressed data, with 32 spare bytes as margin so a single Z_FINISH
  // call can finish.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Anything short of Z_STREAM_END means the output was incomplete, so the test input would be
  // wrong.
  if (result != Z_STREAM_END) throw std::runtime_error("zlib");
  return out;
}

std::string Zstd(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  // The compress bound makes this one call enough.
  const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd");
  out.resize(size);
  return out;
}

// Gives bytes perCall at a time, as a pipe may.
InputBuffer::ReadBytes Trickle(std::string bytes, std::size_t perCall) {
  // The lambda owns its bytes and position and is mutable, so each returned reader keeps its own
  // place across calls after the caller's string is gone.
  return [bytes = std::move(bytes), perCall, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min({perCall, capacity, bytes.size() - at});
    std::copy_n(bytes.data() + at, n, buffer);
    at += n;
    return n;
  };
}

template <typename Source>
std::string ReadAll(Source& source, std::size_t capacity) {
  std::string text;
  std::string block(capacity, '\0');
  while (const std::size_t got = source.Read(block.data(), block.size())) text.append(block, 0, got);
  return text;
}

// A table long enough that a member spans several input blocks and output reads.
std::string Table() {
  std::string text = "gene\ts1\ts2\n";
  for (int i = 0; i < 60000; ++i) {
    // Each row ends in an empty field; 60,000 of them make close to a megabyte, more than any
    // block below.
    text += "g" + std::to_string(i) + "\t0." + std::to_string(i * 7919 % 100000) + "\t\n";
  }
  return text;
}

TEST(DecompressingSource, ReadsEveryFormatAsThePlainText) {
  const std::string text = Table();
  // Despite the names, the text is split at one third; the pieces become separate members or
  // frames whose outputs must join without a seam.
  const std::string half1 = text.substr(0, text.size() / 3);
  const std::string half2 = text.substr(text.size() / 3);
  struct Case {
    const char* name;
    std::string bytes;
    Compression format;
  } const cases[] = {
      {"plain", text, Compression::None},
      {"gzip", Gzip(text), Compression::Gzip},
      {"gzip members, as bgzip writes them, with an empty last member", Gzip(half1) + Gzip(half2) + Gzip(""),
       Compression::Gzip},
      {"zstd", Zstd(text), Compression::Zstd},
      {"zstd frames", Zstd(half1) + Zstd("") + Zstd(half2), Compression::Zstd},
      {"a plain text starting with gzip's first byte", "\x1f" + text, Compression::None},
  };
  for (const Case& c : cases) {
    // Each case runs with whole-megabyte reads and with three bytes a read.
    for (const std::size_t perCall : {std::size_t{1} << 20, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(perCall) + " bytes a read");
      DecompressingSource source(Trickle(c.bytes, perCall));
      EXPECT_EQ(source.Detect(), c.format);
      // A plain input comes back byte for byte, including the leading 0x1f that alone does not
      // make it gzip.
      const std::string expected = c.format == Compression::None ? c.bytes : text;
      // A small output room makes the decoders stop and resume mid-stream.
      EXPECT_EQ(ReadAll(source, perCall == 3 ? 1000 : 1 << 20), expected);
    }
  }
}

TEST(DecompressingSource, EmptyInputIsEmpty) {
  DecompressingSource source(Trickle("", 1));
  EXPECT_EQ(source.Detect(), Compression::None);
  char byte = 0;
  EXPECT_EQ(source.Read(&byte, 1), 0u);
}

// Damage is reported in our words with the count of whole lines given
// before it, wherever the stream was cut or spoilt.
TEST(DecompressingSource, DamageIsReportedWithTheLinesGivenBeforeIt) {
  const std::string text = "a\nb\nc\n" + std::string(20000, 'x') + "\nlast\n";
  const std::string gzip = Gzip(text);
  const std::string zstd = Zstd(text);
  std::string spoilt = gzip;
  spoilt[spoilt.size() - 6] ^= 0x55;  // the member's CRC: every byte decodes, the check fails
  std::string badBlock = gzip;
  badBlock[10] = '\xff';  // the first deflate block's header: an invalid block type
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } const cases[] = {
      {"gzip cut inside its data", gzip.substr(0, gzip.size() / 2), "its gzip data ends early, "},
      {"gzip without its trailer", gzip.substr(0, gzip.size() - 4), "its gzip data ends early, "},
      {"gzip with a wrong check", spoilt, "its gzip data is corrupt "},
      {"gzip spoilt at its start", badBlock, "its gzip data is corrupt "},
      {"gzip then bytes that are no member", gzip + "trailing text\n", "its gzip data is corrupt "},
      {"gzip header alone", gzip.substr(0, 5), "its gzip data ends early, "},
      {"zstd cut", zstd.substr(0, zstd.size() - 3), "its zstd data ends early, "},
      {"zstd then garbage", zstd + "garbage!", "its zstd data is corrupt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecompressingSource source(Trickle(c.bytes, 7));
    std::string given;
    try {
      char block[4096];
      while (const std::size_t got = source.Read(block, sizeof block)) given.append(block, got);
      ADD_FAILURE() << "no error";
    } catch (const DamagedInputError& e) {
      // Lines are counted in the bytes Read returned before it threw, and the error must report
      // exactly that many.
      const auto lines = static_cast<std::size_t>(std::count(given.begin(), given.end(), '\n'));
      EXPECT_EQ(e.lines(), lines);
      EXPECT_EQ(e.what(), c.reason + (lines == 0 ? std::string("before the end of its first line")
                                                 : "after line " + std::to_string(lines)));
      // What was given must be an undamaged prefix of the text, even from a member whose check
      // fails at its end.
      EXPECT_EQ(given, text.substr(0, given.size())) << "what was given is the text's start";
    }
  }
  // The damage after the whole text: every line was given first.
  DecompressingSource trailing(Trickle(gzip + "trailing", 1 << 20));
  char block[1 << 16];
  EXPECT_EQ(trailing.Read(block, sizeof block), text.size());
  ExpectError<DamagedInputError>([&] { trailing.Read(block, sizeof block); },
                                 "its gzip data is corrupt after line 5");
}

TEST(ReadAhead, GivesTheSourceInOrderThenItsError) {
  const std::string text = Table();
  for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(block);
    // Blocks of 7 bytes, 4 KiB and 1 MiB must all give the text unchanged, read 777 bytes at a
    // time from a source giving 5000 a call.
    ReadAhead ahead(Trickle(text, 5000), block, 3);
    EXPECT_EQ(ReadAll(ahead, 777), text);
    char byte = 0;
    EXPECT_EQ(ahead.Read(&byte, 1), 0u) << "the end stays the end";
  }
  std::size_t calls = 0;
  ReadAhead failing(
      [&calls](char* buffer, std::size_t) -> std::size_t {
        // The third call throws; the first two have each given one 'x'.
        if (++calls == 3) throw InputError("the source failed");
        buffer[0] = 'x';
        return 1;
      },
      16, 2);
  std::string got;
  char byte = 0;
  ExpectError<InputError>([&] {
    while (failing.Read(&byte, 1) == 1) got += byte;
  }, "the source failed");
  EXPECT_EQ(got, "xx") << "every byte before the error is given first";
}

// A reader stopped early (a bad row) stops the thread reading ahead.
TEST(ReadAhead, StopsWhenDroppedEarly) {
  // The source never ends, filling every block; the test finishes only if destroying ahead after
  // ten bytes returns rather than waiting on the reading thread.
  ReadAhead ahead([](char* buffer, std::size_t capacity) {
    std::fill_n(buffer, capacity, 'y');
    return capacity;
  }, 64, 2);
  char bytes[10];
  EXPECT_EQ(ahead.Read(bytes, sizeof bytes), sizeof bytes);
}

}  // namespace
}  // namespace parvolane
