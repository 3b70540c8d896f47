#include "rk-app-core/text/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "rk-decode/exif_fields.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How long a call waits on its socket before it looks at its stop flag again.
constexpr int kStopCheckMillis = 50;
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// What a redirect may not leave: scheme and host (lower case) and port.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// A part of the URL, empty when it has none.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

Origin origin_of(CURLU* url) {
  return {rk::platform::ascii_lower(url_part(url, CURLUPART_SCHEME)),
          rk::platform::ascii_lower(url_part(url, CURLUPART_HOST)),
          url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// The origin as the user reads it: the port only where the address names one of its own.
std::string shown_origin(CURLU* url) {
  const Origin origin = origin_of(url);
  const std::string port = url_part(url, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  return fmt::format("{}://{}{}", origin.scheme, origin.host, port.empty() ? "" : ":" + port);
}

// Looks at each header line of each reply: a redirect that would leave the endpoint's origin
// ends the transfer here, before libcurl follows it.
struct RedirectCheck {
  CURL* curl = nullptr;
  std::optional<std::string> refusal;
};

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         rk::platform::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

std::size_t check_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* check = static_cast<RedirectCheck*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  long status = 0;
  curl_easy_getinfo(check->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 300 || status > 399 || !starts_with_ascii_nocase(line, "location:")) return n;
  line.remove_prefix(9);
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = line.find_first_not_of(kSpace);
  line = first == std::string_view::npos ? std::string_view() : line.substr(first);
  line = line.substr(0, line.find_last_not_of(kSpace) + 1);
  if (line.empty()) return n;  // libcurl follows no empty location
  const char* current = nullptr;
  curl_easy_getinfo(check->curl, CURLINFO_EFFECTIVE_URL, &current);
  check->refusal = redirect_refusal(current != nullptr ? current : "", line);
  return check->refusal ? 0 : n;  // 0 stops the transfer with CURLE_WRITE_ERROR
}

struct BodySink {
  std::string bytes;
  std::size_t limit = 0;
  bool over_limit = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (n > sink->limit - sink->bytes.size()) {
    sink->over_limit = true;
    return 0;  // stops the transfer with CURLE_WRITE_ERROR
  }
  sink->bytes.append(data, n);
  return n;
}

HttpFailure failure_of(CURLcode code, CURL* curl, const char* detail) {
  HttpFailure failure;
  failure.text = *detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // A redirect to such a URL is a failed redirect; only the endpoint itself is unusable.
      long redirects = 0;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
      failure.kind = redirects > 0 ? HttpFailure::Kind::Other : HttpFailure::Kind::BadUrl;
      break;
    }
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
      failure.kind = HttpFailure::Kind::BadRequest;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      failure.kind = HttpFailure::Kind::TimedOut;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      failure.kind = HttpFailure::Kind::HostNotFound;
      break;
    case CURLE_COULDNT_CONNECT:
      failure.kind = HttpFailure::Kind::ConnectFailed;
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      long os_error = 0;
      curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
      failure.kind = HttpFailure::Kind::Io;
      failure.os_error = static_cast<int>(os_error);
      break;
    }
    default:
      failure.kind = HttpFailure::Kind::Other;
      break;
  }
  return failure;
}

// The transfer to its end, its time-outs or the stop flag, whichever comes first. The easy
// handle runs inside a multi handle of its own so that the wait on the socket can be cut short.
CURLcode transfer(CURL* curl, const std::atomic<bool>& stop) {
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode code = CURLE_ABORTED_BY_CALLBACK;
  int running = 1;
  while (!stop.load()) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      code = CURLE_FAILED_INIT;  // a transfer that ended without saying how
      while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMillis, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), curl);
  return code;
}

