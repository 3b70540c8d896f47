#include "rk-app-core/subtitles/subtitle_extract.h"

#include <type_traits>
#include <variant>
#include <vector>

#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/embedded_cues.h"
#include "rk-app-core/subtitles/subtitle_text.h"
#include "rk-media/text_cues.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

void mark_forced(CueList& cues, bool forced) {
  for (SubtitleCue& c : cues) c.forced = forced;
}

bool stopped(const CueLoadJob& job) { return job.cancel && job.cancel->load(); }

void read_embedded(CueLoadJob& job, std::uint64_t stream) {
  if (!job.path) return;
  auto reader =
      rk::media::EmbeddedCueReader::open(rk::media::MediaSource(*job.path), stream, job.cancel);
  if (!reader) return;
  std::vector<rk::media::TextCue> batch;
  std::uint64_t seq_base = 0;
  std::uint64_t sent = 0;
  auto last_send = std::chrono::steady_clock::now();
  // Converts and sends the batch; false when the engine no longer listens.
  const auto send_cue_batch = [&] {
    const std::size_t count = batch.size();
    CueList cues = normalise_cue_text(std::move(batch), seq_base);
    batch.clear();
    seq_base += count;
    mark_forced(cues, job.forced);
    tidy_batch(cues);
    return job.sender.send(std::move(cues));
  };
  for (;;) {
    auto next = reader->next();
    if (!next) return;  // a failed or interrupted read: what was not sent is dropped
    if (!*next) {
      if (!batch.empty()) send_cue_batch();
      return;
    }
    for (auto& cue : **next) batch.push_back(std::move(cue));
    const auto now = std::chrono::steady_clock::now();
    if (batch.size() >= kCueBatchSize || now - last_send >= kCueBatchInterval) {
      const std::size_t count = batch.size();
      if (!send_cue_batch()) return;
      last_send = now;
      sent += count;
      if (sent >= kMaxTrackCues) return;
    }
  }
}

void read_sidecar(CueLoadJob& job, const rk::source::MediaLocation& location) {
  std::string name;
  if (const auto* path = std::get_if<std::filesystem::path>(&location)) {
    auto text = rk::platform::path_utf8(path->filename());
    if (!text) return;
    name = std::move(*text);
  } else {
    name = std::get<rk::source::ArchiveEntryLocation>(location).entry;
  }
  // A stop ends the load between the steps and inside the parse's walk; whatever was read by
  // then is dropped unsent.
  if (stopped(job)) return;
  std::string text;
  {
    const auto bytes = job.items->read_sidecar(job.item, name);
    if (!bytes || stopped(job)) return;
    text = decode_subtitle_bytes(*bytes);  // the bytes go once they are text
  }
  if (stopped(job)) return;
  CueList cues = parse_subtitle_text(text, job.codec_id, job.cancel.get());
  if (stopped(job)) return;
  mark_forced(cues, job.forced);
  tidy_batch(cues);
  job.sender.send(std::move(cues));
}

}  // namespace

void subtitle_extract_thread(CueLoadJob job) {
  std::visit(
      [&](const auto& source) {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, rk::media::FfStream>) {
          read_embedded(job, source.index);
        } else if constexpr (std::is_same_v<Source, rk::media::Sidecar>) {
          read_sidecar(job, source.location);
        }
        // A stream of the video reader: no cues are read from it.
      },
      job.source);
}

}  // namespace rk::app
