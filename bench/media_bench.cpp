// Video decoding at 1080p through the video reader (software decoding, libswscale conversion)
// into RGBA8 and into NV12, beside the same clip through the bare libavformat / libavcodec loop
// and through the ffmpeg command line (`-f null`, and with the RGBA conversion), all measured in
// the same run. Decoder threads: FFmpeg's own choice in every row. The clip (5 s, 30 fps, H.264
// from libx264) is made by the ffmpeg command line at start, before any row's timing begins.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>

#include "rk-media/media_test_clips.h"
#include "rk-media/video_reader.h"

namespace {

using namespace rk::media;

constexpr int kFrames = 150;

const std::filesystem::path& clip() {
  static const std::filesystem::path path = [] {
    auto made = testing::make_clip("bench-1080p.mp4",
                                   testing::test_picture(1920, 1080, 30, kFrames / 30.0) +
                                       " -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p");
    if (!made) {
      std::fputs("the ffmpeg command line made no clip\n", stderr);
      std::exit(1);
    }
    return *made;
  }();
  return path;
}

void report_frames(benchmark::State& state, std::int64_t frames) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void reader_decode(benchmark::State& state, OutputKind kind) {
  const std::filesystem::path& path = clip();  // made before the timing starts
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto reader = VideoReader::open(path, {});
    if (!reader || !reader->set_output(kind, std::nullopt)) {
      state.SkipWithError("reader refused the clip");
      return;
    }
    for (;;) {
      auto read = reader->read_frame();
      if (!read || !read->frame) break;
      auto pixels = reader->copy_frame();
      benchmark::DoNotOptimize(pixels);
      ++frames;
    }
  }
  report_frames(state, frames);
}

void BM_ReaderToRgba(benchmark::State& state) { reader_decode(state, OutputKind::Rgb32); }
void BM_ReaderToNv12(benchmark::State& state) { reader_decode(state, OutputKind::Nv12); }

// libavformat and libavcodec alone: demux and decode, no conversion.
void BM_BareLibavDecode(benchmark::State& state) {
  const std::filesystem::path& path = clip();
  std::int64_t frames = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("libavformat refused the clip");
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
      while (avcodec_receive_frame(decoder, frame) == 0) ++frames;
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      drain();
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
  report_frames(state, frames);
}

// The ffmpeg command line on the same clip; its process start is part of the figure.
void ffmpeg_null(benchmark::State& state, const char* filter) {
  const std::string command = fmt::format(
      "ffmpeg -nostdin -hide_banner -loglevel error -i '{}' {} -f null - >/dev/null 2>&1",
      clip().string(), filter);
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames += kFrames;
  }
  report_frames(state, frames);
}

void BM_FfmpegNull(benchmark::State& state) { ffmpeg_null(state, ""); }
void BM_FfmpegNullToRgba(benchmark::State& state) { ffmpeg_null(state, "-vf format=rgba"); }

BENCHMARK(BM_ReaderToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderToNv12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibavDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegNullToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
