/*
 * Runs the desktop entry functions against scratch XDG folders and checks the files they leave
 * there. Entry texts are compared key by key and also handed to desktop-file-validate, so that
 * program must be installed. Two tests of the default viewer put a script named xdg-mime first on
 * PATH to record its arguments or to fail on demand. The last one uses the system's xdg-mime to
 * follow a whole cycle of registering, becoming the default and unregistering beside another
 * program's entry.
 */
#include "rk-platform/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "rk-platform/test_processes.h"
#include "support/scoped_env.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::run_and_read;
using testing::ScratchFolder;

// A file that cannot be opened reads as an empty string, so a failed comparison may also mean that
// the file is missing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is on disk before the next step reads or runs it.
void write_file_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The viewer's own file types, as the shell registers them.
const std::vector<std::string> kExtensions = {
    ".jpg",  ".jpeg", ".jpe", ".jfif", ".png",  ".gif", ".bmp",  ".tif", ".tiff", ".webp", ".heic",
    ".heif", ".avif", ".jxl", ".zip",  ".7z",   ".mp4", ".m4v",  ".mov", ".qt",   ".mkv",  ".webm",
    ".avi",  ".wmv",  ".asf", ".mpg",  ".mpeg", ".mts", ".m2ts", ".3gp", ".3g2"};

// Each test gets a new fixture and may change folders_ or spec_ freely before calling the
// functions.
class DesktopEntryTest : public ::testing::Test {
 protected:
  // Both paths are spelled out here instead of taken from desktop_entry_file and
  // desktop_icon_file, so a change of location there shows up as a failure.
  fs::path entry() const { return folders_.data_home / "applications" / kDesktopEntryName; }
  fs::path icon() const {
    return folders_.data_home / "icons/hicolor/scalable/apps/LumoraViewer.svg";
  }
  // argv run with this test's XDG folders.
  std::vector<std::string> in_folders(std::vector<std::string> argv) const {
    // Goes through env so that only the child process sees these folders; the test's own
    // environment stays as it is.
    argv.insert(argv.begin(), {"env", "XDG_DATA_HOME=" + folders_.data_home.native(),
                               "XDG_CONFIG_HOME=" + folders_.config_home.native()});
    return argv;
  }

  // Must stay declared ahead of folders_, whose initializer uses it: members are initialized in
  // order of declaration.
  ScratchFolder scratch_{"desktop"};
  DesktopFolders folders_{scratch_ / "data", scratch_ / "config"};
  // Nothing needs to exist at this path, since registering only writes it into the entry. Tests
  // that depend on the program being there set their own.
  DesktopEntrySpec spec_{"/opt/lumora/bin/lumora", kExtensions};
};

TEST_F(DesktopEntryTest, EntryIsValidAndListsEveryType) {
  ASSERT_TRUE(register_desktop_entry(spec_, folders_));
  const std::string text = read_text(entry());
  EXPECT_NE(text.find("\nName=Lumora Viewer\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/lumora/bin/lumora %F\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=LumoraViewer\n"), std::string::npos);
  // The 31 extensions fold into 24 types, in order of first appearance: .jpg, .jpeg, .jpe and
  // .jfif all give the one image/jpeg. The line breaks at both ends of the pattern make it match
  // the whole key, so an additional type such as inode/directory would fail it.
  EXPECT_NE(text.find("\nMimeType=image/jpeg;image/png;image/gif;image/bmp;image/tiff;image/webp;"
                      "image/heic;image/heif;image/avif;image/jxl;application/zip;"
                      "application/x-7z-compressed;video/mp4;video/x-m4v;video/quicktime;"
                      "video/x-matroska;video/webm;video/x-msvideo;video/x-ms-wmv;"
                      "video/x-ms-asf;video/mpeg;video/mp2t;video/3gpp;video/3gpp2;\n"),
            std::string::npos)
      << text;
  // An extension missing from the table would drop out of the entry without an error, so each one
  // is asked for separately.
  for (const auto& extension : kExtensions) EXPECT_NE(mime_type_of_extension(extension), "");
  EXPECT_EQ(mime_type_of_extension(".JPG"), "image/jpeg");
  EXPECT_EQ(mime_type_of_extension(".txt"), "");

  // Silence is required as well as exit code 0, so that mere warnings fail the test too.
  const auto [code, complaints] = run_and_read({"desktop-file-validate", entry().native()});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(complaints, "");
  EXPECT_NE(read_text(icon()).find("<svg"), std::string::npos);
}