std::expected<HttpReply, HttpFailure> perform(const std::string& url, const std::string* header,
                                              std::string_view* post_body, HttpTimeouts timeouts,
                                              std::size_t body_limit,
                                              const std::atomic<bool>& stop) {
  global_init();
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl)
    return std::unexpected(
        HttpFailure{HttpFailure::Kind::BadRequest, 0, 0, "curl_easy_init failed"});
  char detail[CURL_ERROR_SIZE] = {};
  RedirectCheck redirects;
  redirects.curl = curl.get();
  BodySink sink;
  sink.limit = body_limit;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const char* line) {
    curl_slist* grown = curl_slist_append(headers.get(), line);
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };

  CURL* c = curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  if (!ok) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::BadUrl, 0, 0, "the URL is not usable"});
  }
  ok = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.whole.count())) ==
           CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                        static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, check_header) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_HEADERDATA, &redirects) == CURLE_OK;
  if (ok && post_body) {
    // No "Expect: 100-continue" wait before large bodies: servers that ignore it cost a second.
    ok = add_header(header->c_str()) && add_header("Expect:") &&
         curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(post_body->size())) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data()) == CURLE_OK;
  }
  if (!ok) {
    return std::unexpected(
        HttpFailure{HttpFailure::Kind::BadRequest, 0, 0, "the request could not be built"});
  }

  const CURLcode code = transfer(c, stop);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::Other, 0, 0, "the call was stopped"});
  }
  if (redirects.refusal) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::Other, 0, 0, *redirects.refusal});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const auto body_text = [&] {
    return rk::decode::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(sink.bytes.data()), sink.bytes.size()));
  };
  // An error status fails the call whatever became of its body; a body read whole goes with it.
  if (status >= 400 && status <= 599) {
    HttpFailure failure{HttpFailure::Kind::Status, static_cast<std::uint16_t>(status), 0, {}};
    if (code == CURLE_OK) failure.text = body_text();
    return std::unexpected(std::move(failure));
  }
  HttpReply reply;
  reply.status = static_cast<std::uint16_t>(status);
  if (code == CURLE_OK) {
    reply.body = body_text();
    return reply;
  }
  if (sink.over_limit) {
    reply.body = std::unexpected(fmt::format("the reply is longer than {} bytes", body_limit));
    return reply;
  }
  // A failure after a successful status line is one of reading the body, unless the call ran
  // out of time: a reply that stalls halfway is as late as one that never starts.
  if (code != CURLE_OPERATION_TIMEDOUT && status >= 200 && status < 300) {
    if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR) {
      reply.body = std::unexpected(std::string(kReplyCutShort));
    } else {
      reply.body = std::unexpected(*detail != '\0' ? std::string(detail)
                                                   : std::string(curl_easy_strerror(code)));
    }
    return reply;
  }
  return std::unexpected(failure_of(code, c, detail));
}

}  // namespace

std::optional<std::string> redirect_refusal(const std::string& from, std::string_view location) {
  constexpr const char* kUnusable = "The endpoint redirected to an address that isn't usable.";
  const UrlHandle source(curl_url());
  const UrlHandle target(curl_url());
  if (!source || !target) return kUnusable;
  if (curl_url_set(source.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(target.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK)
    return kUnusable;
  // Resolved as libcurl resolves the location it follows.
  const std::string text(location);
  if (curl_url_set(target.get(), CURLUPART_URL, text.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return kUnusable;
  const Origin here = origin_of(source.get());
  const Origin there = origin_of(target.get());
  if (there.scheme != "http" && there.scheme != "https") return kUnusable;  // a file, ftp, ...
  if (here.scheme == "https" && there.scheme == "http") {
    return "The endpoint redirected from HTTPS to plain HTTP; the request wasn't sent "
           "unencrypted.";
  }
  if (there != here) {
    return fmt::format(
        "The endpoint redirected to another server ({}); the request wasn't sent "
        "there.",
        shown_origin(target.get()));
  }
  return std::nullopt;
}

std::expected<HttpReply, HttpFailure> http_post(const std::string& url, std::string_view header,
                                                std::string_view body, HttpTimeouts timeouts,
                                                std::size_t body_limit,
                                                const std::atomic<bool>& stop) {
  const std::string header_line(header);
  return perform(url, &header_line, &body, timeouts, body_limit, stop);
}

std::expected<HttpReply, HttpFailure> http_get(const std::string& url, HttpTimeouts timeouts,
                                               std::size_t body_limit,
                                               const std::atomic<bool>& stop) {
  return perform(url, nullptr, nullptr, timeouts, body_limit, stop);
}

}  // namespace rk::app
