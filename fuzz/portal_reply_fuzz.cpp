// Fuzz target: the desktop portal's replies as the shell reads them: the appearance settings
// (color-scheme, accent-color, as ReadOne or Read answers them) and the file chooser's Response
// signal (response code, results vardict, the chosen URIs as paths), read from a D-Bus message
// whose body the input describes; and zenity's answer when no portal chooses. Whatever the
// values, each reader answers a value or none; chosen paths are absolute, zenity's never empty.
//
// Control byte: bit 0, the input is zenity's standard output. Otherwise the body's signature
// follows, up to a ';', then the bytes its values are drawn from in signature order: integers
// little-endian, a double as 8 bytes, a string as a length byte and its bytes, an array as an
// element count byte (0..7) and its elements, a variant as the length byte and text of its
// contents' signature and then its value. A body sd-bus refuses is not read.

#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "rk-platform/portal_replies_linux.h"

namespace {

using rk::fuzz::FuzzInput;

constexpr int kMaxDepth = 24;

// An unconnected bus that messages can be made on: its socket's other end is never read.
sd_bus* message_bus() {
  static sd_bus* bus = [] {
    int fds[2];
    sd_bus* made = nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || sd_bus_new(&made) < 0 ||
        sd_bus_set_fd(made, fds[0], fds[0]) < 0 || sd_bus_start(made) < 0) {
      std::abort();
    }
    return made;
  }();
  return bus;
}

// The length of the complete type at the front of the signature (0 when it is cut short).
std::size_t complete_type_length(std::string_view signature) {
  if (signature.empty()) return 0;
  if (signature[0] == 'a') {
    const std::size_t element = complete_type_length(signature.substr(1));
    return element == 0 ? 0 : 1 + element;
  }
  if (signature[0] != '(' && signature[0] != '{') return 1;
  int depth = 0;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (signature[i] == '(' || signature[i] == '{') ++depth;
    if ((signature[i] == ')' || signature[i] == '}') && --depth == 0) return i + 1;
  }
  return 0;
}

std::string text_of(FuzzInput& in, std::size_t max) {
  const std::size_t length = std::min<std::size_t>(in.byte(), max);
  std::string text;
  for (std::size_t i = 0; i < length && !in.rest().empty(); ++i) text.push_back(char(in.byte()));
  return text;
}

bool append_values(sd_bus_message* m, std::string_view signature, FuzzInput& in, int depth);

bool append_one(sd_bus_message* m, std::string_view type, FuzzInput& in, int depth) {
  if (depth > kMaxDepth) return false;
  const char kind = type[0];
  switch (kind) {
    case 'y': {
      const std::uint8_t v = in.byte();
      return sd_bus_message_append_basic(m, kind, &v) >= 0;
    }
    case 'b': {
      const int v = in.byte() & 1;
      return sd_bus_message_append_basic(m, kind, &v) >= 0;
    }
    case 'n':
    case 'q': {
      const auto v = static_cast<std::uint16_t>(in.little_endian(2));
      return sd_bus_message_append_basic(m, kind, &v) >= 0;
    }
    case 'i':
    case 'u': {
      const std::uint32_t v = in.little_endian(4);
      return sd_bus_message_append_basic(m, kind, &v) >= 0;
    }
    case 'x':
    case 't':
    case 'd': {
      const std::uint64_t bits = in.little_endian(4) | std::uint64_t{in.little_endian(4)} << 32;
      return sd_bus_message_append_basic(m, kind, &bits) >= 0;
    }
    case 's':
    case 'o':
    case 'g': {
      const std::string text = text_of(in, 255);
      return sd_bus_message_append_basic(m, kind, text.c_str()) >= 0;
    }
    case 'v': {
      const std::string contents = text_of(in, 32);
      if (complete_type_length(contents) != contents.size() || contents.empty()) return false;
      return sd_bus_message_open_container(m, 'v', contents.c_str()) >= 0 &&
             append_one(m, contents, in, depth + 1) && sd_bus_message_close_container(m) >= 0;
    }
    case 'a': {
      const std::string element(type.substr(1));
      if (sd_bus_message_open_container(m, 'a', element.c_str()) < 0) return false;
      for (int n = in.byte() % 8; n > 0; --n) {
        if (!append_one(m, element, in, depth + 1)) return false;
      }
      return sd_bus_message_close_container(m) >= 0;
    }
    case '(':
    case '{': {
      const std::string contents(type.substr(1, type.size() - 2));
      return sd_bus_message_open_container(m, kind == '(' ? 'r' : 'e', contents.c_str()) >= 0 &&
             append_values(m, contents, in, depth + 1) && sd_bus_message_close_container(m) >= 0;
    }
    default:
      return false;  // unix fds, and what is no type
  }
}

bool append_values(sd_bus_message* m, std::string_view signature, FuzzInput& in, int depth) {
  while (!signature.empty()) {
    const std::size_t length = complete_type_length(signature);
    if (length == 0 || !append_one(m, signature.substr(0, length), in, depth)) return false;
    signature.remove_prefix(length);
  }
  return true;
}

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

void read_replies(FuzzInput in) {
  const std::string_view rest = in.rest_text();
  const std::string signature(rest.substr(0, std::min<std::size_t>(rest.find(';'), 64)));
  FuzzInput values(in.rest().data(), in.rest().size());
  for (std::size_t i = 0; i <= signature.size() && !values.rest().empty(); ++i) (void)values.byte();

  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_signal(message_bus(), &raw, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Request", "Response") < 0) {
    std::abort();
  }
  const std::unique_ptr<sd_bus_message, MessageUnref> message(raw);
  if (!append_values(raw, signature, values, 0) || sd_bus_message_seal(raw, 1, 0) < 0) return;

  using namespace rk::platform;
  sd_bus_message_rewind(raw, 1);
  (void)parse_color_scheme(raw);
  sd_bus_message_rewind(raw, 1);
  (void)parse_accent(raw);
  sd_bus_message_rewind(raw, 1);
  const PortalChoice choice = read_portal_response(raw);
  for (const auto& path : chosen_paths(choice.uris)) {
    if (!path.is_absolute()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  if (in.byte() & 1) {
    for (const auto& path : rk::platform::zenity_paths(in.rest_text())) {
      if (path.empty()) std::abort();
    }
    return 0;
  }
  read_replies(in);
  return 0;
}
