#pragma once
// The text reader: reading the text and QR codes of the displayed item on a worker thread, at
// most once per item, with the core's cache of finished results.
//
//   reader.spawn(item, source, rotation);     // the Text page or the copy-text command
//   if (auto arrival = reader.poll()) ...     // every tick: stored under arrival->item
//   reader.clear();                           // the item list was replaced
//
// Threads: TextReaderState lives on the main thread (inside AppCore) and is touched only there.
// Each job runs on its own "rk-text-reader" thread with a shared handle of the source and talks
// back only through its one-message channel; an abandoned job runs to its end and its send fails
// quietly. No job outlives the state: stop_jobs (at quit) cuts the running recognitions short,
// and the state's end joins them (../../rk-platform/job_threads.h), so none is left using the
// process's OCR engine while the program ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "rk-app-core/text/image_text_result.h"
#include "rk-app-core/text/item_job_slot.h"
#include "rk-app-core/text/qr_reader.h"
#include "rk-app-core/text/text_copy.h"
#include "rk-platform/channel.h"
#include "rk-platform/job_threads.h"
#include "rk-platform/ocr_engine.h"
#include "rk-source/item_source.h"

namespace rk::app {

// The item decoded at full size (never an embedded preview), made RGBA8, turned by the rotation
// (clockwise quarter turns) and recognised. A decoding failure is "Can't read this image ({})"
// with both lists empty. Never fails as a call; a raised stop flag cuts the recognition short.
ImageTextResult read_image_text_job(const rk::source::ItemSource& source, std::uint64_t item,
                                    std::uint8_t rotation, const rk::platform::OcrEngine& engine,
                                    const QrReader& qr_reader,
                                    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

// What a job does on its thread: read_image_text_job in the program, something steered in tests.
// The flag goes up when the job's owner goes; the work then ends as soon as it can.
using TextWork = std::function<ImageTextResult(const rk::source::ItemSource& source,
                                               std::uint64_t item, std::uint8_t rotation,
                                               const std::atomic<bool>& stop)>;

// read_image_text_job with the system's OCR engine and the ZXing reader, made once per process.
TextWork system_text_work();

// What a job's thread is given; it owns all of it.
struct TextJobRecord {
  rk::platform::Sender<ImageTextResult> reply;
  rk::source::SourceHandle source;
  std::uint64_t item = 0;
  std::uint8_t rotation = 0;
};

// The thread body: the work's result is sent (a dropped receiver discards it), then the record
// (sender and source holder) is released.
void text_reader_thread(TextJobRecord record, const TextWork& work,
                        const std::atomic<bool>& stop = rk::platform::kNeverStopped);

// What the Text page shows for the displayed item: nothing without one, Reading while no result
// is cached for it, else a copy of its result.
struct ImageTextView {
  enum class Kind : std::uint8_t { Nothing, Reading, Result };
  Kind kind = Kind::Nothing;
  ImageTextResult result;  // Result only
  bool operator==(const ImageTextView&) const = default;
};

// A result that poll stored, with the copy the copy-text command left waiting for it.
struct TextArrival {
  std::uint64_t item = 0;
  std::optional<CopyOutcome> copy;
};

class TextReaderState {
 public:
  explicit TextReaderState(TextWork work = system_text_work());

  // The cached result of an item, or null.
  const ImageTextResult* result(std::uint64_t item) const;
  std::size_t cached_count() const { return text_results_.size(); }
  std::uint64_t generation() const { return text_generation_; }
  ImageTextView view(std::optional<std::uint64_t> displayed) const;

  // Whether a job's result is awaited (the core is then not idle), and for which item.
  bool awaiting() const { return text_job_.has_job(); }
  bool awaiting_item(std::uint64_t item) const { return text_job_.job_for(item); }

  // Starts a job for the item unless its result is cached or its job is awaited already. A job
  // awaited for another item is abandoned. When the system refuses a thread, the item gets the
  // result "Text recognition failed ({})" with the system's text, so it is not retried each
  // frame.
  void spawn(std::uint64_t item, rk::source::SourceHandle source, std::uint8_t rotation);

  // The copy-text command on the displayed item: the cached result's copy; else a job is
  // started (or the running one kept) with its result marked for the clipboard, and the toast
  // is "Reading text…".
  CopyOutcome copy_text(std::uint64_t item, rk::source::SourceHandle source, std::uint8_t rotation);

  // Takes an awaited result without waiting. A result of the current generation is stored
  // (replacing an older entry) and reported, with its copy when one waits; one of an older
  // generation is dropped. A job that ended without sending leaves the state idle.
  std::optional<TextArrival> poll();

  // The item list was replaced: every result goes, the awaited job is abandoned and the
  // generation advances.
  void clear();

  // The item was turned: its result goes, and its job, when awaited, is abandoned.
  void forget(std::uint64_t item);

  // Above 5120 results, only the 4096 nearest the displayed item stay.
  void prune(std::uint64_t displayed);

  // The quit: every job's recognition is cut short and its result dropped; nothing waits.
  void stop_jobs() { workers_.stop(); }

 private:
  TextWork work_;
  std::unordered_map<std::uint64_t, ImageTextResult> text_results_;
  ItemJobSlot<ImageTextResult> text_job_;
  std::uint64_t text_generation_ = 0;
  rk::platform::JobThreads workers_;  // last: joined before the rest goes
};

}  // namespace rk::app
