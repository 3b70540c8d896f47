#pragma once
// Folders that must belong to this user alone: the single-instance runtime folder and the
// per-volume trash folders. Other users must neither read them nor plant files or links there.

#include <expected>
#include <filesystem>

#include "io_error.h"

namespace rk::platform {

// Creates folder with mode 0700 when it is missing (its parent must exist), then checks it: a
// real folder, not a link, owned by this process's user. A folder of ours that others may enter
// is closed to them (mode 0700). Refused with PermissionDenied (os code EACCES) when someone else
// owns it and InvalidData (ENOTDIR) when it is a link or not a folder.
std::expected<void, IoError> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace rk::platform
