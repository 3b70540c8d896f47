/*
 * Stands in for the renderer by logging each call and then answering from a small model of it.
 * Every operation goes through `record` first, which appends to the log and may run a scripted
 * action; operations that can be refused then ask `refused`, and only after that does the model
 * change. Ring slots hold identities rather than pictures, so `present_slot` succeeds only for the
 * identity last uploaded or derived there. Tests script the answers beforehand and read the log
 * and the model afterwards.
 */
#pragma once
// Test-only: a RenderHost without a GPU that records every call and keeps just enough of the
// renderer's state to answer like one: the ring's capacity and each slot's SlotIdentity, the
// two stash entries, the surface and picture sizes, the unfinished uploads in parts. Refusals
// and the number of steps an upload in parts takes can be scripted.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "rk-render/render_host.h"

namespace rk::app::testing {

// The 34 operations, in the interface's order.
enum class RenderOp : std::uint8_t {
  Resize,
  UploadImage,
  UploadVideoFrame,
  SupportsP010,
  UploadVideoFrameSdr,
  ShowBlank,
  SetViewTransform,
  SetOverlayLayer,
  SetInfoLineLayer,
  ResetRing,
  RemapRing,
  UploadSlot,
  DeriveFit,
  PresentSlot,
  StashFit,
  PresentStash,
  DropStash,
  SurfaceSize,
  SetBackground,
  SetToolbarInset,
  SetToastLayer,
  SetPieLayer,
  SetTreeLayer,
  SetSubtitleLayer,
  Device,
  Queue,
  SetUiTexture,
  ImageSize,
  SetEdrHeadroom,
  HdrOutput,
  PollDevice,
  Render,
  UploadSlotStep,
  DropSlotUpload,
};

// One record serves every operation, and fields an operation does not use keep their defaults. The
// methods below fill it with designated initialisers, which C++ requires in declaration order, so
// moving a field can break them.
struct RenderCall {
  RenderOp op = RenderOp::Resize;
  // For `reset_ring` and `remap_ring` this holds the new capacity instead of a slot.
  std::size_t slot = 0;  // upload_slot(_step), present_slot, derive_fit's target, stash entries
  std::size_t source = 0;  // derive_fit's source, stash_fit's ring slot
  std::uint32_t width = 0;
  // Also carries the toolbar inset, which has no field of its own.
  std::uint32_t height = 0;
  rk::render::SlotIdentity identity{};
  std::vector<std::pair<std::size_t, std::size_t>> moves{};  // remap_ring
  bool has_bitmap = false;                                   // the layer setters
  std::vector<std::uint8_t> pixels{};  // the toast, pie and info line layers' pictures; the
                                       // background's R, G, B; an uploaded picture's first pixel
  float x = 0, y = 0;                  // the subtitle layer's place
};

// The first pixel of an upload (its first four bytes): it names a picture well enough for the
// tests.
inline std::vector<std::uint8_t> first_pixel(std::span<const std::uint8_t> pixels) {
  // Shorter input is taken whole, so an empty span gives an empty vector instead of reading past
  // its end.
  return {pixels.begin(), pixels.begin() + std::min<std::size_t>(4, pixels.size())};
}

// A layer setter's call: whether it had a picture, the picture's size and its pixels.
inline RenderCall layer_call(RenderOp op, const rk::render::HudBitmap* bitmap) {
  // A null bitmap means the layer is taken down: `has_bitmap` is false, the size stays 0 by 0 and
  // there are no pixels. Otherwise the pixels are copied, so the record outlives the caller's
  // bitmap.
  RenderCall call{.op = op, .has_bitmap = bitmap != nullptr};
  if (bitmap) {
    call.width = bitmap->width;
    call.height = bitmap->height;
    call.pixels.assign(bitmap->pixels.begin(), bitmap->pixels.end());
  }
  return call;
}

class RecordingRenderHost final : public rk::render::RenderHost {
 public:
  using SlotIdentity = rk::render::SlotIdentity;

