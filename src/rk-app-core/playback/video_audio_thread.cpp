/*
 * Runs the sound of one video as a single loop that owns the decoder, its feed and the output.
 * Messages are handled first, then a finished track switch is looked for, then the feed tops up
 * the output and the clock is published. The opened decoder moves into the feed, which renders
 * into the output in the output's own format, so a change of either one is followed by a reset of
 * the feed. Only a switch's decoder is opened elsewhere, on a worker that hands it back through a
 * channel; atomics in the shared state carry the results out.
 */
#include "rk-app-core/playback/video_audio_thread.h"

#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string>

#include "rk-app-core/playback/audio_feed.h"
#include "rk-media/video_producer.h"
#include "rk-platform/env.h"
#include "rk-platform/linux_texts.h"

namespace rk::app {

using namespace std::chrono_literals;
using rk::platform::AudioOutput;
using Clock = std::chrono::steady_clock;

namespace {

// The loop's wait on the control channel while the output plays or a switch is pending.
constexpr auto kWait = 20ms;
// A pause that lasts this long closes the output: a paused or ended video then wakes no thread
// until its next message. Shorter pauses (those around a seek) keep the output open.
constexpr auto kSuspendAfter = 1s;
constexpr std::uint16_t kAllChannels = 65535;

// An error that ends the whole thread: it travels up from start_up or handle to run, which passes
// it to fail. A switch that cannot be opened stays a plain string instead, because the old track
// goes on playing.
struct Failure {
  std::string text;
};

using SwitchOutcome = std::variant<AudioDecoder, std::string>;

std::string duration_text(std::chrono::nanoseconds d) { return rk::media::debug_duration_text(d); }

// Nanoseconds for the unsigned shared clock. Negative durations become 0, since a plain cast would
// wrap: -1 ns would turn into 2^64 - 1.
std::uint64_t as_ns(std::chrono::nanoseconds d) {
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

// The channel mask for the trace line: a mask of 3 gives 0x3 inside a "Some(...)" spread over
// three lines, no mask gives "None".
std::string mask_text(std::optional<std::uint64_t> mask) {
  return mask ? fmt::format("Some(\n    {:#x},\n)", *mask) : std::string("None");
}

// The FFmpeg decoder when it opens with a format; the reason it did not otherwise.
std::expected<AudioDecoder, std::string> open_ffmpeg(const rk::media::MediaSource& source,
                                                     std::optional<std::uint64_t> stream,
                                                     std::string_view refused_line) {
  auto ff = rk::media::FfAudioDecoder::open(source, kAllChannels, stream);
  if (!ff) {
    std::cerr << fmt::format(fmt::runtime(refused_line), ff.error()) << "\n";
    return std::unexpected(ff.error());
  }
  // A zero rate or channel count cannot open an output, so it counts as a refusal. The empty text
  // marks this case: start_up sees it and prints its own line, as nothing has been printed here.
  if (ff->sample_rate() == 0 || ff->out_channels() == 0) return std::unexpected(std::string());
  return AudioDecoder(std::make_unique<rk::media::FfAudioDecoder>(std::move(*ff)));
}

// The output in the source's own format; the device's format when that is refused or forced.
std::expected<AudioOutput, std::string> open_source_format_sink(std::uint32_t rate,
                                                                std::uint16_t channels,
                                                                std::optional<std::uint64_t> mask) {
  // Any value other than "0" forces the mix format; an unset variable or "0" lets the source's own
  // format be tried first.
  const auto forced = rk::platform::env_value("RK_AUDIO_MIX_SINK");
  if (forced && *forced != "0") {
    audio_trace("RK_AUDIO_MIX_SINK set: forcing the mix-format sink");
    return AudioOutput::open_mix_format();
  }
  auto direct = AudioOutput::open_source_format(rate, channels, mask);
  if (direct) return direct;
  std::cerr << fmt::format("video audio: source-format sink refused ({}); using the mix format",
                           direct.error())
            << "\n";
  return AudioOutput::open_mix_format();
}

// Opens the track of one switch, FFmpeg first and the fallback reader second. It owns copies of
// all it uses and touches nothing of SoundThread, so the sound thread keeps rendering meanwhile. A
// negative stream number means that decoder is not tried: with ff -1 and mf 2 only the fallback
// reader opens, and with both negative the reply is an error text.
void switch_worker(rk::media::MediaSource source, std::int64_t ff_stream, std::int64_t mf_stream,
                   std::uint32_t mix_rate, rk::platform::Sender<SwitchOutcome> reply) {
  std::optional<SwitchOutcome> outcome;
  if (ff_stream >= 0) {
    auto ff = rk::media::FfAudioDecoder::open(source, kAllChannels,
                                              static_cast<std::uint64_t>(ff_stream));
    if (!ff) {
      std::cerr << fmt::format(fmt::runtime(rk::platform::texts::kVideoAudioSwitchFfmpegRefused),
                               ff.error())
                << "\n";
    } else if (ff->sample_rate() == 0 || ff->out_channels() == 0) {
      // No outcome is set here, so a zero format falls through to the fallback reader just as a
      // refusal does.
      std::cerr << "video audio: FFmpeg reported a zero format for the switch\n";
    } else {
      outcome.emplace(AudioDecoder(std::make_unique<rk::media::FfAudioDecoder>(std::move(*ff))));
    }
  }
  if (!outcome) {
    if (mf_stream >= 0) {
      auto reader = rk::media::open_fallback_audio_stream(source, mix_rate,
                                                          static_cast<std::uint32_t>(mf_stream));
      if (reader) {
        outcome.emplace(AudioDecoder(std::move(*reader)));
      } else {
        outcome.emplace(reader.error().text());
      }
    } else {
      outcome.emplace(std::string("this track is not reachable by any available decoder"));
    }
  }
  reply.send(std::move(*outcome));
}

// The one switch being opened: where its decoder or error arrives, and the number under which its
// result is published.
struct PendingSwitch {
  rk::platform::Receiver<SwitchOutcome> reply;
  std::uint64_t seq = 0;
};

// Holds the state of the sound thread. While the loop runs, an empty sink_ means a suspended
// output, and then playing_ is false and pending_ is empty: suspend is reached only when idle, and
// a switch message reopens the output before it starts a worker. poll_switch, commit and
// render_audio rely on this when they dereference sink_ without a check.
class SoundThread {
 public:
  SoundThread(VideoAudioRequest request, const std::atomic<bool>& stop)
      : source_(std::move(request.source)),
        control_(std::move(request.control)),
        shared_(std::move(request.shared)),
        muted_(request.muted),
        stop_(stop) {}

  void run() {
    if (auto started = start_up(); !started) return fail(started.error());
    for (;;) {
      if (stop_.load()) return end_in_order();
      // Drain the control channel; all senders gone ends the thread in order.
      for (;;) {
        auto message = control_.try_recv();
        if (!message) {
          if (message.error() == rk::platform::RecvError::Disconnected) return end_in_order();
          break;
        }
        if (auto ok = handle(*message); !ok) return fail(ok.error());
      }
      // Comes after the drain, so a newer switch request waiting in the channel replaces the
      // pending one before its decoder could be put in place.
      poll_switch();
      if (!sink_) {
        // Suspended: nothing plays, nothing is polled; the next message wakes the thread.
        auto message = control_.recv();
        if (!message) return end_in_order();
        if (auto ok = handle(*message); !ok) return fail(ok.error());
        continue;
      }
      // The wait: a control message ends it early and is handled at once. A paused output with
      // nothing to wait for waits longer, and closes once the pause has lasted.
      const bool idle = !playing_ && !pending_;
      // A timeout while idle is what measures the pause: any message restarts the full wait, even
      // one that only changes the mute.
      auto message = control_.recv_for(idle ? kSuspendAfter : kWait);
      if (message) {
        if (auto ok = handle(*message); !ok) return fail(ok.error());
      } else if (message.error() == rk::platform::RecvError::Disconnected) {
        return end_in_order();
      } else if (idle) {
        suspend();
        continue;
      }
      // Reached after a handled message as well as after a timeout, so steady messages do not keep
      // the output from being refilled.
      if (auto ok = render_audio(*feed_, *sink_, muted_); !ok) return fail(Failure{ok.error()});
      publish_clock();
    }
  }

 private:
  std::expected<void, Failure> start_up() {
    audio_trace("start-up: the sound thread runs");
    auto rate = rk::platform::default_output_rate();
    if (!rate) return std::unexpected(Failure{rate.error()});
    // Kept for later too: the fallback reader is given this rate here and again for every switch.
    mix_rate_ = *rate;
    audio_trace(fmt::format("start-up: the output plays {} Hz", mix_rate_));
    auto decoder =
        open_ffmpeg(source_, std::nullopt, rk::platform::texts::kVideoAudioFfmpegRefused);
    if (!decoder && decoder.error().empty()) {
      std::cerr << rk::platform::texts::kVideoAudioFfmpegZero << "\n";
    }
    if (!decoder) {
      auto reader = rk::media::open_fallback_audio(source_, mix_rate_, std::nullopt);
      if (!reader) return std::unexpected(Failure{reader.error().text()});
      decoder = AudioDecoder(std::move(*reader));
    }
    audio_trace("start-up: the decoder is open");
    auto sink = open_source_format_sink(decoder_rate(*decoder), decoder_channels(*decoder),
                                        decoder_mask(*decoder));
    if (!sink) return std::unexpected(Failure{sink.error()});
    sink_.emplace(std::move(*sink));
    audio_trace(fmt::format("open: decoder={} ff={} mf={} {} Hz {} ch mask={} sink={}",
                            decoder_is_ffmpeg(*decoder) ? "FFmpeg" : "MF",
                            decoder_ff_stream(*decoder), decoder_mf_stream(*decoder),
                            decoder_rate(*decoder), decoder_channels(*decoder),
                            mask_text(decoder_mask(*decoder)), sink_->direct() ? "direct" : "mix"));
    // Must precede the move into feed_, which leaves the local decoder empty.
    publish_streams(*decoder);
    feed_.emplace(std::move(*decoder));
    if (auto ok = reset_feed(*feed_, 0ns, sink_->format()); !ok) {
      return std::unexpected(Failure{ok.error()});
    }
    // Fills the output before anything starts it, so the first Play has sound ready. The state
    // becomes paused, and only an AudioPlay message starts the output.
    if (auto ok = render_audio(*feed_, *sink_, muted_); !ok) {
      return std::unexpected(Failure{ok.error()});
    }
    shared_->position_ns.store(0);
    shared_->state.store(kSoundPaused);
    return {};
  }

  void publish_streams(const AudioDecoder& decoder) {
    shared_->ff_stream.store(decoder_ff_stream(decoder));
    shared_->mf_stream.store(decoder_mf_stream(decoder));
  }

  void publish_clock() { shared_->position_ns.store(as_ns(audio_clock_position(*feed_, *sink_))); }

  // Publishes the result of a switch. The flag is written first and the number released after it,
  // so a reader that loads the number with acquire and sees this seq also sees the flag that
  // belongs to it.
  void settle(std::uint64_t seq, bool ok) {
    shared_->switch_ok.store(ok, std::memory_order_relaxed);
    shared_->switch_seq.store(seq, std::memory_order_release);
  }

  std::expected<void, Failure> handle(AudioControl& message) {
    // Pause and mute need no output, so they leave a suspended one closed. A seek only stores its
    // target; the other messages reopen the output first. For example, suspended at 12 s, a seek
    // to 30 s and then Play open the output once and start it at 30 s.
    if (!sink_ && !std::holds_alternative<AudioPause>(message) &&
        !std::holds_alternative<AudioSetMuted>(message)) {
      if (auto* seek = std::get_if<AudioSeek>(&message)) {
        // Suspended: the seek only moves the place the output opens at.
        resume_at_ = seek->position;
        shared_->position_ns.store(as_ns(seek->position));
        return {};
      }
      if (auto ok = resume(); !ok) return ok;
    }
    if (std::holds_alternative<AudioPlay>(message)) {
      // A repeated Play must not start a running output again.
      if (!playing_) {
        if (auto ok = sink_->start(); !ok) return std::unexpected(Failure{ok.error()});
      }
      shared_->state.store(kSoundPlaying);
      playing_ = true;
    } else if (std::holds_alternative<AudioPause>(message)) {
      // The output may already be closed here, since Pause passes the check above without
      // reopening it.
      if (playing_ && sink_) sink_->stop();
      shared_->state.store(kSoundPaused);
      playing_ = false;
    } else if (auto* mute = std::get_if<AudioSetMuted>(&message)) {
      muted_ = mute->muted;
    } else if (auto* seek = std::get_if<AudioSeek>(&message)) {
      return seek_to(seek->position);
    } else if (auto* change = std::get_if<AudioSwitchTrack>(&message)) {
      start_switch(*change);
    }
    return {};
  }

  // Closes the output of a lasting pause, keeping where its sound stood.
  void suspend() {
    // Read before the output closes, because the clock is computed from both the feed and the
    // output.
    resume_at_ = audio_clock_position(*feed_, *sink_);
    audio_trace(fmt::format("suspend: the output closes at {:.2f}s",
                            std::chrono::duration<double>(resume_at_).count()));
    sink_.reset();
  }

  // Opens the output again as it was opened at the start, with the sound from where it stood.
  std::expected<void, Failure> resume() {
    // The decoder stayed in feed_ during the suspension, so its format is still known. The output
    // is not started here: playing_ is false while suspended, so seek_to only fills it, and the
    // Play branch of handle starts it.
    auto sink =
        open_source_format_sink(decoder_rate(feed_->decoder), decoder_channels(feed_->decoder),
                                decoder_mask(feed_->decoder));
    if (!sink) return std::unexpected(Failure{sink.error()});
    sink_.emplace(std::move(*sink));
    audio_trace("resume: the output is open again");
    return seek_to(resume_at_);
  }

  // Moves decoder, feed and output to the target together and needs an open output. The order
  // matters: the output is stopped and emptied first so no old sound remains, then the decoder is
  // moved, the feed rebased on the target and the output filled, and only then does it start
  // again. playing_ keeps its value throughout, so a paused video stays paused.
  std::expected<void, Failure> seek_to(std::chrono::nanoseconds target) {
    const bool tracing = audio_trace_on();
    const auto started = Clock::now();
    if (playing_) sink_->stop();
    sink_->reset();
    const auto before_seek = Clock::now();
    if (auto ok = seek_audio_decoder(feed_->decoder, target); !ok) {
      return std::unexpected(Failure{ok.error()});
    }
    if (auto ok = reset_feed(*feed_, target, sink_->format()); !ok) {
      return std::unexpected(Failure{ok.error()});
    }
    const auto seek_time = Clock::now() - before_seek;
    if (auto ok = render_audio(*feed_, *sink_, muted_); !ok) {
      return std::unexpected(Failure{ok.error()});
    }
    // Published at once, so that readers see the new place without waiting for the loop's next
    // publish_clock.
    shared_->position_ns.store(as_ns(target));
    if (playing_) {
      if (auto ok = sink_->start(); !ok) return std::unexpected(Failure{ok.error()});
    }
    if (tracing) {
      audio_trace(
          fmt::format("reseek to {:.2f}s: decoder seek {}, total (stop+reset+seek+preroll) {}",
                      std::chrono::duration<double>(target).count(), duration_text(seek_time),
                      duration_text(Clock::now() - started)));
    }
    return {};
  }

  // At most one switch is pending. A newer request settles the older one as failed and drops its
  // receiver; the older worker still runs to its end, but its decoder is never put in place.
  void start_switch(const AudioSwitchTrack& change) {
    if (pending_) {
      settle(pending_->seq, false);
      pending_.reset();
    }
    audio_trace(fmt::format("switch asked: ff={} mf={} (seq {})", change.ff_stream,
                            change.mf_stream, change.seq));
    auto [tx, rx] = rk::platform::Channel<SwitchOutcome>::unbounded();
    auto started = switch_workers_.spawn(
        {.name = "rk-audio-switch"},
        [source = source_, ff = change.ff_stream, mf = change.mf_stream, rate = mix_rate_,
         reply = std::move(tx)](const std::atomic<bool>&) mutable {
          switch_worker(std::move(source), ff, mf, rate, reply);
        });
    if (!started) {
      std::cerr << fmt::format("audio track switch failed to start: {}", started.error().text())
                << "\n";
      settle(change.seq, false);
      return;
    }
    pending_.emplace(PendingSwitch{std::move(rx), change.seq});
  }

  void poll_switch() {
    if (!pending_) return;
    auto outcome = pending_->reply.try_recv();
    if (!outcome) {
      // The worker ended without a reply. The request is still settled, so that whoever waits for
      // its number gets an answer.
      if (outcome.error() == rk::platform::RecvError::Disconnected) {
        settle(pending_->seq, false);
        pending_.reset();
      }
      return;
    }
    // Copied out because the reset destroys the PendingSwitch that holds it.
    const std::uint64_t seq = pending_->seq;
    pending_.reset();
    const bool ok = commit(std::move(*outcome));
    audio_trace(fmt::format("switch seq {}: ok={}", seq, ok));
    settle(seq, ok);
  }

  static void keep_current(const std::string& why) {
    std::cerr << fmt::format("audio track switch failed, keeping the current track: {}", why)
              << "\n";
  }

  // Swaps in the new track in two stages. Up to the stop of the old output, a failure returns with
  // the old decoder, feed and output untouched and still playing. After that the old sound is
  // gone, so a failure goes through stopped_after_commit. False means the switch is settled as
  // failed; neither case ends the thread.
  bool commit(SwitchOutcome outcome) {
    if (auto* error = std::get_if<std::string>(&outcome)) {
      keep_current(*error);
      return false;
    }
    AudioDecoder decoder = std::move(std::get<AudioDecoder>(outcome));
    const auto p = audio_clock_position(*feed_, *sink_);
    if (auto ok = seek_audio_decoder(decoder, p); !ok) {
      keep_current(ok.error());
      return false;
    }
    std::optional<AudioOutput> new_sink;
    const bool format_differs = decoder_rate(decoder) != decoder_rate(feed_->decoder) ||
                                decoder_channels(decoder) != decoder_channels(feed_->decoder);
    // A direct output takes the source's own format, so a new rate or channel count needs a new
    // output: going from 48000 Hz to 44100 Hz opens one. A mix-format output is reused, since
    // reset_feed is given the output's format. The new output is opened before the old one stops,
    // so a refusal costs nothing.
    if (format_differs && sink_->direct()) {
      auto opened = open_source_format_sink(decoder_rate(decoder), decoder_channels(decoder),
                                            decoder_mask(decoder));
      if (!opened) {
        keep_current(opened.error());
        return false;
      }
      new_sink.emplace(std::move(*opened));
    }
    if (playing_) sink_->stop();
    // The old track played on while the new one was sought: the new one starts where the old
    // one stopped, its sound before that point skipped, so no stretch is heard twice.
    const auto now_at = std::max(p, audio_clock_position(*feed_, *sink_));
    if (new_sink) {
      sink_ = std::move(new_sink);  // the old output closes
    } else {
      sink_->reset();
    }
    feed_->decoder = std::move(decoder);
    // Based on p, where the decoder was sought, and not on now_at; skip_to then covers the
    // distance between them, and it must do so before render_audio queues any sound.
    if (auto ok = reset_feed(*feed_, p, sink_->format()); !ok)
      return stopped_after_commit(ok.error());
    skip_to(now_at);
    if (auto ok = render_audio(*feed_, *sink_, muted_); !ok)
      return stopped_after_commit(ok.error());
    shared_->position_ns.store(as_ns(now_at));
    publish_streams(feed_->decoder);
    audio_trace(fmt::format("switch committed at {}: ff={} mf={} {} Hz {} ch sink={}",
                            duration_text(now_at), decoder_ff_stream(feed_->decoder),
                            decoder_mf_stream(feed_->decoder), decoder_rate(feed_->decoder),
                            decoder_channels(feed_->decoder), sink_->direct() ? "direct" : "mix"));
    if (playing_) {
      if (auto ok = sink_->start(); !ok) return stopped_after_commit(ok.error());
    }
    return true;
  }

  // Drops the feed's sound up to `target` (at most a few hundred milliseconds past its base).
  void skip_to(std::chrono::nanoseconds target) {
    // Counts in frames of the output's rate: 0.25 s past the base at 48000 Hz drops 12000 frames,
    // and a fraction of a frame is cut off. The target must not lie before the base, as a negative
    // value has no defined conversion to the unsigned count; commit ensures this by taking the
    // later of p and the clock.
    const auto rate = sink_->format().rate;
    const auto frames = static_cast<std::uint64_t>(
        std::chrono::duration<double>(target - feed_->seek_base).count() * rate);
    std::uint64_t dropped = 0;
    while (dropped < frames && discard_one(*feed_)) ++dropped;
    feed_->seek_base = target;
  }

  // The new track is in place but its output would not start: the stream stays stopped and says
  // so (paused), never playing, until the next Play.
  bool stopped_after_commit(const std::string& why) {
    keep_current(why);
    sink_->stop();
    playing_ = false;
    shared_->state.store(kSoundPaused);
    return false;
  }

  // Leaves the published state as it was, unlike fail, which marks the sound as failed.
  void end_in_order() {
    sink_.reset();
    pending_.reset();
    feed_.reset();
  }

  // The output is closed and the reason printed before the state changes, so whoever reads
  // kSoundFailed finds the output already released.
  void fail(const Failure& failure) {
    sink_.reset();
    pending_.reset();
    feed_.reset();
    std::cerr << fmt::format(fmt::runtime(rk::platform::texts::kVideoAudioFailed), failure.text)
              << "\n";
    shared_->state.store(kSoundFailed);
  }

  // First: a switch still opening its track is waited for after everything else has gone.
  rk::platform::JobThreads switch_workers_;
  rk::media::MediaSource source_;
  rk::platform::Receiver<AudioControl> control_;
  std::shared_ptr<SharedAudioState> shared_;
  bool muted_ = false;
  bool playing_ = false;
  std::uint32_t mix_rate_ = 48'000;
  std::optional<AudioOutput> sink_;        // none while a lasting pause has closed it
  std::chrono::nanoseconds resume_at_{0};  // where a closed output's sound stood
  std::optional<AudioFeed> feed_;
  std::optional<PendingSwitch> pending_;
  // Only a reference: the flag belongs to the caller and must outlive the thread's run.
  const std::atomic<bool>& stop_;
};

}  // namespace

// Returns only when the sound has ended, so it is meant to be the body of a thread of its own.
void run_video_audio(VideoAudioRequest request, const std::atomic<bool>& stop) {
  SoundThread(std::move(request), stop).run();
}

}  // namespace rk::app
