#include "rk-app-core/text/text_reader.h"

#include <fmt/format.h>

#include <atomic>

#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-app-core/text/item_cache_prune.h"
#include "rk-app-core/text/text_recognition.h"
#include "rk-platform/thread.h"

namespace rk::app {

ImageTextResult read_image_text_job(const rk::source::ItemSource& source, std::uint64_t item,
                                    std::uint8_t rotation, const rk::platform::OcrEngine& engine,
                                    const QrReader& qr_reader) {
  static const std::atomic<bool> never_cancelled{false};
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  {
    auto image = load_item_image(source, item, std::nullopt, false, never_cancelled);
    if (!image) {
      ImageTextResult failed;
      failed.error = fmt::format("Can't read this image ({})", image.error().text());
      return failed;
    }
    width = image->width;
    height = image->height;
    rgba = to_rgba8(*image);
  }  // the decoded image goes before recognition starts
  if (rotation % 4 != 0) {
    Rgba8Buffer turned = rotate_rgba_quarter_turns(rgba, width, height, rotation);
    rgba = std::move(turned.bytes);
    width = turned.width;
    height = turned.height;
  }
  return recognize_image_text(std::move(rgba), width, height, engine, qr_reader);
}

TextWork system_text_work() {
  static const std::unique_ptr<rk::platform::OcrEngine> engine =
      rk::platform::make_ocr_engine(rk::platform::system_ocr_setup());
  static const std::unique_ptr<QrReader> qr_reader = make_zxing_qr_reader();
  return [](const rk::source::ItemSource& source, std::uint64_t item, std::uint8_t rotation) {
    return read_image_text_job(source, item, rotation, *engine, *qr_reader);
  };
}

void text_reader_thread(TextJobRecord record, const TextWork& work) {
  record.reply.send(work(*record.source, record.item, record.rotation));
}

TextReaderState::TextReaderState(TextWork work) : work_(std::move(work)) {}

const ImageTextResult* TextReaderState::result(std::uint64_t item) const {
  const auto it = text_results_.find(item);
  return it == text_results_.end() ? nullptr : &it->second;
}

void TextReaderState::spawn(std::uint64_t item, rk::source::SourceHandle source,
                            std::uint8_t rotation) {
  if (text_results_.contains(item) || awaiting_item(item)) return;
  auto [sender, receiver] = rk::platform::Channel<ImageTextResult>::unbounded();
  TextJobRecord record{std::move(sender), std::move(source), item, rotation};
  auto thread = rk::platform::try_spawn_thread(
      {.name = "rk-text-reader"}, [record = std::move(record), work = work_]() mutable {
        text_reader_thread(std::move(record), work);
      });
  text_job_.drop();  // a job for another item is abandoned either way
  if (!thread) {
    ImageTextResult failed;
    failed.error = fmt::format("Text recognition failed ({})", thread.error().text());
    text_results_[item] = std::move(failed);
    return;
  }
  thread->detach();
  text_job_.await(std::move(receiver), text_generation_, item);
}

void TextReaderState::set_copy_when_done() { text_job_.set_copy_when_done(); }

std::optional<TextArrival> TextReaderState::poll() {
  auto arrived = text_job_.take(text_generation_);
  if (!arrived) return std::nullopt;
  text_results_[arrived->item] = std::move(arrived->reply);
  return TextArrival{arrived->item, arrived->copy_when_done};
}

void TextReaderState::clear() {
  text_results_.clear();
  text_job_.drop();
  ++text_generation_;
}

void TextReaderState::forget(std::uint64_t item) {
  text_results_.erase(item);
  if (awaiting_item(item)) text_job_.drop();
}

void TextReaderState::prune(std::uint64_t displayed) { prune_item_cache(text_results_, displayed); }

}  // namespace rk::app