  // The next `times` calls of `op` are refused: false, none, or a dropped frame.
  void refuse(RenderOp op, int times = 1) { refusals_[op] += times; }
  // The next render fails with OutOfMemory.
  void fail_next_render() { render_error_ = true; }
  // What derive_fit answers when not refused; none (declined) until set.
  void set_derive_answer(std::optional<rk::render::DerivedFit> answer) { derive_ = answer; }
  // `action` runs once inside the next call of `op`, after the call is recorded and before it
  // answers: a test's way to change the engine's state behind a call's back.
  void during_next(RenderOp op, std::function<void()> action) { during_[op] = std::move(action); }
  // Every upload in parts takes `steps` calls of upload_slot_step (1 until set): Partial until
  // the last, which answers Done.
  void set_upload_steps(int steps) { upload_steps_ = steps; }
  // The device and queue the shell's code asks for; a test without one fails when asked.
  void set_device(rk::platform::GpuDevice* device) { device_ = device; }

  // A reference to the live log: further operations can move its elements, so do not keep a
  // reference to a single call across them.
  const std::vector<RenderCall>& calls() const { return calls_; }
  std::size_t count(RenderOp op) const {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const RenderCall& c : calls_) n += c.op == op;
    return n;
  }
  std::vector<RenderCall> calls_of(RenderOp op) const {
    std::vector<RenderCall> out;
    for (const RenderCall& c : calls_) {
      if (c.op == op) out.push_back(c);
    }
    return out;
  }
  std::optional<RenderCall> last(RenderOp op) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (it->op == op) return *it;
    }
    return std::nullopt;
  }
  // Empties the log alone. The ring, the presented slot, pending refusals and scripted actions
  // stay, so a test can set up a state and then look at what follows.
  void clear_calls() { calls_.clear(); }
  // The uploads into ring slots, whole (upload_slot) or in parts (upload_slot_step), in order:
  // one call a picture while an upload in parts takes one step.
  std::vector<RenderCall> slot_uploads() const {
    std::vector<RenderCall> out;
    for (const RenderCall& c : calls_) {
      if (c.op == RenderOp::UploadSlot || c.op == RenderOp::UploadSlotStep) out.push_back(c);
    }
    return out;
  }
  std::optional<RenderCall> last_slot_upload() const {
    const auto uploads = slot_uploads();
    return uploads.empty() ? std::nullopt : std::optional(uploads.back());
  }

  std::size_t ring_capacity() const { return ring_.size(); }
  // An empty slot and a slot beyond the capacity both answer none.
  std::optional<SlotIdentity> slot_identity(std::size_t slot) const {
    return slot < ring_.size() ? ring_[slot] : std::nullopt;
  }
  std::optional<std::size_t> presented() const { return presented_; }
  std::size_t unfinished_slot_uploads() const { return in_parts_.size(); }
  bool blank() const { return blank_; }

  // RenderHost.
  void resize(std::uint32_t width, std::uint32_t height) override {
    record({.op = RenderOp::Resize, .width = width, .height = height});
    // A zero size is logged but does not change the surface, so `surface_size` keeps the last
    // usable one.
    if (width > 0 && height > 0) surface_ = {width, height};
  }
  void upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    const rk::decode::ColourTransform&, bool, float) override {
    record({.op = RenderOp::UploadImage,
            .width = width,
            .height = height,
            .pixels = first_pixel(pixels)});
    image_ = {width, height};
    // This picture does not come from the ring, so no slot counts as presented and a following
    // `stash_fit` is refused. The ring's contents stay.
    presented_.reset();
    blank_ = false;
  }
  void upload_video_frame(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                          std::uint32_t width, std::uint32_t height,
                          const rk::render::PlanarFrameInfo&) override {
    record({.op = RenderOp::UploadVideoFrame, .width = width, .height = height});
    image_ = {width, height};
    blank_ = false;
  }
  bool supports_p010() const override {
    record({.op = RenderOp::SupportsP010});
    return true;
  }
  void upload_video_frame_sdr(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                              std::uint32_t width, std::uint32_t height, std::uint8_t, std::uint8_t,
                              const rk::decode::ColourTransform&) override {
    record({.op = RenderOp::UploadVideoFrameSdr, .width = width, .height = height});
    image_ = {width, height};
    blank_ = false;
  }
  void show_blank() override {
    record({.op = RenderOp::ShowBlank});
    blank_ = true;
    // With nothing presented, `stash_fit` is refused until a slot is shown again; the slots
    // themselves keep their identities.
    presented_.reset();
  }
  void set_view_transform(const rk::render::ViewTransform&) override {
    record({.op = RenderOp::SetViewTransform});
  }
  void set_overlay_layer(const rk::render::HudBitmap* bitmap, std::uint32_t,
                         std::uint32_t) override {
    record({.op = RenderOp::SetOverlayLayer, .has_bitmap = bitmap != nullptr});
  }
  void set_info_line_layer(const rk::render::HudBitmap* bitmap, std::uint32_t,
                           std::uint8_t) override {
    record(layer_call(RenderOp::SetInfoLineLayer, bitmap));
  }
  void reset_ring(std::size_t capacity) override {
    record({.op = RenderOp::ResetRing, .slot = capacity});
    // All slots start empty, whatever they held, and both the presented slot and the unfinished
    // uploads are forgotten with them.
    ring_.assign(capacity, std::nullopt);
    presented_.reset();
    in_parts_.clear();
  }
  std::vector<std::size_t> remap_ring(
      std::size_t capacity, std::span<const std::pair<std::size_t, std::size_t>> moves) override {
    record({.op = RenderOp::RemapRing, .slot = capacity, .moves = {moves.begin(), moves.end()}});
    // The new ring is built aside, so a swap such as 0 to 1 and 1 to 0 reads the old contents for
    // both moves.
    std::vector<std::optional<SlotIdentity>> next(capacity);
    std::vector<std::size_t> filled;
    std::optional<std::size_t> followed;
    for (auto [from, to] : moves) {
      // A move is skipped if either slot is out of range, the source is empty or the target is
      // already taken. With 0 to 1 and 2 to 1, both sources filled, the first wins and the answer
      // lists slot 1 once.
      if (from >= ring_.size() || to >= capacity || next[to] || !ring_[from]) continue;
      next[to] = ring_[from];
      filled.push_back(to);
      if (presented_ == from) followed = to;
    }
    ring_ = std::move(next);
    // The presented slot follows its picture to the new place; if no accepted move carries it,
    // nothing is presented any more.
    presented_ = followed;
    // Unfinished uploads are keyed by the old slot numbers, so none of them is carried over.
    in_parts_.clear();
    return filled;
  }
  bool upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                   std::uint32_t height, const rk::decode::ColourTransform&, bool, float, bool,
                   const SlotIdentity& identity) override {
    record({.op = RenderOp::UploadSlot,
            .slot = slot,
            .width = width,
            .height = height,
            .identity = identity,
            .pixels = first_pixel(pixels)});
    // The refusal is asked first, so a scripted one is used up even when the slot is out of range.
    // On failure the slot keeps its earlier identity.
    if (refused(RenderOp::UploadSlot) || slot >= ring_.size()) return false;
    // A whole upload replaces whatever was being uploaded in parts to this slot.
    in_parts_.erase(slot);
    ring_[slot] = identity;
    sizes_[slot] = {width, height};
    return true;
  }
  std::optional<rk::render::DerivedFit> derive_fit(bool, std::size_t source, std::size_t target,
                                                   std::uint32_t viewport_width,
                                                   std::uint32_t viewport_height, std::uint32_t,
                                                   std::int32_t,
                                                   const SlotIdentity& identity) override {
    record({.op = RenderOp::DeriveFit,
            .slot = target,
            .source = source,
            .width = viewport_width,
            .height = viewport_height,
            .identity = identity});
    // Success depends on the scripted answer and the target slot; what the source slot holds is
    // not checked.
    if (refused(RenderOp::DeriveFit) || !derive_ || target >= ring_.size()) return std::nullopt;
    in_parts_.erase(target);
    ring_[target] = identity;
    sizes_[target] = {derive_->width, derive_->height};
    return derive_;
  }
  bool present_slot(std::size_t slot, const SlotIdentity& expected) override {
    record({.op = RenderOp::PresentSlot, .slot = slot, .identity = expected});
    // An empty slot differs from any expected identity, so it is refused like a slot holding
    // another picture. A refusal leaves the presented slot and the blank flag as they were.
    if (refused(RenderOp::PresentSlot) || slot >= ring_.size() || ring_[slot] != expected) {
      return false;
    }
    presented_ = slot;
    blank_ = false;
    image_ = sizes_[slot];
    return true;
  }
  bool stash_fit(std::size_t stash, std::size_t slot) override {
    record({.op = RenderOp::StashFit, .slot = stash, .source = slot});
    // Only the slot on screen can be stashed, into entry 0 or 1. The identity is copied, so the
    // ring slot keeps its own.
    if (refused(RenderOp::StashFit) || stash > 1 || presented_ != slot) return false;
    stash_[stash] = ring_[slot];
    return true;
  }
  bool present_stash(std::size_t stash) override {
    record({.op = RenderOp::PresentStash, .slot = stash});
    if (refused(RenderOp::PresentStash) || stash > 1 || !stash_[stash]) return false;
    // The picture on screen now comes from the stash, so no ring slot counts as presented. The
    // stash entry stays filled until `drop_stash` or another `stash_fit`.
    presented_.reset();
    blank_ = false;
    return true;
  }
  void drop_stash(std::size_t stash) override {
    record({.op = RenderOp::DropStash, .slot = stash});
    if (stash <= 1) stash_[stash].reset();
  }
  std::pair<std::uint32_t, std::uint32_t> surface_size() const override {
    record({.op = RenderOp::SurfaceSize});
    return surface_;
  }
  void set_background(std::uint8_t r, std::uint8_t g, std::uint8_t b) override {
    record({.op = RenderOp::SetBackground, .pixels = {r, g, b}});
  }
  void set_toolbar_inset(std::uint32_t pixels) override {
    record({.op = RenderOp::SetToolbarInset, .height = pixels});
  }
  void set_toast_layer(const rk::render::HudBitmap* bitmap, std::uint32_t) override {
    record(layer_call(RenderOp::SetToastLayer, bitmap));
  }
  void set_pie_layer(const rk::render::HudBitmap* bitmap, std::uint32_t) override {
    record(layer_call(RenderOp::SetPieLayer, bitmap));
  }
  void set_tree_layer(const rk::render::HudBitmap* bitmap, std::uint32_t) override {
    record({.op = RenderOp::SetTreeLayer, .has_bitmap = bitmap != nullptr});
  }
  void set_subtitle_layer(const rk::render::HudBitmap* bitmap, float x, float y) override {
    record({.op = RenderOp::SetSubtitleLayer, .has_bitmap = bitmap != nullptr, .x = x, .y = y});
  }
  rk::platform::GpuDevice& device() override {
    record({.op = RenderOp::Device});
    if (!device_) {
      // A reference has to be returned and there is nothing to refer to, so the failure is
      // reported and the whole test process ends, not just the running test.
      ADD_FAILURE() << "the recording RenderHost has no GPU device";
      std::abort();
    }
    return *device_;
  }
  rk::platform::GpuQueue& queue() override {
    record({.op = RenderOp::Queue});
    return queue_;
  }
  void set_ui_texture(const rk::platform::GpuTexture* texture) override {
    record({.op = RenderOp::SetUiTexture, .has_bitmap = texture != nullptr});
  }
  std::pair<std::uint32_t, std::uint32_t> image_size() const override {
    record({.op = RenderOp::ImageSize});
    return image_;
  }
  void set_edr_headroom(float) override { record({.op = RenderOp::SetEdrHeadroom}); }
  std::optional<bool> hdr_output() const override {
    record({.op = RenderOp::HdrOutput});
    return std::nullopt;
  }
  void poll_device() override { record({.op = RenderOp::PollDevice}); }
  std::expected<bool, rk::render::RenderError> render() override {
    record({.op = RenderOp::Render});
    // Three outcomes: the scripted error, which is used up here, then false for a dropped frame,
    // then true.
    if (std::exchange(render_error_, false)) {
      return std::unexpected(rk::render::RenderError::OutOfMemory);
    }
    return !refused(RenderOp::Render);
  }
  rk::render::UploadProgress upload_slot_step(std::size_t slot,
                                              std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height,
                                              const rk::decode::ColourTransform&, bool, float,
                                              bool, const SlotIdentity& identity) override {
    using rk::render::UploadProgress;
    record({.op = RenderOp::UploadSlotStep,
            .slot = slot,
            .width = width,
            .height = height,
            .identity = identity,
            .pixels = first_pixel(pixels)});
    // Checked before the refusal, so unlike in `upload_slot` an out-of-range call does not use up
    // a scripted one.
    if (slot >= ring_.size()) return UploadProgress::Refused;
    if (refused(RenderOp::UploadSlotStep)) {
      // A refusal also discards the progress made, so the next call for this slot begins again at
      // step one.
      in_parts_.erase(slot);
      return UploadProgress::Refused;
    }
    auto found = in_parts_.find(slot);
    // A different identity for the same slot starts a new upload rather than continuing the old
    // one.
    if (found == in_parts_.end() || found->second.first != identity) {
      // As the renderer: another picture off screen is given up at the start.
      if (presented_ != slot && ring_[slot] != identity) ring_[slot].reset();
      found = in_parts_.insert_or_assign(slot, std::pair{identity, 0}).first;
    }
    // With three steps set, the count goes 1, 2, 3: the first two calls answer Partial and the
    // third goes on to Done.
    if (++found->second.second < upload_steps_) return UploadProgress::Partial;
    in_parts_.erase(found);
    // The slot takes the new identity only here, so `present_slot` does not accept the new picture
    // while it is partly uploaded, unless the slot held that identity before.
    ring_[slot] = identity;
    sizes_[slot] = {width, height};
    return UploadProgress::Done;
  }
  void drop_slot_upload(std::size_t slot) override {
    record({.op = RenderOp::DropSlotUpload, .slot = slot});
    in_parts_.erase(slot);
  }

 private:
  // Const, because queries such as `surface_size` are logged too; the log and the actions are
  // mutable for that reason.
  void record(RenderCall call) const {
    // Read before the call is moved into the log.
    const RenderOp op = call.op;
    calls_.push_back(std::move(call));
    if (auto found = during_.find(op); found != during_.end()) {
      // The action is taken out of the map before it runs, so it can call the same operation
      // without running itself again, or schedule a new action for it.
      auto action = std::move(found->second);
      during_.erase(found);
      action();
    }
  }
  // Each true answer uses up one scripted refusal; a count that has reached 0 is the same as no
  // entry.
  bool refused(RenderOp op) {
    auto found = refusals_.find(op);
    if (found == refusals_.end() || found->second == 0) return false;
    --found->second;
    return true;
  }

  mutable std::vector<RenderCall> calls_;
  mutable std::map<RenderOp, std::function<void()>> during_;
  std::map<RenderOp, int> refusals_;
  bool render_error_ = false;
  std::optional<rk::render::DerivedFit> derive_;
  rk::platform::GpuDevice* device_ = nullptr;
  rk::platform::GpuQueue queue_;
  // The vector's size is the ring's capacity, and an empty optional is an empty slot.
  std::vector<std::optional<SlotIdentity>> ring_;
  std::map<std::size_t, std::pair<std::uint32_t, std::uint32_t>> sizes_;
  std::array<std::optional<SlotIdentity>, 2> stash_;
  // Either none or an index within `ring_`: resetting clears it and remapping moves or clears it.
  std::optional<std::size_t> presented_;
  // The unfinished uploads in parts: slot -> (identity, steps done).
  std::map<std::size_t, std::pair<SlotIdentity, int>> in_parts_;
  int upload_steps_ = 1;
  bool blank_ = false;
  // Starts at 1 by 1, so the surface has a non-zero size even before the first resize.
  std::pair<std::uint32_t, std::uint32_t> surface_{1, 1};
  std::pair<std::uint32_t, std::uint32_t> image_{0, 0};
};

}  // namespace rk::app::testing
