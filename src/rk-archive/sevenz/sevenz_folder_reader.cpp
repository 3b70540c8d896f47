/*
 * Turns the packed bytes of one folder into its decoded output by stacking readers that pull from
 * one another. Opening walks the coder graph backwards, from the main output to the ranges of the
 * file: build_output makes the stage for one coder and asks build_input for each of its sources,
 * which is either another coder's output or a packed stream. The stages refer to each other by
 * plain pointer or reference, and readers_ keeps them alive as long as the folder reader. Reading
 * then pulls from the last stage and runs a CRC over what comes out. Output goes forward only;
 * starting over needs a new open.
 */
#include "rk-archive/sevenz/sevenz_folder_reader.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "rk-archive/bzip2_reader.h"
#include "rk-archive/inflate_reader.h"
#include "rk-archive/lzma_reader.h"
#include "rk-archive/sevenz/bcj2_reader.h"
#include "rk-archive/sevenz/branch_filters.h"
#include "rk-archive/sevenz/lzma2_parallel.h"
#include "rk-archive/sevenz/sevenz_ppmd_reader.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

namespace {

// One packed stream: a range of the file read through its own buffer.
class PackedStreamReader final : public ByteReader {
 public:
  // The buffer is no larger than the stream, so a 200-byte stream gets 200 bytes even when a
  // megabyte is asked for. A stream of size zero gets an empty buffer and reads as ended.
  PackedStreamReader(const rk::platform::ReadOnlyFile& file, std::uint64_t offset,
                     std::uint64_t size, std::size_t buffer)
      : file_(file), offset_(offset), left_(size), buffer_(std::min<std::uint64_t>(buffer, size)) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    // The file is touched only once the buffer is used up, so a call hands out what is left of it
    // first and may return less than out holds.
    if (begin_ == end_) {
      if (left_ == 0 || buffer_.empty()) return 0;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
      auto got = file_.read_at(offset_, std::span(buffer_.data(), want));
      if (!got) return std::unexpected(got.error());
      // left_ is above zero here, so the archive still promises bytes and a read of nothing means
      // the file ended too soon.
      if (*got == 0)
        return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "7z archive is cut short"));
      begin_ = 0;
      end_ = *got;
      offset_ += *got;
      left_ -= *got;
    }
    const std::size_t n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
  }

 private:
  const rk::platform::ReadOnlyFile& file_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

// A coder's output held to its recorded size: it stops there, and ending earlier is damage.
class SizedReader final : public ByteReader {
 public:
  SizedReader(ByteReader& inner, std::uint64_t size) : inner_(inner), left_(size) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (left_ == 0 || out.empty()) return 0;
    // Asking for no more than left_ keeps the subtraction below from wrapping, and leaves any
    // surplus the coder has unread.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    for (;;) {
      auto got = inner_.read(out.first(want));
      if (!got) {
        // An interrupted read is tried again here, so neither the next coder nor the caller has to
        // handle that kind.
        if (got.error().kind() == IoErrorKind::Interrupted) continue;
        return std::unexpected(got.error());
      }
      if (*got == 0) {
        return std::unexpected(
            IoError(IoErrorKind::UnexpectedEof, "a 7z coder's output ends early"));
      }
      left_ -= *got;
      return *got;
    }
  }

 private:
  ByteReader& inner_;
  std::uint64_t left_;
};

