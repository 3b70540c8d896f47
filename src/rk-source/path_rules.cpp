/*
 * Reads Linux paths as lists of components and derives names, parents, keys and relative paths
 * from their bytes alone, without asking the file system. path_components does the splitting for
 * the comparing and rebuilding functions, and is_canonical lets parent_of and path_key skip it.
 * file_name_of scans from the end by itself, so a change to the rules for "." or repeated
 * separators has to be made there too. Returned views point into the argument's storage, which
 * must outlive them.
 */
#include "rk-source/path_rules.h"

namespace rk::source {

namespace {

// A path already in component form: no repeated or trailing separator and no "." component.
// Most paths the program builds are, and need no splitting.
bool is_canonical(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() > 1 && s.back() == '/') return false;
  // A leading "./" takes the slow way although path_components keeps that "."; path_key still
  // gives "./a" for "./a".
  if (s == "." || s.starts_with("./") || s.ends_with("/.")) return false;
  return s.find("//") == std::string_view::npos && s.find("/./") == std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> path_components(const std::filesystem::path& path) {
  const std::string_view s = path.native();
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back(s.substr(0, 1));
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view part = s.substr(i, j - i);
    // A "." survives only at the very start: "./a" gives "." and "a", while "/./a" gives "/" and
    // "a". A ".." stays a component, since folding "a/.." away would be wrong when a is a symbolic
    // link.
    if (!(part == "." && !(out.empty() && i == 0))) out.push_back(part);
    i = j;
    while (i < s.size() && s[i] == '/') ++i;
  }
  return out;
}

std::optional<std::string_view> file_name_of(const std::filesystem::path& path) {
  // From the end, without splitting the whole path: skip trailing separators and "." parts.
  std::string_view s = path.native();
  for (;;) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;  // "" or a root
    const std::size_t slash = s.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (last == ".") {
      if (slash == std::string_view::npos) return std::nullopt;  // "." alone
      // Drops the "." and looks again: "a/b/./" becomes "a/b/.", then "a/b", whose last part is
      // "b".
      s = s.substr(0, slash);
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  const std::string_view s = path.native();
  if (is_canonical(s) && !s.empty() && s != "/") {
    const std::size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) return std::filesystem::path();
    // A slash at 0 is the root itself and has to stay: "/a" gives "/", while "a/b" gives "a".
    return std::filesystem::path(std::string(s.substr(0, slash == 0 ? 1 : slash)));
  }
  auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  parts.pop_back();
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The root component already is a '/', so none is added after it: "/a//b/c/" leaves "/", "a",
    // "b" and gives "/a/b".
    if (i > 0 && !(i == 1 && parts[0] == "/")) out += '/';
    out += parts[i];
  }
  return std::filesystem::path(std::move(out));
}

std::optional<std::filesystem::path> nonempty_parent_of(const std::filesystem::path& path) {
  auto parent = parent_of(path);
  if (!parent || parent->empty()) return std::nullopt;
  return parent;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view name_stem(std::string_view name) {
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return path_components(a) == path_components(b);
}

std::filesystem::path path_key(const std::filesystem::path& path) {
  if (is_canonical(path.native())) return path;
  const auto parts = path_components(path);
  std::string out;
  out.reserve(path.native().size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && !(i == 1 && parts[0] == "/")) out += '/';
    out += parts[i];
  }
  return std::filesystem::path(std::move(out));
}

std::optional<std::filesystem::path> relative_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& base) {
  const auto p = path_components(path);
  const auto b = path_components(base);
  if (b.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Whole components are compared, so "a/bc" is not below "a/b" although its bytes start the
    // same way; "a/b/c" below "a" gives "b/c".
    if (p[i] != b[i]) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = b.size(); i < p.size(); ++i) {
    if (i > b.size()) out += '/';
    out += p[i];
  }
  return std::filesystem::path(std::move(out));
}

}  // namespace rk::source
