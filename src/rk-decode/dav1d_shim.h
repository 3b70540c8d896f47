#pragma once
// The only door to the dav1d library: plain functions over dav1d's own records, so that no
// other file includes dav1d's headers. Records come from these functions and go back to them.
// A decoder context is used by one thread at a time (dav1d runs its own worker threads inside
// it); data and picture records belong to the thread that made them.

#include <cstddef>
#include <cstdint>

struct Dav1dContext;
struct Dav1dData;
struct Dav1dPicture;

namespace rk::decode {

// Most pixels dav1d may allocate for one picture; larger frames fail inside the decoder.
inline constexpr unsigned kMaxAv1PicturePixels = 268'435'456;

// dav1d with the thread count and maximum frame delay (each when at least 1) and its logging
// switched off; null when dav1d_open fails.
Dav1dContext* dav1d_shim_open(int threads, int frame_delay);
void dav1d_shim_close(Dav1dContext* context);  // null is ignored

// Whether the linked library's interface is one we are written for: API major 6 (dav1d 1.0,
// as Debian 12 ships it) or 7; the calls used are the same in both.
bool dav1d_shim_version_ok();
bool dav1d_api_version_supported(unsigned api_version);
// The library's version text.
const char* dav1d_shim_version();

// Wraps bytes that stay the caller's (nothing is copied or freed by dav1d), with index as the
// timestamp the pictures decoded from them carry; null when allocation or wrapping fails.
Dav1dData* dav1d_shim_data_new(const std::uint8_t* bytes, std::size_t length, std::int64_t index);
void dav1d_shim_data_free(Dav1dData* data);  // null is ignored
std::size_t dav1d_shim_data_remaining(const Dav1dData* data);

// dav1d's "try again" code (DAV1D_ERR(EAGAIN)).
bool dav1d_shim_is_again(int code);
int dav1d_shim_send(Dav1dContext* context, Dav1dData* data);

Dav1dPicture* dav1d_shim_picture_new();  // zeroed; null when allocation fails
int dav1d_shim_get_picture(Dav1dContext* context, Dav1dPicture* picture);
void dav1d_shim_picture_free(Dav1dPicture* picture);  // null is ignored

int dav1d_shim_picture_width(const Dav1dPicture* picture);
int dav1d_shim_picture_height(const Dav1dPicture* picture);
int dav1d_shim_picture_layout(const Dav1dPicture* picture);  // 0 I400, 1 I420, 2 I422, 3 I444
int dav1d_shim_picture_bpc(const Dav1dPicture* picture);
// The data of plane 0-2; null for any other index.
const std::uint8_t* dav1d_shim_picture_plane(const Dav1dPicture* picture, int index);
std::ptrdiff_t dav1d_shim_picture_stride(const Dav1dPicture* picture, bool chroma);
std::int64_t dav1d_shim_picture_timestamp(const Dav1dPicture* picture);
// From the picture's sequence header: -1 (range: 0) when it has none.
int dav1d_shim_sequence_transfer(const Dav1dPicture* picture);
int dav1d_shim_sequence_matrix(const Dav1dPicture* picture);
int dav1d_shim_sequence_colour_range(const Dav1dPicture* picture);

}  // namespace rk::decode
