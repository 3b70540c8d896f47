#pragma once
// RenderHost: the one interface through which the viewer engine and the shell drive the GPU
// renderer, its 34 operations declared in slot order. No operation blocks on the GPU. The whole
// uploads (upload_image, upload_slot) take as long as their picture's size asks; the upload in
// parts (upload_slot_step) bounds the work of each call, for pictures of any size. A refused call
// changes nothing; refusals are printed on stderr as "[rk-render] " lines.
//
// Threads: every operation on the event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rk-decode/colour_transform.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/hud_bitmap.h"
#include "rk-render/planar_frame.h"
#include "rk-render/slot_identity.h"
#include "rk-render/view_transform.h"

namespace rk::render {

// The one error of a frame: the GPU ran out of memory. Fatal for the caller, which prints
// "fatal render error: OutOfMemory".
enum class RenderError : std::uint8_t { OutOfMemory };

// "OutOfMemory".
const char* render_error_name(RenderError error);

// What derive_fit made: the derived texture's size in bytes and pixels.
struct DerivedFit {
  std::uint64_t bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const DerivedFit&) const = default;
};

// What a step of an upload in parts did.
enum class UploadProgress : std::uint8_t {
  Refused,  // the slot does not take the picture (beyond the capacity, pixels short, a GPU
            // failure): nothing of it is kept
  Waiting,  // the texture's storage is still being made; call again on a later tick
  Partial,  // a part is done; call again
  Done,     // the slot holds the picture
};

class RenderHost {
 public:
  virtual ~RenderHost() = default;