// Works on the text alone, without touching the disk. The expected values are raw strings, so
// their backslashes are the ones that stand in the file.
TEST_F(DesktopEntryTest, ProgramPathIsQuotedForTheExecKey) {
  struct Case {
    const char* program;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/lumora/lumora", "/opt/lumora/lumora %F"},
      {"/home/a b/lumora", "\"/home/a b/lumora\" %F"},
      {"/x/100%/lumora", "/x/100%%/lumora %F"},
      // Inside the quotes " ` $ \ get a backslash, and the file's own string escaping doubles
      // every backslash.
      {"/x/\"q\"/$HOME/`id`/lumora", R"("/x/\\"q\\"/\\$HOME/\\`id\\`/lumora" %F)"},
      {"/x/back\\slash/lumora", R"("/x/back\\\\slash/lumora" %F)"},
  };
  for (const auto& c : cases) {
    auto text = desktop_entry_text({c.program, {".png"}});
    ASSERT_TRUE(text);
    // Anchored by a line break on each side, so stray quotes or anything after %F would be
    // noticed.
    EXPECT_NE(text->find(std::string("\nExec=") + c.exec + "\n"), std::string::npos)
        << c.program << "\n"
        << *text;
  }
  // The byte FF occurs nowhere in valid UTF-8, so the path is refused instead of being written
  // altered.
  auto not_text = desktop_entry_text({"/x/\xFF/lumora", {".png"}});
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().kind(), IoErrorKind::InvalidData);
}

TEST_F(DesktopEntryTest, ProgramWithBlanksIsValidToo) {
  // Mixes a blank and an apostrophe, which only call for quotes, with a '$', which also needs its
  // backslash. The validator judges the result, so this test does not depend on our own idea of
  // the escaping.
  spec_.executable = "/home/a b/it's $here/lumora";
  ASSERT_TRUE(register_desktop_entry(spec_, folders_));
  const auto [code, complaints] = run_and_read({"desktop-file-validate", entry().native()});
  EXPECT_EQ(code, 0) << complaints;
}

TEST_F(DesktopEntryTest, RegisteringTwiceWritesTheSameFiles) {
  ASSERT_TRUE(register_desktop_entry(spec_, folders_));
  const std::string first = read_text(entry());
  ASSERT_TRUE(register_desktop_entry(spec_, folders_));
  EXPECT_EQ(read_text(entry()), first);
  // Only the two files, no temporary ones.
  std::vector<std::string> names;
  // Walks the whole data folder, so a temporary file left beside either target would be found. It
  // also shows that registering does not create a mimeinfo.cache where there was none.
  for (const auto& e : fs::recursive_directory_iterator(folders_.data_home)) {
    if (e.is_regular_file()) names.push_back(e.path().filename());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"LumoraViewer.desktop", "LumoraViewer.svg"}));
}

TEST_F(DesktopEntryTest, FailedRegistrationLeavesNothing) {
  // "applications" is a file: the entry can't be written.
  write_file_text(folders_.data_home / "applications", "in the way");
  // The icon's folder can be made but the entry's cannot, so registration stops before it writes
  // either file.
  auto registered = register_desktop_entry(spec_, folders_);
  ASSERT_FALSE(registered);
  EXPECT_FALSE(fs::exists(icon()));
  EXPECT_EQ(read_text(folders_.data_home / "applications"), "in the way");
}

// A stand-in xdg-mime first on PATH: it writes its arguments one a line, and the two XDG folders
// it was given, into `record`, then writes `errors` on its error output and ends with `status`.
void fake_xdg_mime(const fs::path& bin, const fs::path& record, int status,
                   const std::string& errors = "") {
  // The first redirection truncates the record and the second appends, so the record holds the
  // latest run only. `errors` becomes the format of the shell's printf: a backslash and n in it
  // turn into a line break, and it must hold no apostrophe or '%'. The record's path stands in
  // single quotes and must not hold an apostrophe either.
  write_file_text(bin / "xdg-mime",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      record.string() +
                      "'\nprintf 'data=%s\\nconfig=%s\\n' \"$XDG_DATA_HOME\" "
                      "\"$XDG_CONFIG_HOME\" >> '" +
                      record.string() + "'\nprintf '" + errors + "' >&2\nexit " +
                      std::to_string(status) + "\n");
  // Without the execute permission the script could not be started as a program.
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
}

TEST_F(DesktopEntryTest, DefaultViewerHandsXdgMimeEachFileType) {
  const fs::path bin = scratch_ / "fake-bin", record = scratch_ / "xdg-mime-args";
  fake_xdg_mime(bin, record, 0);
  // The script's folder comes first so that it wins over an installed xdg-mime. getenv may return
  // null, which must not reach a std::string.
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  rk::testing::ScopedEnv on_path("PATH", path.c_str());
  // A folder name with a blank and a quote stays one value.
  folders_.data_home = scratch_ / "data 'home'";
  // Covers three cases at once: two extensions of one type, upper case, and an extension without a
  // type. Only two types should reach xdg-mime.
  spec_.extensions = {".jpg", ".JPEG", ".mkv", ".unknown"};
  const auto taken = set_default_viewer(spec_, folders_);
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_EQ(*taken, (std::vector<std::string>{"image/jpeg", "video/x-matroska"}));
  // Compares the full record, so an extra argument, a changed order or a folder name split at its
  // blank would fail.
  EXPECT_EQ(read_text(record),
            "default\nLumoraViewer.desktop\nimage/jpeg\nvideo/x-matroska\n"
            "data=" +
                folders_.data_home.string() + "\nconfig=" + folders_.config_home.string() + "\n");
}

