#include "file_manager.h"
#include "file_uri.h"
#include "process.h"
#include "session_bus_linux.h"

namespace rk::platform {

namespace {

std::expected<void, IoError> show_items(const std::string& uri, const RevealOptions& options) {
  auto bus = dbus::open_session_bus(options.bus_address, options.call_timeout);
  if (!bus) return std::unexpected(bus.error());
  dbus::CallError error;
  sd_bus_message* reply = nullptr;
  const int rc = sd_bus_call_method(bus->get(), "org.freedesktop.FileManager1",
                                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                    "ShowItems", error.get(), &reply, "ass", 1, uri.c_str(), "");
  dbus::Message held(reply);
  if (rc < 0) return std::unexpected(error.to_io_error(rc, "ShowItems"));
  return {};
}

}  // namespace

std::expected<RevealRoute, IoError> reveal_in_file_manager(const std::filesystem::path& file,
                                                           const RevealOptions& options) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  if (show_items(file_uri(absolute), options)) return RevealRoute::FileManager;

  ProgramLaunch launch;
  launch.argv = options.folder_opener;
  launch.argv.push_back(absolute.parent_path().native());
  if (auto started = start_detached_program(launch); !started) {
    return std::unexpected(started.error());
  }
  return RevealRoute::FolderOpened;
}

}  // namespace rk::platform
