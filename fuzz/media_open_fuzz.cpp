// Fuzz target: a media file held in memory (an archive member) probed and opened by every
// reader of rk-media (probes, video reader, both sound readers, the cue reader), through the
// AVIO callbacks over its bytes. Whatever the bytes, each call
// ends in a value or an error, within the readers' own bounds.

#include <cstdint>
#include <vector>

#include "rk-media/fallback_audio_reader.h"
#include "rk-media/ff_audio_decoder.h"
#include "rk-media/ff_input.h"
#include "rk-media/media_probe.h"
#include "rk-media/text_cues.h"
#include "rk-media/video_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::media;
  if (size == 0) return 0;
  // The first byte picks the name, which is the container hint of an in-memory source.
  static const char* const kNames[] = {"clip.mp4", "clip.mkv",  "clip.ts",  "clip.avi",
                                       "clip.mov", "clip.webm", "clip.mpg", "clip"};
  const MediaSource source =
      memory_source(std::vector<std::uint8_t>(data + 1, data + size), kNames[data[0] % 8]);

  const auto tracks = probe_media_ff(source, 1);
  (void)probe_media_reader(source, 1);
  if (tracks) {
    for (const auto& track : tracks->subtitles.tracks) {
      auto cues = EmbeddedCueReader::open(source, track.id.index,
                                          std::make_shared<std::atomic<bool>>(false));
      for (int i = 0; cues && i < 64; ++i) {
        auto batch = cues->next();
        if (!batch || !*batch) break;
      }
    }
  }
  if (auto sound = FfAudioDecoder::open(source, 2, std::nullopt)) {
    for (int i = 0; i < 8; ++i) {
      auto block = sound->decode(2'400);
      if (!block || block->empty()) break;
    }
    if (sound->seek(std::chrono::milliseconds(100))) (void)sound->decode(2'400);
  }
  if (auto sound = open_fallback_audio(source, 48'000, std::nullopt)) {
    for (int i = 0; i < 8; ++i) {
      auto block = read_fallback_audio(*sound);
      if (!block || std::holds_alternative<AudioEnd>(*block)) break;
    }
  }

  if (auto reader = VideoReader::open(source, {.decode_threads = 1})) {
    if (reader->set_output(OutputKind::Rgb32, FrameSize{64, 64})) {
      for (int i = 0; i < 16; ++i) {
        auto read = reader->read_frame();
        if (!read || !read->frame) break;
        (void)reader->copy_frame();
      }
      (void)reader->set_position(0);
      if (auto read = reader->read_frame(); read && read->frame) (void)reader->copy_frame();
    }
  }
  return 0;
}
