#include "data/decompress.h"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace parvolane {
namespace {

// Compressed bytes held at a time; the output goes straight into the caller's buffer.
constexpr std::size_t InputBlock = std::size_t{256} << 10;

constexpr unsigned char GzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char ZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};

// zstd refuses frames whose window passes this (its own default), which
// keeps a crafted frame from asking for gigabytes.
constexpr int ZstdWindowLogMax = 27;

bool StartsWith(const char* bytes, std::size_t size, const unsigned char* magic, std::size_t length) {
  return size >= length && std::memcmp(bytes, magic, length) == 0;
}

std::string After(std::size_t lines) {
  return lines == 0 ? "before the end of its first line" : "after line " + std::to_string(lines);
}

}  // namespace

const char* CompressionName(Compression format) {
  switch (format) {
    case Compression::Gzip:
      return "gzip";
    case Compression::Zstd:
      return "zstd";
    case Compression::None:
      break;
  }
  return "plain";
}

// One compressed format's stream state. Decode() takes what it can of the
// input and gives what it can into the output; a stream is open from its
// first byte until its member or frame has ended.
class DecompressingSource::Decoder {
 public:
  virtual ~Decoder() = default;
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };
  // Raises DamagedInputError (with lines) when the data cannot be decoded.
  virtual Step Decode(const char* in, std::size_t inSize, char* out, std::size_t outSize, std::size_t lines) = 0;
  virtual bool Open() const = 0;
};

namespace {

class GzipDecoder final : public DecompressingSource::Decoder {
 public:
  GzipDecoder() {
    // 16 + 15: a gzip wrapper with the largest window; every member is
    // checked against its CRC and length.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipDecoder() override { inflateEnd(&stream_); }

  Step Decode(const char* in, std::size_t inSize, char* out, std::size_t outSize, std::size_t lines) override {
    if (!open_ && inSize != 0) {
      // A member has ended and more bytes follow: they must be another member.
      inflateReset(&stream_);
      open_ = true;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(inSize, 1u << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(outSize, 1u << 30));
    const uInt availIn = stream_.avail_in;
    const uInt availOut = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    const Step step{availIn - stream_.avail_in, availOut - stream_.avail_out};
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress without more input or room: not an error
        break;
      case Z_STREAM_END:
        open_ = false;
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        throw DamagedInputError("its gzip data is corrupt " + After(lines), lines);
    }
    return step;
  }
  bool Open() const override { return open_; }

 private:
  z_stream stream_{};
  bool open_ = true;
};

class ZstdDecoder final : public DecompressingSource::Decoder {
 public:
  ZstdDecoder() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
    ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, ZstdWindowLogMax);
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  Step Decode(const char* in, std::size_t inSize, char* out, std::size_t outSize, std::size_t lines) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(result)) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
        throw DamagedInputError("its zstd data needs a window larger than 128 MiB " + After(lines), lines);
      }
      throw DamagedInputError("its zstd data is corrupt " + After(lines), lines);
    }
    // 0: a frame has ended and everything it holds has been given. Bytes
    // taken since then start another frame.
    if (result == 0) {
      open_ = false;
    } else if (input.pos != 0 || output.pos != 0) {
      open_ = true;
    }
    return {input.pos, output.pos};
  }
  bool Open() const override { return open_; }

 private:
  ZSTD_DCtx* context_;
  bool open_ = true;
};

}  // namespace

DecompressingSource::DecompressingSource(InputBuffer::ReadBytes source)
    : source_(std::move(source)), in_(new char[InputBlock]) {}

DecompressingSource::~DecompressingSource() = default;

bool DecompressingSource::FillInput() {
  if (sourceEnded_) return false;
  if (inBegin_ == inEnd_) inBegin_ = inEnd_ = 0;
  if (inBegin_ != 0) {
    std::memmove(in_.get(), in_.get() + inBegin_, inEnd_ - inBegin_);
    inEnd_ -= inBegin_;
    inBegin_ = 0;
  }
  const std::size_t got = source_(in_.get() + inEnd_, InputBlock - inEnd_);
  if (got == 0) {
    sourceEnded_ = true;
    return false;
  }
  inEnd_ += got;
  return true;
}

Compression DecompressingSource::Detect() {
  if (detected_) return format_;
  // The longest magic is four bytes; a pipe may give fewer at a time.
  while (inEnd_ - inBegin_ < sizeof ZstdMagic && FillInput()) {
  }
  const char* held = in_.get() + inBegin_;
  const std::size_t size = inEnd_ - inBegin_;
  if (StartsWith(held, size, GzipMagic, sizeof GzipMagic)) {
    format_ = Compression::Gzip;
    decoder_ = std::make_unique<GzipDecoder>();
  } else if (StartsWith(held, size, ZstdMagic, sizeof ZstdMagic)) {
    format_ = Compression::Zstd;
    decoder_ = std::make_unique<ZstdDecoder>();
  }
  detected_ = true;
  return format_;
}

void DecompressingSource::CountLines(const char* bytes, std::size_t size) {
  lines_ += static_cast<std::size_t>(std::count(bytes, bytes + size, '\n'));
}

std::size_t DecompressingSource::Read(char* buffer, std::size_t capacity) {
  Detect();
  if (capacity == 0) return 0;
  if (!decoder_) {
    // Plain text: what is held first, then straight from the source.
    if (inBegin_ != inEnd_) {
      const std::size_t n = std::min(capacity, inEnd_ - inBegin_);
      std::memcpy(buffer, in_.get() + inBegin_, n);
      inBegin_ += n;
      return n;
    }
    return sourceEnded_ ? 0 : source_(buffer, capacity);
  }
  if (pending_) throw *pending_;
  std::size_t produced = 0;
  try {
    // Fills the caller's buffer as far as the input goes, so that each call
    // hands over a large block.
    while (produced < capacity) {
      if (inBegin_ == inEnd_ && !FillInput()) {
        if (decoder_->Open()) {
          throw DamagedInputError(std::string("its ") + CompressionName(format_) + " data ends early, " + After(lines_),
                                  lines_);
        }
        break;
      }
      const Decoder::Step step =
          decoder_->Decode(in_.get() + inBegin_, inEnd_ - inBegin_, buffer + produced, capacity - produced, lines_);
      inBegin_ += step.consumed;
      CountLines(buffer + produced, step.produced);
      produced += step.produced;
      if (step.consumed == 0 && step.produced == 0) {
        // The decoder wants more than it holds: a header or block split
        // across reads.
        if (inEnd_ - inBegin_ == InputBlock) {
          throw DamagedInputError(std::string("its ") + CompressionName(format_) + " data is corrupt " + After(lines_),
                                  lines_);
        }
        if (!FillInput()) {
          if (produced != 0) break;
          throw DamagedInputError(std::string("its ") + CompressionName(format_) + " data ends early, " + After(lines_),
                                  lines_);
        }
      }
    }
  } catch (const DamagedInputError& e) {
    // What was decoded before the damage is given first, so that the
    // reader has every whole line the message counts.
    if (produced == 0) throw;
    pending_ = e;
  }
  return produced;
}

}  // namespace parvolane