  // 0. A new surface size; a zero side or the current size does nothing. Reconfigures the
  // surface, makes a new scene target and places the picture and every HUD layer again.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  // 1. Uploads one whole image (RGBA8 sRGB-encoded straight alpha, or RGBA half floats in linear
  // light) and shows it as the Single picture.
  virtual void upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                            std::uint32_t height, const decode::ColourTransform& colour,
                            bool is_f16, float peak) = 0;
  // 2. Shows a planar (NV12 / P010) video frame as the Single picture, converted in the scene
  // shader, or on the CPU when RK_VIDEO_CPU_CONVERT is "1" or P010 cannot be sampled.
  virtual void upload_video_frame(std::span<const std::uint8_t> luma,
                                  std::span<const std::uint8_t> chroma, std::uint32_t width,
                                  std::uint32_t height, const PlanarFrameInfo& info) = 0;
  // 3. P010 planes can be sampled on the GPU.
  virtual bool supports_p010() const = 0;
  // 4. upload_video_frame of an 8-bit frame with peak 1 and the transfer of `colour`.
  virtual void upload_video_frame_sdr(std::span<const std::uint8_t> luma,
                                      std::span<const std::uint8_t> chroma, std::uint32_t width,
                                      std::uint32_t height, std::uint8_t range, std::uint8_t matrix,
                                      const decode::ColourTransform& colour) = 0;
  // 5. From now on only the background is drawn; the ring and the Single picture are kept.
  virtual void show_blank() = 0;
  // 6. Stores the view and places the picture again.
  virtual void set_view_transform(const ViewTransform& view) = 0;
  // 7. The overlay layer at the bottom-right corner; null removes it.
  virtual void set_overlay_layer(const HudBitmap* bitmap, std::uint32_t right_margin,
                                 std::uint32_t bottom_margin) = 0;
  // 8. The info line at `margin` above the bottom; align 0 left, 1 centred, else right.
  virtual void set_info_line_layer(const HudBitmap* bitmap, std::uint32_t margin,
                                   std::uint8_t align) = 0;
  // 9. A ring of `capacity` empty slots; the presented slot's picture stays on screen as the held
  // texture.
  virtual void reset_ring(std::size_t capacity) = 0;
  // 10. A ring of `capacity` slots into which each (old, new) move carries its texture (the
  // first move into a slot wins); the new slots that received one, in move order.
  virtual std::vector<std::size_t> remap_ring(
      std::size_t capacity, std::span<const std::pair<std::size_t, std::size_t>> moves) = 0;
  // 11. Uploads into a ring slot, with a mip chain when `mips` is set, without changing what is
  // on display; false when the slot does not hold the image now.
  virtual bool upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels,
                           std::uint32_t width, std::uint32_t height,
                           const decode::ColourTransform& colour, bool is_f16, float peak,
                           bool mips, const SlotIdentity& identity) = 0;
  // 12. Resamples the source (ring slot `source`, or the held texture when `from_ring` is false)
  // on the GPU to its fit into the viewport, into ring slot `target` under `identity`; nothing
  // when declined (the target slot is left as it was).
  virtual std::optional<DerivedFit> derive_fit(bool from_ring, std::size_t source,
                                               std::size_t target, std::uint32_t viewport_width,
                                               std::uint32_t viewport_height, std::uint32_t lobes,
                                               std::int32_t mip_bias,
                                               const SlotIdentity& identity) = 0;
  // 13. Shows the slot only when it holds exactly `expected`.
  virtual bool present_slot(std::size_t slot, const SlotIdentity& expected) = 0;
  // 14. Stash entry 0 or 1 keeps the presented ring slot's texture.
  virtual bool stash_fit(std::size_t stash, std::size_t slot) = 0;
  // 15. Shows a stash entry as the held texture; false when it is empty.
  virtual bool present_stash(std::size_t stash) = 0;
  // 16. Empties a stash entry.
  virtual void drop_stash(std::size_t stash) = 0;
  // 17. The configured surface size.
  virtual std::pair<std::uint32_t, std::uint32_t> surface_size() const = 0;
  // 18. The letterbox colour, sRGB bytes; the next scene pass clears with it.
  virtual void set_background(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
  // 19. The band at the top kept free for the toolbar, used from the next placement on.
  virtual void set_toolbar_inset(std::uint32_t pixels) = 0;
  // 20. The toast, centred at `bottom_margin` above the bottom.
  virtual void set_toast_layer(const HudBitmap* bitmap, std::uint32_t bottom_margin) = 0;
  // 21. The loading pie in the top-right corner.
  virtual void set_pie_layer(const HudBitmap* bitmap, std::uint32_t margin) = 0;
  // 22. The folder tree in the top-left corner.
  virtual void set_tree_layer(const HudBitmap* bitmap, std::uint32_t margin) = 0;
  // 23. The subtitle with its top-left corner at (x, y); drawn first among the layers.
  virtual void set_subtitle_layer(const HudBitmap* bitmap, float x, float y) = 0;
  // 24, 25. The GPU device and queue, for the UI renderer and other GPU work of the shell.
  virtual platform::GpuDevice& device() = 0;
  virtual platform::GpuQueue& queue() = 0;
  // 26. The UI overlay texture (Rgba8UnormSrgb, premultiplied), composited last over the whole
  // window; null removes it.
  virtual void set_ui_texture(const platform::GpuTexture* texture) = 0;
  // 27. The size of the picture on display.
  virtual std::pair<std::uint32_t, std::uint32_t> image_size() const = 0;
  // 28. The highlight roll-off headroom of the present pass on an HDR surface, at least 1.
  virtual void set_edr_headroom(float headroom) = 0;
  // 29. None on an SDR surface; otherwise whether the output was detected as HDR.
  virtual std::optional<bool> hdr_output() const = 0;
  // 30. Runs the completions of finished GPU work without waiting (staging buffers return to the
  // upload ring's pool); the engine calls it after every frame.
  virtual void poll_device() = 0;
  // 31. Draws and presents one frame: true when presented, false when dropped (the surface timed
  // out, or was outdated or lost and reconfigured); the caller draws again on its next tick.
  virtual std::expected<bool, RenderError> render() = 0;
  // 32. upload_slot in parts: each call does a bounded part of the work (the texture's storage is
  // made on a thread of the renderer's own, rows of level 0, then bands of the mip chain) and
  // answers Waiting or Partial until the last, which answers Done with the slot holding the
  // picture as upload_slot leaves it. The same arguments go to every call, and the pixels must
  // stay where they are until then; another picture or identity for the slot starts over. Until
  // Done the slot keeps its occupant when that is on display or has the same identity (a preview
  // whose sharp picture this is), else holds nothing. Other slots' uploads in parts are left as
  // they are.
  virtual UploadProgress upload_slot_step(std::size_t slot, std::span<const std::uint8_t> pixels,
                                          std::uint32_t width, std::uint32_t height,
                                          const decode::ColourTransform& colour, bool is_f16,
                                          float peak, bool mips,
                                          const SlotIdentity& identity) = 0;
  // 33. Gives up the unfinished upload in parts into the slot, releasing what it made; nothing
  // when there is none. reset_ring and remap_ring give up every one, and upload_slot and
  // derive_fit the one of the slot they fill.
  virtual void drop_slot_upload(std::size_t slot) = 0;
};

}  // namespace rk::render