// Zstandard frames (the method of 7-Zip's zstd builds) through libzstd's streaming decoder.
class ZstdStreamReader final : public ByteReader {
 public:
  explicit ZstdStreamReader(ByteReader& input)
      : input_(input), dctx_(ZSTD_createDStream()), in_(ZSTD_DStreamInSize()) {
    // Frames may ask for a window of up to 2^27 bytes (128 MiB); libzstd refuses larger ones,
    // which bounds the memory a frame header can claim.
    if (dctx_ != nullptr) ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, 27);
  }
  ~ZstdStreamReader() override { ZSTD_freeDStream(dctx_); }

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (dctx_ == nullptr)
      return std::unexpected(IoError(IoErrorKind::OutOfMemory, "cannot set up zstd"));
    for (;;) {
      // Input is fetched only when the last chunk is used up. An error leaves pos_, size_ and eof_
      // as they were, so a repeated call asks the input again; SizedReader relies on that after an
      // interruption.
      if (pos_ == size_ && !eof_) {
        auto got = input_.read(in_);
        if (!got) return std::unexpected(got.error());
        pos_ = 0;
        size_ = *got;
        eof_ = *got == 0;
      }
      ZSTD_inBuffer in{in_.data(), size_, pos_};
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      // libzstd may take input without giving output, for example while it gathers a frame header,
      // so the loop goes on until bytes appear. Returning 0 at that point would look like the end
      // of the data.
      const std::size_t ret = ZSTD_decompressStream(dctx_, &o, &in);
      pos_ = in.pos;
      if (ZSTD_isError(ret))
        return std::unexpected(IoError(IoErrorKind::InvalidData, ZSTD_getErrorName(ret)));
      if (o.pos > 0) return o.pos;
      if (eof_ && pos_ == size_) {
        if (ret != 0)
          return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "zstd data is cut short"));
        return 0;
      }
    }
  }

 private:
  ByteReader& input_;
  ZSTD_DStream* dctx_;
  std::vector<std::uint8_t> in_;
  std::size_t pos_ = 0, size_ = 0;
  bool eof_ = false;
};

SevenZError unsupported_method() {
  return SevenZError::unsupported(
      "This 7z archive uses a compression method that is not supported.");
}

// The branch filter's start position, stored low byte first: properties 00 10 00 00 give 0x1000.
// Fewer than four bytes mean a start of 0.
std::uint32_t start_offset(const std::vector<std::uint8_t>& props) {
  if (props.size() < 4) return 0;
  return std::uint32_t{props[0]} | (std::uint32_t{props[1]} << 8) |
         (std::uint32_t{props[2]} << 16) | (std::uint32_t{props[3]} << 24);
}

}  // namespace

std::expected<std::unique_ptr<SevenZFolderReader>, SevenZError> SevenZFolderReader::open(
    const rk::platform::ReadOnlyFile& file, const SevenZArchive& archive, std::size_t folder,
    const SevenZDecodeOptions& options) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<SevenZFolderReader> reader(new SevenZFolderReader());
  reader->file_ = &file;
  reader->archive_ = &archive;
  // at() throws for a folder index out of range; callers pass an index below folders.size().
  reader->folder_ = &archive.folders.at(folder);
  reader->options_ = options;
  reader->encrypted_ = reader->folder_->has_method(sevenz_method::kAes);
  // build_output uses file_, archive_, folder_ and options_, so all four must be set before this
  // call.
  auto output = reader->build_output(reader->folder_->main_out, 0);
  if (!output) return std::unexpected(output.error());
  reader->output_ = *output;
  return reader;
}

std::expected<ByteReader*, SevenZError> SevenZFolderReader::build_input(std::uint32_t in_index,
                                                                        std::uint64_t& input_size,
                                                                        unsigned depth) {
  const SevenZFolder& f = *folder_;
  // A bound input is fed by another coder, so the walk goes one level deeper. input_size is the
  // size the header records for that output, not a measured one.
  for (const SevenZBindPair& pair : f.bind_pairs) {
    if (pair.in_index == in_index) {
      input_size = f.unpack_sizes[pair.out_index];
      return build_output(pair.out_index, depth + 1);
    }
  }
  for (std::size_t k = 0; k < f.packed_in_streams.size(); ++k) {
    if (f.packed_in_streams[k] != in_index) continue;
    // The position in packed_in_streams, not the input's own number, selects the packed stream.
    // With first_pack_stream 2 and packed_in_streams {0, 3}, input 3 has k = 1 and reads stream 3.
    // place_streams has checked that these indexes exist.
    const std::uint64_t stream = f.first_pack_stream + k;
    input_size = archive_->pack_sizes[stream];
    const std::size_t buffer = k == 0 ? options_.file_buffer : 65'536;
    readers_.push_back(std::make_unique<PackedStreamReader>(*file_, archive_->pack_offsets[stream],
                                                            input_size, buffer));
    return readers_.back().get();
  }
  return std::unexpected(SevenZError::corrupt("7z coder input is not connected"));
}

