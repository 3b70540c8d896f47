/*
 * Reads an item's text on a worker thread and keeps the result for the main thread. spawn gives
 * the thread a record holding the sender and leaves the receiver in the job slot; poll moves an
 * arrived reply into the cache, which view and copy_text read. A copy asked for too early is
 * marked on the slot and made by poll. The slot carries the generation that clear advances, so
 * replies from before a clear are not stored.
 */
#include "rk-app-core/text/text_reader.h"

#include <fmt/format.h>

#include "rk-app-core/text/item_cache_prune.h"
#include "rk-app-core/text/shown_item_pixels.h"
#include "rk-app-core/text/text_recognition.h"

namespace rk::app {

ImageTextResult read_image_text_job(const rk::source::ItemSource& source, std::uint64_t item,
                                    std::uint8_t rotation, const rk::platform::OcrEngine& engine,
                                    const QrReader& qr_reader, const std::atomic<bool>& stop) {
  auto shown = load_shown_pixels(source, item, rotation, stop);
  if (!shown) {
    ImageTextResult failed;
    // Both lists stay empty, so copy_recognized_text shows this error as the toast.
    failed.error = fmt::format("Can't read this image ({})", shown.error().text());
    return failed;
  }
  return recognize_image_text(std::move(shown->bytes), shown->width, shown->height, engine,
                              qr_reader, stop);
}

TextWork system_text_work() {
  // Static locals are initialised once, even when first calls coincide. The lambda uses them
  // without capturing, so every copy of the work shares one engine and one reader.
  static const std::unique_ptr<rk::platform::OcrEngine> engine =
      rk::platform::make_ocr_engine(rk::platform::system_ocr_setup());
  static const std::unique_ptr<QrReader> qr_reader = make_zxing_qr_reader();
  return [](const rk::source::ItemSource& source, std::uint64_t item, std::uint8_t rotation,
            const std::atomic<bool>& stop) {
    return read_image_text_job(source, item, rotation, *engine, *qr_reader, stop);
  };
}

void text_reader_thread(TextJobRecord record, const TextWork& work,
                        const std::atomic<bool>& stop) {
  // The record is held by value, which keeps the source handle alive until the work has returned
  // and its result is sent.
  record.reply.send(work(*record.source, record.item, record.rotation, stop));
}

TextReaderState::TextReaderState(TextWork work) : work_(std::move(work)) {}

const ImageTextResult* TextReaderState::result(std::uint64_t item) const {
  const auto it = text_results_.find(item);
  return it == text_results_.end() ? nullptr : &it->second;
}

ImageTextView TextReaderState::view(std::optional<std::uint64_t> displayed) const {
  if (!displayed) return {};
  const ImageTextResult* cached = result(*displayed);
  // The slot is not consulted: an item for which no job was started also shows as Reading.
  if (!cached) return {ImageTextView::Kind::Reading, {}};
  return {ImageTextView::Kind::Result, *cached};
}

void TextReaderState::spawn(std::uint64_t item, rk::source::SourceHandle source,
                            std::uint8_t rotation) {
  // A stored failure counts as a result too, so the item is not read again until its entry is
  // removed.
  if (text_results_.contains(item) || awaiting_item(item)) return;
  auto [sender, receiver] = rk::platform::Channel<ImageTextResult>::unbounded();
  TextJobRecord record{std::move(sender), std::move(source), item, rotation};
  // The closure owns the record and a copy of the work, so the thread does not touch this state's
  // members. It is mutable so that the record, with its sender, can be moved out.
  auto started = workers_.spawn({.name = "rk-text-reader"},
                                [record = std::move(record), work = work_](
                                    const std::atomic<bool>& stop) mutable {
                                  text_reader_thread(std::move(record), work, stop);
                                });
  text_job_.drop();  // a job for another item is abandoned either way
  if (!started) {
    ImageTextResult failed;
    failed.error = fmt::format("Text recognition failed ({})", started.error().text());
    text_results_[item] = std::move(failed);
    return;
  }
  text_job_.await(std::move(receiver), text_generation_, item);
}

CopyOutcome TextReaderState::copy_text(std::uint64_t item, rk::source::SourceHandle source,
                                       std::uint8_t rotation) {
  if (const ImageTextResult* cached = result(item)) return copy_recognized_text(*cached);
  spawn(item, std::move(source), rotation);
  // Nothing was cached above, so if spawn leaves no awaited job it has just stored a failure, and
  // the pointer from result is not null.
  if (!awaiting_item(item)) {
    // No thread: the failure is the item's result now.
    return copy_recognized_text(*result(item));
  }
  // Marked after spawn, so the mark lands on the job for this item, whether new or already
  // running.
  text_job_.set_copy_when_done();
  return {std::nullopt, "Reading text\u2026"};
}

std::optional<TextArrival> TextReaderState::poll() {
  auto arrived = text_job_.take(text_generation_);
  if (!arrived) return std::nullopt;
  // The reply is moved into the map, so the copy below must be made from the stored entry.
  const ImageTextResult& stored = text_results_[arrived->item] = std::move(arrived->reply);
  TextArrival arrival{arrived->item, std::nullopt};
  if (arrived->copy_when_done) arrival.copy = copy_recognized_text(stored);
  return arrival;
}

void TextReaderState::clear() {
  text_results_.clear();
  text_job_.drop();
  // A job started at generation 3 no longer matches once this makes it 4, so its text cannot land
  // on an item of the new list with the same number.
  ++text_generation_;
}

void TextReaderState::forget(std::uint64_t item) {
  text_results_.erase(item);
  // A job awaited for another item goes on: forgetting item 7 leaves the job for item 9 in place.
  if (awaiting_item(item)) text_job_.drop();
}

void TextReaderState::prune(std::uint64_t displayed) { prune_item_cache(text_results_, displayed); }

}  // namespace rk::app
