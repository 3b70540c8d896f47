/*
 * Builds the viewer's desktop entry and icon, puts them in the user's data folder, and edits the
 * lists that tie MIME types to desktop entries. Extensions pass through a fixed table to a list of
 * unique MIME types, which feeds both the entry's MimeType key and the xdg-mime command line.
 * Registering and unregistering share one filter over the association lists: registering limits it
 * to folders, unregistering lets it cover all types. The functions keep no state between calls;
 * the folders come in as an argument, so a caller can point them at any place. Apart from
 * unregistering, which ignores failures, errors come back as values.
 */
#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include "desktop_entry.h"
#include "env.h"
#include "files.h"
#include "process.h"
#include "product.h"
#include "utf8_text.h"

namespace rk::platform {

namespace fs = std::filesystem;

namespace {

// The entry's Icon key holds this bare name and desktop_icon_file adds ".svg" to it, so the key
// and the file on disk stay in step. Desktops look up a bare name in the icon theme folders, which
// is why no path is written.
constexpr const char* kIconName = "LumoraViewer";

// The application icon: a picture (sun and hills) on the product's orange.
constexpr std::string_view kIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <rect x="8" y="8" width="112" height="112" rx="24" fill="#FF4915"/>
  <rect x="24" y="30" width="80" height="68" rx="8" fill="#FFFFFF"/>
  <circle cx="80" cy="50" r="8" fill="#FF4915"/>
  <path d="M28 94 L54 60 L72 82 L82 70 L100 94 Z" fill="#FF4915"/>
</svg>
)";

// Extensions are stored in lower case with their dot, because mime_type_of_extension lowers its
// input and then compares for equality. Several extensions may share a type; file_mime_types folds
// them into one.
struct ExtensionType {
  std::string_view extension, mime;
};

// The shared MIME-info database's names for the extensions the viewer opens.
constexpr ExtensionType kExtensionTypes[] = {
    {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},       {".jfif", "image/jpeg"},
    {".png", "image/png"},        {".gif", "image/gif"},
    {".bmp", "image/bmp"},        {".tif", "image/tiff"},
    {".tiff", "image/tiff"},      {".webp", "image/webp"},
    {".heic", "image/heic"},      {".heif", "image/heif"},
    {".avif", "image/avif"},      {".jxl", "image/jxl"},
    {".zip", "application/zip"},  {".7z", "application/x-7z-compressed"},
    {".mp4", "video/mp4"},        {".m4v", "video/x-m4v"},
    {".mov", "video/quicktime"},  {".qt", "video/quicktime"},
    {".mkv", "video/x-matroska"}, {".webm", "video/webm"},
    {".avi", "video/x-msvideo"},  {".wmv", "video/x-ms-wmv"},
    {".asf", "video/x-ms-asf"},   {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},      {".mts", "video/mp2t"},
    {".m2ts", "video/mp2t"},      {".3gp", "video/3gpp"},
    {".3g2", "video/3gpp2"},
};

// One argument of the Exec key: quoted when it holds a reserved character, with the quote, the
// backquote, '$' and the backslash escaped inside the quotes; '%' doubled (a field code
// otherwise).
std::string exec_argument(std::string_view arg) {
  // '%' is not in this set: it is doubled but does not call for quotes by itself, so
  // /x/100%/lumora becomes /x/100%%/lumora, unquoted.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote = arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out.push_back('"');
  for (const char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    // All four characters are also in kReserved, so an argument that holds one is quoted as a
    // whole. Other reserved characters, such as a blank or an apostrophe, need the quotes but no
    // backslash.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

// A value of type string in a desktop file: backslash and the control characters escaped.
std::string escaped_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      // A reader of the file undoes this layer first, so a backslash that exec_argument put in
      // must be doubled here to survive until the command line is parsed.
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// This list lies under the configuration folder, whereas the cache lies beside the entries in the
// data folder.
fs::path mimeapps_list(const DesktopFolders& folders) {
  return folders.config_home / "mimeapps.list";
}

fs::path mime_cache(const DesktopFolders& folders) {
  return folders.data_home / "applications" / "mimeinfo.cache";
}

// The groups of desktop entries by MIME type that name this entry: mimeapps.list's and the cache's.
constexpr std::string_view kListGroups[] = {"[Default Applications]", "[Added Associations]"};
constexpr std::string_view kCacheGroups[] = {"[MIME Cache]"};

// A list of desktop entries by MIME type (mimeapps.list, mimeinfo.cache) without this entry's
// name in `groups`, under every type or only under `only_type`, and how many of its types named
// it; none when it was not there.
std::optional<std::pair<std::string, std::size_t>> without_this_entry(
    const std::string& text, std::span<const std::string_view> groups,
    std::optional<std::string_view> only_type) {
  // Works line by line and copies what it does not change, so comments, blank lines and other
  // groups keep their place and order. With the cache group,
  // "image/gif=LumoraViewer.desktop;other.desktop;" becomes "image/gif=other.desktop;" and counts
  // as one type. The result ends in a newline even if the text did not.
  std::istringstream in(text);
  std::string out, line, group;
  std::size_t removed_from = 0;
  while (std::getline(in, line)) {
    // The current group carries over to the lines after its header, until the next header replaces
    // it.
    if (line.starts_with('[')) group = trim_white_space(line);
    const auto equals = line.find('=');
    const bool listed_group = std::ranges::find(groups, group) != groups.end();
    // On a line without '=', `equals` is npos and the whole line is taken as the type; the test
    // for npos below then keeps such a line from being edited.
    const bool listed_type =
        !only_type || trim_white_space(std::string_view(line).substr(0, equals)) == *only_type;
    if (listed_group && listed_type && equals != std::string::npos && !line.starts_with('#')) {
      std::string kept;
      std::istringstream ids(line.substr(equals + 1));
      bool removed = false;
      for (std::string id; std::getline(ids, id, ';');) {
        const std::string_view name = trim_white_space(id);
        if (name == kDesktopEntryName) {
          removed = true;
        } else if (!name.empty()) {
          kept += std::string(name) + ";";
        }
      }
      // A line that does not name this entry goes out exactly as it came; only an edited one gets
      // its names rebuilt, without blanks or empty items and with a closing ';'.
      if (removed) {
        ++removed_from;
        if (kept.empty()) continue;  // the key named only this entry
        line = line.substr(0, equals + 1) + kept;
      }
    }
    out += line + "\n";
  }
  // Returning none rather than an equal text lets drop_this_entry skip the write, so a list
  // without this entry is not touched.
  if (removed_from == 0) return std::nullopt;
  return std::pair(std::move(out), removed_from);
}

// Rewrites the list at `path` as without_this_entry has it, answering how many of its types
// named this entry; a list that is not there, or names no such entry, is left alone.
std::expected<std::size_t, IoError> drop_this_entry(const fs::path& path,
                                                    std::span<const std::string_view> groups,
                                                    std::optional<std::string_view> only_type) {
  auto bytes = read_file(path, 16 << 20);
  if (!bytes) {
    // Many users have no such list, so its absence counts as zero types removed; other read errors
    // go to the caller.
    if (bytes.error().kind() == IoErrorKind::NotFound) return 0;
    return std::unexpected(bytes.error());
  }
  auto kept = without_this_entry(std::string(bytes->begin(), bytes->end()), groups, only_type);
  if (!kept) return 0;
  if (auto replaced = replace_file_atomically(path, kept->first); !replaced) {
    return std::unexpected(replaced.error());
  }
  return kept->second;
}

// Folders that already exist are no error, which lets registration run again. A regular file in
// the way is one, and it is reported before anything is written.
std::expected<void, IoError> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(IoError::from_errno(error.value(), "mkdir " + folder.native()));
  return {};
}

}  // namespace

// The file name doubles as the entry's identifier: mimeapps.list and the cache refer to it by
// kDesktopEntryName, the same constant that the removal looks for.
fs::path desktop_entry_file(const DesktopFolders& folders) {
  return folders.data_home / "applications" / kDesktopEntryName;
}

fs::path desktop_icon_file(const DesktopFolders& folders) {
  return folders.data_home / "icons" / "hicolor" / "scalable" / "apps" /
         (std::string(kIconName) + ".svg");
}

std::expected<DesktopFolders, IoError> desktop_folders() {
  const auto base = [](const char* variable, const char* under_home) -> std::optional<fs::path> {
    // A relative value is passed over, as the base directory rules ask, and HOME is tried instead.
    // With HOME=/home/u and XDG_DATA_HOME=data, the data folder is /home/u/.local/share.
    if (auto value = env_value(variable); value && !value->empty() && (*value)[0] == '/') {
      return fs::path(*value);
    }
    if (auto home = env_value("HOME"); home && !home->empty()) return fs::path(*home) / under_home;
    return std::nullopt;
  };
  auto data = base("XDG_DATA_HOME", ".local/share");
  auto config = base("XDG_CONFIG_HOME", ".config");
  // Both folders are needed, since registering also edits the list in the configuration folder.
  if (!data || !config) {
    return std::unexpected(
        IoError(IoErrorKind::NotFound, "no data folder: neither XDG_DATA_HOME nor HOME is set"));
  }
  return DesktopFolders{*data, *config};
}

std::string mime_type_of_extension(std::string_view extension) {
  const std::string lower = ascii_lower(extension);
  for (const auto& known : kExtensionTypes) {
    if (known.extension == lower) return std::string(known.mime);
  }
  return {};
}

std::vector<std::string> file_mime_types(const DesktopEntrySpec& spec) {
  std::vector<std::string> types;
  for (const auto& extension : spec.extensions) {
    std::string type = mime_type_of_extension(extension);
    // The search through the types found so far keeps the first place of each: .jpg, .JPEG, .mkv,
    // .unknown give image/jpeg, video/x-matroska. Extensions without a type drop out silently.
    if (!type.empty() && std::ranges::find(types, type) == types.end()) {
      types.push_back(std::move(type));
    }
  }
  return types;
}

std::expected<std::string, IoError> desktop_entry_text(const DesktopEntrySpec& spec) {
  const std::string& program = spec.executable.native();
  // Desktop files are UTF-8 text, so a path with other bytes could not be written faithfully. The
  // message uses a lossy copy to stay printable.
  if (!is_valid_utf8(program)) {
    return std::unexpected(IoError(IoErrorKind::InvalidData,
                                   "the program's path is not valid text: " + lossy_utf8(program)));
  }
  std::string mime;
  for (const auto& type : file_mime_types(spec)) mime += type + ";";
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.4\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "GenericName=Image Viewer\n";
  text += "Comment=An ultra-fast image and video viewer\n";
  text += "Icon=" + std::string(kIconName) + "\n";
  // TryExec is a plain path, not a command line, so it gets the string escaping but neither quotes
  // nor doubled '%'.
  text += "TryExec=" + escaped_value(program) + "\n";
  // The order matters: quoting for the command line comes first, then escaping for the file. A '$'
  // in the path becomes \$ and then \\$. %F is added afterwards because it must stay a field code,
  // which the desktop replaces with the chosen files.
  text += "Exec=" + escaped_value(exec_argument(program)) + " %F\n";
  text += "Terminal=false\n";
  text += "Categories=Graphics;Viewer;\n";
  text += "MimeType=" + mime + "\n";
  return text;
}

std::expected<void, IoError> register_desktop_entry(const DesktopEntrySpec& spec,
                                                    const DesktopFolders& folders) {
  // Everything is made before anything is written.
  auto text = desktop_entry_text(spec);
  if (!text) return std::unexpected(text.error());
  const fs::path entry = desktop_entry_file(folders);
  const fs::path icon = desktop_icon_file(folders);
  // Both folders are made before either file, so a folder that cannot be made fails the call while
  // no icon or entry has been written.
  if (auto made = create_folders(icon.parent_path()); !made) return made;
  if (auto made = create_folders(entry.parent_path()); !made) return made;

  std::error_code ignored;
  // Remembered before the write, so that a failed update does not delete the icon an earlier
  // registration still relies on.
  const bool icon_was_there = fs::exists(icon, ignored);
  if (auto written = replace_file_atomically(icon, kIconSvg); !written) return written;
  if (auto written = replace_file_atomically(entry, *text); !written) {
    // No icon left behind without its entry.
    if (!icon_was_there) fs::remove(icon, ignored);
    return written;
  }
  // An older entry listed folders, and its "Set default…" made it their default.
  using Groups = std::span<const std::string_view>;
  const std::pair<fs::path, Groups> lists[] = {{mimeapps_list(folders), kListGroups},
                                               {mime_cache(folders), kCacheGroups}};
  for (const auto& [list, groups] : lists) {
    // Limited to folders, so the file types a user has given to the viewer survive an update.
    if (auto dropped = drop_this_entry(list, groups, kFolderMimeType); !dropped) {
      return std::unexpected(dropped.error());
    }
  }
  return {};
}

DesktopEntryRemoval unregister_desktop_entry(const DesktopFolders& folders) {
  DesktopEntryRemoval removal;
  std::error_code ignored;
  // remove answers false both for a missing file and for a failure, so a false flag only tells
  // that nothing was deleted by this call.
  removal.entry = fs::remove(desktop_entry_file(folders), ignored);
  removal.icon = fs::remove(desktop_icon_file(folders), ignored);
  removal.mimeapps = mimeapps_list(folders);
  // No type given means all of them. A list that could not be read or rewritten counts as 0, like
  // one that never named the entry.
  removal.associations = drop_this_entry(removal.mimeapps, kListGroups, std::nullopt).value_or(0);
  (void)drop_this_entry(mime_cache(folders), kCacheGroups, std::nullopt);
  return removal;
}

std::expected<std::vector<std::string>, IoError> set_default_viewer(const DesktopEntrySpec& spec,
                                                                    const DesktopFolders& folders) {
  std::vector<std::string> types = file_mime_types(spec);
  // Checked before the launch, so xdg-mime is never run without a type.
  if (types.empty()) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, "no file type to be the default for"));
  }
  ProgramLaunch launch;
  launch.argv = {"xdg-mime", "default", kDesktopEntryName};
  launch.argv.insert(launch.argv.end(), types.begin(), types.end());
  // Hands over the caller's folders, so that xdg-mime works on the same places as the other
  // functions here, even when they differ from the user's own.
  launch.environment = {{"XDG_DATA_HOME", folders.data_home.native()},
                        {"XDG_CONFIG_HOME", folders.config_home.native()}};
  std::string errors;
  launch.standard_error = &errors;
  auto status = run_program(launch);
  if (!status) return std::unexpected(status.error());
  if (*status != 0) {
    std::string line;
    std::istringstream lines(errors);
    // Skips lines that are empty once trailing blanks and carriage returns are cut, and stops at
    // the first with text. If none has any, `line` ends up empty and the exit status is told
    // instead.
    while (line.empty() && std::getline(lines, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    }
    if (line.empty()) line = "xdg-mime default: exit status " + std::to_string(*status);
    return std::unexpected(IoError(IoErrorKind::Other, lossy_utf8(line)));
  }
  // These are the types asked for; after a zero exit status the list is not read back to confirm
  // them.
  return types;
}

}  // namespace rk::platform
