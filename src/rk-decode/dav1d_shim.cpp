/*
 * Forwards single steps of dav1d's send and receive cycle and leaves the loop to the caller: open
 * a context, wrap bytes, send them, fetch pictures, free the records, close. The records are
 * zeroed heap blocks, so one that dav1d never filled is released the same way as a filled one. The
 * index given with the bytes travels through dav1d as a timestamp and comes back on the picture.
 * Results of sending and fetching pass through unchanged, so the caller needs the "again" test to
 * tell waiting from failure.
 */
#include "rk-decode/dav1d_shim.h"

#include <dav1d/dav1d.h>
#include <dav1d/version.h>

#include <cerrno>
#include <cstdlib>

namespace rk::decode {
namespace {

// The bytes stay owned by the caller.
void keep_bytes(const std::uint8_t*, void*) {}

}  // namespace

Dav1dContext* dav1d_shim_open(int threads, int frame_delay) {
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  // Values below 1 keep the defaults that dav1d_default_settings has just filled in, so that call
  // must come first.
  if (threads >= 1) settings.n_threads = threads;
  if (frame_delay >= 1) settings.max_frame_delay = frame_delay;
  settings.frame_size_limit = kMaxAv1PicturePixels;
  settings.logger.cookie = nullptr;
  settings.logger.callback = nullptr;
  Dav1dContext* context = nullptr;
  if (dav1d_open(&context, &settings) < 0) return nullptr;
  return context;
}

void dav1d_shim_close(Dav1dContext* context) {
  // dav1d_close clears only this local copy of the pointer; the caller's own copy must not be used
  // afterwards.
  if (context) dav1d_close(&context);
}

bool dav1d_api_version_supported(unsigned api_version) {
  // The major version sits in bits 16 to 23: 0x060800 gives 6.
  const unsigned major = (api_version >> 16) & 0xFF;
  return major == 6 || major == 7;
}

bool dav1d_shim_version_ok() {
  // dav1d 1.0 has no call that reports its interface version; the library's soname carries the
  // API major version, so the loaded library's is the one of the headers we were built with.
  constexpr unsigned kApiVersion =
      (DAV1D_API_VERSION_MAJOR << 16) | (DAV1D_API_VERSION_MINOR << 8) | DAV1D_API_VERSION_PATCH;
  return dav1d_api_version_supported(kApiVersion);
}

const char* dav1d_shim_version() { return dav1d_version(); }

// dav1d can still reference the bytes after a send, so they must outlive its use of them, not just
// this record.
Dav1dData* dav1d_shim_data_new(const std::uint8_t* bytes, std::size_t length, std::int64_t index) {
  auto* data = static_cast<Dav1dData*>(std::calloc(1, sizeof(Dav1dData)));
  if (!data) return nullptr;
  if (dav1d_data_wrap(data, bytes, length, keep_bytes, nullptr) < 0) {
    std::free(data);
    return nullptr;
  }
  // Set after wrapping, because dav1d_data_wrap resets the record's metadata.
  data->m.timestamp = index;
  return data;
}

void dav1d_shim_data_free(Dav1dData* data) {
  if (!data) return;
  // Drops the reference to any unsent bytes; the free after it releases only the record.
  dav1d_data_unref(data);
  std::free(data);
}

std::size_t dav1d_shim_data_remaining(const Dav1dData* data) { return data->sz; }

bool dav1d_shim_is_again(int code) { return code == DAV1D_ERR(EAGAIN); }

int dav1d_shim_send(Dav1dContext* context, Dav1dData* data) {
  return dav1d_send_data(context, data);
}

Dav1dPicture* dav1d_shim_picture_new() {
  return static_cast<Dav1dPicture*>(std::calloc(1, sizeof(Dav1dPicture)));
}

int dav1d_shim_get_picture(Dav1dContext* context, Dav1dPicture* picture) {
  return dav1d_get_picture(context, picture);
}

void dav1d_shim_picture_free(Dav1dPicture* picture) {
  if (!picture) return;
  dav1d_picture_unref(picture);
  std::free(picture);
}

int dav1d_shim_picture_width(const Dav1dPicture* picture) { return picture->p.w; }
int dav1d_shim_picture_height(const Dav1dPicture* picture) { return picture->p.h; }
int dav1d_shim_picture_layout(const Dav1dPicture* picture) { return picture->p.layout; }
int dav1d_shim_picture_bpc(const Dav1dPicture* picture) { return picture->p.bpc; }

const std::uint8_t* dav1d_shim_picture_plane(const Dav1dPicture* picture, int index) {
  if (index < 0 || index > 2) return nullptr;
  // Above 8 bits per component the plane holds two-byte samples behind this byte pointer.
  return static_cast<const std::uint8_t*>(picture->data[index]);
}

std::ptrdiff_t dav1d_shim_picture_stride(const Dav1dPicture* picture, bool chroma) {
  // In bytes; both chroma planes share entry 1.
  return picture->stride[chroma ? 1 : 0];
}

std::int64_t dav1d_shim_picture_timestamp(const Dav1dPicture* picture) {
  return picture->m.timestamp;
}

int dav1d_shim_sequence_transfer(const Dav1dPicture* picture) {
  return picture->seq_hdr ? static_cast<int>(picture->seq_hdr->trc) : -1;
}

int dav1d_shim_sequence_matrix(const Dav1dPicture* picture) {
  return picture->seq_hdr ? static_cast<int>(picture->seq_hdr->mtrx) : -1;
}

int dav1d_shim_sequence_colour_range(const Dav1dPicture* picture) {
  return picture->seq_hdr ? picture->seq_hdr->color_range : 0;
}

}  // namespace rk::decode