std::expected<ByteReader*, SevenZError> SevenZFolderReader::build_output(std::uint32_t out_index,
                                                                         unsigned depth) {
  const SevenZFolder& f = *folder_;
  // A path that visits each coder once stays below coders.size(): two coders in a row reach depth
  // 1. A greater depth means that a coder feeds itself, and the recursion would not end.
  if (depth > f.coders.size())
    return std::unexpected(SevenZError::corrupt("7z coders form a loop"));
  const SevenZCoder* coder = nullptr;
  for (const SevenZCoder& c : f.coders) {
    // Outputs are numbered across the whole folder, so the owner is the coder whose range
    // first_out to first_out + out_streams - 1 holds the index.
    if (out_index >= c.first_out && out_index < c.first_out + c.out_streams) coder = &c;
  }
  if (coder == nullptr) return std::unexpected(SevenZError::corrupt("7z coder output is missing"));
  if (coder->out_streams != 1) return std::unexpected(unsupported_method());

  std::vector<ByteReader*> inputs;
  std::vector<std::uint64_t> sizes;
  for (std::uint32_t j = 0; j < coder->in_streams; ++j) {
    std::uint64_t size = 0;
    // Inputs are built before the coder itself, because the readers below take references to
    // finished stages.
    auto input = build_input(coder->first_in + j, size, depth);
    if (!input) return std::unexpected(input.error());
    inputs.push_back(*input);
    sizes.push_back(size);
  }
  const std::uint64_t out_size = f.unpack_sizes[out_index];
  const std::uint64_t id = method_id(coder->method);
  const auto& props = coder->properties;
  const bool one_input = coder->in_streams == 1;
  std::unique_ptr<ByteReader> made;
  auto io_failure = [](const IoError& e) { return SevenZError::from_io(e); };

  if (id == sevenz_method::kBcj2) {
    if (coder->in_streams != 4)
      return std::unexpected(SevenZError::corrupt("BCJ2 needs four inputs"));
    made = std::make_unique<Bcj2Reader>(*inputs[0], *inputs[1], *inputs[2], *inputs[3]);
  } else if (!one_input) {
    return std::unexpected(unsupported_method());
  } else if (id == sevenz_method::kCopy) {
    made = nullptr;  // the input itself, held to its size below
  } else if (id == sevenz_method::kLzma) {
    auto r = LzmaReader::raw_lzma(*inputs[0], props, out_size);
    if (!r) return std::unexpected(io_failure(r.error()));
    made = std::move(*r);
  } else if (id == sevenz_method::kLzma2) {
    // The parallel decoder works on the whole block in memory, and sizes[0] may be just a number
    // from the header when another coder feeds this one. A size above that of the file takes the
    // streaming decoder instead, which needs no such buffer.
    if (options_.decoder_threads > 1 && !props.empty() && sizes[0] <= archive_->file_size) {
      made = make_parallel_lzma2_reader(*inputs[0], sizes[0], props[0], out_size,
                                        options_.decoder_threads);
    } else {
      auto r = LzmaReader::raw_lzma2(*inputs[0], props, out_size);
      if (!r) return std::unexpected(io_failure(r.error()));
      made = std::move(*r);
    }
  } else if (id == sevenz_method::kDeflate) {
    made = std::make_unique<InflateReader>(*inputs[0], InflateFormat::RawDeflate);
  } else if (id == sevenz_method::kBzip2) {
    made = std::make_unique<Bzip2Reader>(*inputs[0], true);
  } else if (id == sevenz_method::kPpmd) {
    // The recorded input size is held against the file size before it is passed on, so that a
    // made-up number cannot be used as a length.
    if (sizes[0] > archive_->file_size)
      return std::unexpected(SevenZError::corrupt("PPMd input too large"));
    auto r = make_ppmd_reader(*inputs[0], sizes[0], props, out_size);
    if (!r) return std::unexpected(r.error());
    made = std::move(*r);
  } else if (id == sevenz_method::kZstd) {
    made = std::make_unique<ZstdStreamReader>(*inputs[0]);
  } else if (id == sevenz_method::kAes) {
    if (options_.keys == nullptr)
      return std::unexpected(SevenZError::of(SevenZErrorKind::PasswordRequired));
    auto r = make_aes_reader(*inputs[0], props, options_.password, *options_.keys);
    if (!r) return std::unexpected(r.error());
    made = std::move(*r);
  } else if (id == sevenz_method::kDelta) {
    // The property byte holds the distance less one: 0 means 1 and 255 means 256. No properties
    // also mean 1.
    const unsigned distance = props.empty() ? 1 : props[0] + 1u;
    made = std::make_unique<FilterReader>(*inputs[0], make_delta_decoder(distance));
  } else {
    std::optional<BranchKind> kind;
    switch (id) {
      case sevenz_method::kX86:
        kind = BranchKind::X86;
        break;
      case sevenz_method::kArm:
        kind = BranchKind::Arm;
        break;
      case sevenz_method::kArmThumb:
        kind = BranchKind::ArmThumb;
        break;
      case sevenz_method::kArm64:
        kind = BranchKind::Arm64;
        break;
      case sevenz_method::kPpc:
        kind = BranchKind::PowerPc;
        break;
      case sevenz_method::kSparc:
        kind = BranchKind::Sparc;
        break;
      case sevenz_method::kIa64:
        kind = BranchKind::Ia64;
        break;
      case sevenz_method::kRiscV:
        kind = BranchKind::RiscV;
        break;
      default:
        break;
    }
    // An id that matched no case leaves kind empty; this is where unknown methods end up.
    if (!kind) return std::unexpected(unsupported_method());
    made =
        std::make_unique<FilterReader>(*inputs[0], make_branch_decoder(*kind, start_offset(props)));
  }
  ByteReader* stage = inputs.empty() ? nullptr : inputs[0];
  if (made) {
    // readers_ owns each stage through a unique_ptr, so the vector may grow without moving the
    // readers that raw pointers refer to.
    readers_.push_back(std::move(made));
    stage = readers_.back().get();
  }
  // The consumer gets this wrapper and not the decoder. For a plain copy it wraps the input
  // directly: a longer input is cut at out_size, a shorter one is an error.
  readers_.push_back(std::make_unique<SizedReader>(*stage, out_size));
  return readers_.back().get();
}

