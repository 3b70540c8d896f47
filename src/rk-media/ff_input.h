#pragma once
// An opened FFmpeg demuxer over a MediaSource, with its streams probed: the one way every FFmpeg
// user of the program opens a media file (sound, stream metadata, embedded subtitles and the
// video reader). A path is opened by FFmpeg's `file` protocol; an in-memory source through the
// cursor of memory_io.h. Either way only a fixed list of container demuxers is allowed (no
// playlists, no concat scripts, no image sequences) and no other protocol, so a crafted file
// with a video's name cannot make FFmpeg read another file or the network.
//
//   auto input = open_ff_input(source);   // 20 s watchdog around opening and around probing
//   AVFormatContext* ctx = input->context();
//
// One thread owns an FfInput at a time (it may move between threads); every FFmpeg call on it,
// and the interrupt callback, run on the owner. Dropping it closes everything.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "rk-media/interrupt_state.h"
#include "rk-media/media_source.h"
#include "rk-media/memory_io.h"

struct AVFormatContext;
struct AVIOContext;

namespace rk::media {

class FfInput {
 public:
  FfInput(FfInput&& other) noexcept;
  FfInput& operator=(FfInput&& other) noexcept;
  ~FfInput();

  AVFormatContext* context() const { return input_; }
  InterruptState& interrupt() { return *interrupt_; }
  // media_source_name of the source, for messages.
  const std::string& name() const { return name_; }

 private:
  friend struct FfInputOpener;
  FfInput() = default;
  void close();

  AVFormatContext* input_ = nullptr;
  AVIOContext* avio_ = nullptr;         // in-memory sources only
  std::unique_ptr<AvioCursor> cursor_;  // in-memory sources only
  std::unique_ptr<InterruptState> interrupt_;
  std::string name_;
};

// Why an open failed, with FFmpeg's code where there is one.
struct DemuxerOpenFailure {
  enum class Stage : std::uint8_t { ContextAlloc, AvioBuffer, AvioContext, Open, StreamInfo };
  Stage stage = Stage::Open;
  int code = 0;
};

// Opens and probes. An in-memory source whose probe fails is tried once more with the demuxer
// its name's MIME type stands for (container_hint.h); the first attempt's failure is reported. A
// path that names a FIFO, socket or device is refused unopened (Open, EINVAL).
std::expected<FfInput, DemuxerOpenFailure> open_demuxer(const MediaSource& source,
                                                        const std::atomic<bool>* cancel);

// The failure in the texts of the FFmpeg users: "out of memory (AVFormatContext)", "out of
// memory (AVIO buffer)", "out of memory (AVIOContext)", "couldn't open the video ({name}):
// {FFmpeg's text}", "unreadable video container: {name}".
std::string open_failure_text(const DemuxerOpenFailure& failure, const std::string& name);

// open_demuxer with the failure as its text.
std::expected<FfInput, std::string> open_ff_input(const MediaSource& source,
                                                  const std::atomic<bool>* cancel = nullptr);

// The demuxers an input may use, as FFmpeg's format whitelist.
extern const char* const kAllowedDemuxers;

}  // namespace rk::media
