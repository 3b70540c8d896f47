#pragma once
// How this program reads a path on Linux, decided once for every listing, source and tree:
//
// - '/' is the only separator. A '\' is an ordinary byte of a Linux file name; archive member
//   names still turn '\' into '/' (entry_names.h), and a sidecar name holding '\' is refused.
// - Repeated separators collapse and a "." component inside a path is dropped, so a/./b, a//b
//   and a/b/ name the same place.
// - Names are bytes; they are shown and compared as lossy UTF-8 (unicode_text.h).
// - Hidden means a name starting with '.'; symbolic links are never followed into. A link to a
//   regular file is listed as a file under its own path (listing/folder_walk.h).
//
// The file name of a path is its last normal component: "/" and a path ending in ".." have
// none. The parent of a path with a file name is the path without it ("a" has the empty
// parent); a root has no parent.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace rk::source {

// The last normal component of the path, borrowed from path's storage; none for "", "/" and a
// path ending in "..".
std::optional<std::string_view> file_name_of(const std::filesystem::path& path);

// The path without its last component; none when the path is empty or a root. The parent of a
// bare name is the empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// A parent that exists and is not empty.
std::optional<std::filesystem::path> nonempty_parent_of(const std::filesystem::path& path);

// Extension of a file name: the bytes after its last '.'; none for a name without '.', a name
// whose only '.' is its first byte (".jpg"), and "..". A name ending in '.' has an empty one.
std::optional<std::string_view> name_extension(std::string_view name);

// The name without its last extension; the whole name when name_extension gives none.
std::string_view name_stem(std::string_view name);

// The components of a path as the rules above give them: a leading "/" for an absolute path,
// then every non-empty component ("." dropped except at the very start).
std::vector<std::string_view> path_components(const std::filesystem::path& path);

// Component-wise equality ("a//b/" equals "a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The path rebuilt from its components: the form used as a map key so that equal paths hash
// alike.
std::filesystem::path path_key(const std::filesystem::path& path);

// When base's components lead path's, the remaining components joined with '/' (empty when
// they are equal); none otherwise.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& base);

}  // namespace rk::source