SevenZError SevenZFolderReader::classify(IoError error) const {
  SevenZError e = SevenZError::from_io(std::move(error));
  // Only Corrupt is turned into WrongPassword; the other kinds from_io yields pass through
  // unchanged.
  if (encrypted_ && e.kind == SevenZErrorKind::Corrupt)
    return SevenZError::of(SevenZErrorKind::WrongPassword);
  return e;
}

std::expected<std::size_t, SevenZError> SevenZFolderReader::read(std::span<std::uint8_t> out) {
  auto got = output_->read(out);
  if (!got) return std::unexpected(classify(got.error()));
  // crc_ carries over from call to call, so the result does not depend on how the caller splits
  // its reads.
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out.data(), *got));
  produced_ += *got;
  // The comparison happens on the read that reaches the folder's size, so a caller that stops
  // earlier gets none. On a mismatch the last bytes are already in out, but the call reports the
  // error instead of their count. crc_checked_ keeps later reads at the end from comparing again.
  if (!crc_checked_ && produced_ == folder_->unpack_size()) {
    crc_checked_ = true;
    if (folder_->crc && *folder_->crc != crc_) {
      return std::unexpected(encrypted_ ? SevenZError::of(SevenZErrorKind::WrongPassword)
                                        : SevenZError::corrupt("7z block CRC mismatch"));
    }
  }
  return *got;
}

std::expected<void, SevenZError> SevenZFolderReader::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // One read may give less than was asked, so this goes on until out is full. An empty out
    // returns at once without reading, and so without a CRC comparison.
    auto got = read(out.subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0)
      return std::unexpected(
          classify(IoError(IoErrorKind::UnexpectedEof, "a 7z block ends early")));
    done += *got;
  }
  return {};
}

}  // namespace rk::archive