TEST_F(DesktopEntryTest, AFailedDefaultIsToldInXdgMimesWords) {
  const fs::path bin = scratch_ / "fake-bin", record = scratch_ / "xdg-mime-args";
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  rk::testing::ScopedEnv on_path("PATH", path.c_str());
  // The first case begins with an empty line, which is skipped, and its message ends in two
  // blanks, which are cut; the second line must not appear. The second case prints nothing, so the
  // exit status has to speak for it.
  const struct {
    int status;
    std::string errors;
    std::string text;
  } cases[] = {
      {6, "\\nxdg-mime: no permission to write to file /x/mimeapps.list  \\nsecond line\\n",
       "xdg-mime: no permission to write to file /x/mimeapps.list"},
      {3, "", "xdg-mime default: exit status 3"},
  };
  for (const auto& c : cases) {
    fake_xdg_mime(bin, record, c.status, c.errors);
    const auto failed = set_default_viewer(spec_, folders_);
    ASSERT_FALSE(failed) << c.status;
    EXPECT_EQ(failed.error().text(), c.text);
  }

  // Without xdg-mime, the system's reason.
  rk::testing::ScopedEnv no_path("PATH", (scratch_ / "empty").c_str());
  // Here the launch itself fails, so the error comes from run_program and not from an exit status.
  const auto missing = set_default_viewer(spec_, folders_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_TRUE(missing.error().text().starts_with("xdg-mime: No such file or directory"))
      << missing.error().text();

  // Nothing to be the default for: xdg-mime is not asked.
  fake_xdg_mime(bin, record, 0);
  // Earlier runs left a record behind. With it gone, the file can only reappear if the script runs
  // again, which is what the last check looks for.
  fs::remove(record);
  rk::testing::ScopedEnv back_on_path("PATH", path.c_str());
  spec_.extensions = {".unknown"};
  EXPECT_FALSE(set_default_viewer(spec_, folders_));
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(DesktopEntryTest, DefaultViewerAndUnregisterTouchOnlyOurs) {
  // Desktops leave out an entry whose TryExec program is missing: this one must exist.
  spec_.executable = scratch_ / "bin/lumora";
  write_file_text(spec_.executable, "#!/bin/sh\n");
  fs::permissions(spec_.executable, fs::perms::owner_all);
  ASSERT_TRUE(register_desktop_entry(spec_, folders_));
  const fs::path other_entry = folders_.data_home / "applications/other.desktop";
  // Another program, one that exists (xdg-mime passes over defaults it cannot start).
  write_file_text(other_entry,
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=true %F\n"
                  "MimeType=image/gif;inode/directory;\n");
  const fs::path list = folders_.config_home / "mimeapps.list";
  write_file_text(list,
                  "[Default Applications]\nimage/gif=other.desktop;\n"
                  "inode/directory=other.desktop;\n"
                  "[Added Associations]\nimage/png=other.desktop;\n");
  const fs::path cache = folders_.data_home / "applications/mimeinfo.cache";
  // Written after registering, so that only unregistering can account for the change checked at
  // the end.
  write_file_text(cache, "[MIME Cache]\nimage/gif=LumoraViewer.desktop;other.desktop;\n");

  ASSERT_TRUE(set_default_viewer(spec_, folders_));
  // Asks the real xdg-mime, and so checks what a desktop would resolve, not just the text of the
  // list.
  const auto query = [&](const char* type) {
    return run_and_read(in_folders({"xdg-mime", "query", "default", type})).second;
  };
  EXPECT_EQ(query("image/png"), "LumoraViewer.desktop\n");
  EXPECT_EQ(query("video/x-matroska"), "LumoraViewer.desktop\n");
  // Folders stay with the program that opened them before.
  EXPECT_EQ(query("inode/directory"), "other.desktop\n") << read_text(list);

  unregister_desktop_entry(folders_);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(icon()));
  EXPECT_TRUE(fs::exists(other_entry));
  // The name must be gone from the whole list, while the other program's added association for
  // image/png has to survive both xdg-mime's edit and ours.
  const std::string left = read_text(list);
  EXPECT_EQ(left.find("LumoraViewer"), std::string::npos) << left;
  EXPECT_NE(left.find("image/png=other.desktop;"), std::string::npos) << left;
  // A type shared by two entries keeps its line and loses only our name.
  EXPECT_EQ(read_text(cache), "[MIME Cache]\nimage/gif=other.desktop;\n");
  // Unregistering again is harmless.
  unregister_desktop_entry(folders_);
  // The second call finds no files to remove and no name to drop, so the list is not rewritten.
  EXPECT_EQ(read_text(list), left);
}

}  // namespace
}  // namespace rk::platform
