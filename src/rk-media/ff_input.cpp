/*
 * Opens a media container from a path or from bytes in memory and hands back an FfInput that owns
 * all FFmpeg needs to go on reading it. open_ff_input calls open_demuxer, which passes to
 * FfInputOpener::open; that runs attempt once, or a second time with a demuxer guessed from the
 * name. Each attempt sets up the interrupt callback and the input, opens, then probes the streams.
 * FFmpeg keeps raw pointers to the cursor and the interrupt state, so both live on the heap, stay
 * put when an FfInput moves, and are released after the demuxer.
 */
#include "rk-media/ff_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "rk-media/container_hint.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_runtime.h"
#include "rk-platform/files.h"
#include "rk-source/unicode_text.h"

namespace rk::media {

// Containers of video and sound only. Left out on purpose: every demuxer that opens other files
// or URLs (hls, dash, concat, image2 sequences, imf, tee) and the text formats FFmpeg would
// take any file for.
const char* const kAllowedDemuxers =
    "mov,matroska,avi,asf,mpeg,mpegts,mpegvideo,flv,ogg,wav,w64,aiff,caf,mp3,flac,aac,ac3,eac3,"
    "dts,truehd,mlp,amr,h264,hevc,m4v,ivf,mjpeg,dv,mxf,nut,rm";

// In-memory inputs open no URL at all: a protocol list that names none refuses every nested one.
constexpr const char* kNoProtocol = "none";

// FfInput names this struct as its friend, which lets the two functions use its private
// constructor and fields.
struct FfInputOpener {
  static std::expected<FfInput, DemuxerOpenFailure> attempt(FfInput& input,
                                                            const MediaSource& source,
                                                            const char* forced_demuxer);
  static std::expected<FfInput, DemuxerOpenFailure> open(const MediaSource& source,
                                                         const std::atomic<bool>* cancel);
};

namespace {

// The name reaches FFmpeg as a C string, which ends at the first NUL. Dropping NULs keeps the
// extension: "sm\0all.mp4" becomes "small.mp4".
std::string without_nuls(std::string text) {
  std::erase(text, '\0');
  return text;
}

// A path with a NUL gives an empty URL. Passed on as a C string, "/tmp/a\0b.mp4" would be cut to
// "/tmp/a" and name a different file.
std::string path_url(const std::filesystem::path& path) {
  const std::string text = rk::source::lossy_path_text(path);
  if (text.find('\0') != std::string::npos) return {};
  // The explicit protocol keeps a ':' in a relative name from being read as one.
  return "file:" + text;
}

// The buffer is freed through the context because FFmpeg may have replaced the one first handed
// over, and before the context because avio_context_free leaves it alone. The pointer ends up
// null, so a second call does nothing.
void free_avio(AVIOContext*& avio) {
  if (!avio) return;
  av_freep(&avio->buffer);
  avio_context_free(&avio);
}

}  // namespace

// The raw pointers are nulled in the source so that its destructor closes nothing.
FfInput::FfInput(FfInput&& other) noexcept
    : input_(std::exchange(other.input_, nullptr)),
      avio_(std::exchange(other.avio_, nullptr)),
      cursor_(std::move(other.cursor_)),
      interrupt_(std::move(other.interrupt_)),
      name_(std::move(other.name_)) {}

FfInput& FfInput::operator=(FfInput&& other) noexcept {
  if (this != &other) {
    // What this object held is closed before the pointers are overwritten, or it would leak. The
    // self check above keeps an input from closing itself.
    close();
    input_ = std::exchange(other.input_, nullptr);
    avio_ = std::exchange(other.avio_, nullptr);
    cursor_ = std::move(other.cursor_);
    interrupt_ = std::move(other.interrupt_);
    name_ = std::move(other.name_);
  }
  return *this;
}

FfInput::~FfInput() { close(); }

// Safe to repeat, as each pointer is null afterwards.
void FfInput::close() {
  // The demuxer goes first: it may still read through the AVIO context while closing.
  if (input_) avformat_close_input(&input_);
  free_avio(avio_);
  // Cursor and interrupt state go last, since the callbacks hold their addresses for as long as
  // the demuxer and AVIO context exist.
  cursor_.reset();
  interrupt_.reset();
}

// Needs input.interrupt_ set by the caller. Until the open succeeds, each early return frees by
// hand what was made so far; after it, input owns everything and its destructor cleans up,
// including when probing fails.
std::expected<FfInput, DemuxerOpenFailure> FfInputOpener::attempt(FfInput& input,
                                                                  const MediaSource& source,
                                                                  const char* forced_demuxer) {
  using Stage = DemuxerOpenFailure::Stage;
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return std::unexpected(DemuxerOpenFailure{Stage::ContextAlloc, AVERROR(ENOMEM)});
  // Set before opening, because avformat_open_input can itself block and has to be stoppable.
  context->interrupt_callback = {&ff_interrupt, input.interrupt_.get()};
  input.interrupt_->arm_deadline(kOpenDeadlineMs);

  std::string url;
  AVIOContext* avio = nullptr;
  std::unique_ptr<AvioCursor> cursor;
  if (const auto* memory = std::get_if<MediaInMemory>(&source)) {
    cursor = std::make_unique<AvioCursor>(AvioCursor{memory->bytes, 0, input.interrupt_.get()});
    // The buffer must come from av_malloc, since FFmpeg may free or reallocate it with its own
    // functions.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
    if (!buffer) {
      avformat_free_context(context);
      input.interrupt_->disarm_deadline();
      return std::unexpected(DemuxerOpenFailure{Stage::AvioBuffer, AVERROR(ENOMEM)});
    }
    // The 0 and the null write callback make the context read-only. The cursor's address is what
    // both callbacks receive.
    avio = avio_alloc_context(buffer, kAvioBufferBytes, 0, cursor.get(), &ff_read_packet, nullptr,
                              &ff_seek);
    // On failure the buffer still belongs to this function.
    if (!avio) {
      av_free(buffer);
      avformat_free_context(context);
      input.interrupt_->disarm_deadline();
      return std::unexpected(DemuxerOpenFailure{Stage::AvioContext, AVERROR(ENOMEM)});
    }
    // With pb set, FFmpeg reads through it instead of opening the URL, which then only serves as a
    // name. It also leaves closing pb to its owner.
    context->pb = avio;
    url = without_nuls(memory->name);
  } else {
    const auto& path = std::get<std::filesystem::path>(source);
    // FFmpeg's file protocol would wait for a FIFO's writer for good, and open a device.
    if (rk::platform::is_special_file(path)) {
      avformat_free_context(context);
      input.interrupt_->disarm_deadline();
      return std::unexpected(DemuxerOpenFailure{Stage::Open, AVERROR(EINVAL)});
    }
    url = path_url(path);
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
  av_dict_set(&options, "protocol_whitelist", avio ? kNoProtocol : "file", 0);
  // An unknown name yields null, which means the same as no forced demuxer: FFmpeg probes the
  // content.
  const AVInputFormat* forced = forced_demuxer ? av_find_input_format(forced_demuxer) : nullptr;
  const int opened = avformat_open_input(&context, url.c_str(), forced, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  input.interrupt_->disarm_deadline();
  if (opened < 0) {
    // FFmpeg has freed the context; the AVIO context is ours.
    free_avio(avio);
    return std::unexpected(DemuxerOpenFailure{Stage::Open, opened});
  }
  // Ownership passes over before probing, so that the failure return below needs no cleanup of its
  // own.
  input.input_ = context;
  input.avio_ = avio;
  input.cursor_ = std::move(cursor);

  int probed = 0;
  {
    // Probing gets a fresh deadline of its own, and the block limits it to this one call.
    ArmedDeadline armed(*input.interrupt_, kOpenDeadlineMs);
    probed = avformat_find_stream_info(context, nullptr);
  }
  if (probed < 0) return std::unexpected(DemuxerOpenFailure{Stage::StreamInfo, probed});
  // The move is needed because input is a reference and an FfInput cannot be copied.
  return std::move(input);
}

std::expected<FfInput, DemuxerOpenFailure> FfInputOpener::open(const MediaSource& source,
                                                               const std::atomic<bool>* cancel) {
  media_startup_once();
  FfInput input;
  input.name_ = media_source_name(source);
  input.interrupt_ = std::make_unique<InterruptState>(cancel);
  auto first = attempt(input, source, nullptr);
  if (first) return first;
  const auto* memory = std::get_if<MediaInMemory>(&source);
  // Only an in-memory source that failed to open gets a second try. AVERROR_EXIT means the
  // callback stopped the call, so trying again would go against a cancel or double the wait. The
  // test of memory comes first and also guards the use of its name below.
  const bool retry = memory && first.error().stage == DemuxerOpenFailure::Stage::Open &&
                     first.error().code != AVERROR_EXIT;
  if (!retry) return first;
  const auto mime = mime_for_extension(memory->name);
  // For "clip.mts" whose first bytes look like a picture, the name leads to the mpegts demuxer. A
  // name without a known type or demuxer ends with the first failure.
  const auto demuxer = mime ? demuxer_for_mime(*mime) : std::nullopt;
  if (!demuxer) return first;
  // The second try starts from an empty input with a new interrupt state, watching the same cancel
  // flag.
  FfInput again;
  again.name_ = input.name_;
  again.interrupt_ = std::make_unique<InterruptState>(cancel);
  // The temporary string supplies the terminating NUL and lives until attempt returns.
  auto second = attempt(again, source, std::string(*demuxer).c_str());
  if (second) return second;
  return first;
}

std::expected<FfInput, DemuxerOpenFailure> open_demuxer(const MediaSource& source,
                                                        const std::atomic<bool>* cancel) {
  return FfInputOpener::open(source, cancel);
}

// Only the Open stage shows FFmpeg's own text; the code of a StreamInfo failure is not passed on.
std::string open_failure_text(const DemuxerOpenFailure& failure, const std::string& name) {
  switch (failure.stage) {
    case DemuxerOpenFailure::Stage::ContextAlloc:
      return "out of memory (AVFormatContext)";
    case DemuxerOpenFailure::Stage::AvioBuffer:
      return "out of memory (AVIO buffer)";
    case DemuxerOpenFailure::Stage::AvioContext:
      return "out of memory (AVIOContext)";
    case DemuxerOpenFailure::Stage::Open:
      return fmt::format("couldn't open the video ({}): {}", name, ffmpeg_message(failure.code));
    case DemuxerOpenFailure::Stage::StreamInfo:
      return fmt::format("unreadable video container: {}", name);
  }
  // Reached only by a value outside the enum, as each stage returns above.
  return {};
}

std::expected<FfInput, std::string> open_ff_input(const MediaSource& source,
                                                  const std::atomic<bool>* cancel) {
  auto input = open_demuxer(source, cancel);
  // A failed open leaves no FfInput to ask for its name, so the name is taken from the source
  // again.
  if (!input) return std::unexpected(open_failure_text(input.error(), media_source_name(source)));
  return std::move(*input);
}

}  // namespace rk::media
