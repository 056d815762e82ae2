// HTTP over libcurl, built as its own module (see http_table.hpp): nothing else in the
// program links libcurl.
#include "updater/http.hpp"
#include "updater/http_table.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/module.hpp"
#include "platform/net.hpp"

namespace tolvik::updater::http {

namespace {

constexpr int kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_loopback(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return platform::is_loopback_literal(host);
}

// The scheme ("https", "http", ...) and host of an absolute address.
std::optional<std::pair<std::string, std::string>> scheme_and_host(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return std::pair(*scheme, *host);
}

std::string describe(CURLcode code, const char* detail) {
  std::string_view what;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      what = "无法解析服务器地址";
      break;
    case CURLE_COULDNT_CONNECT:
      what = "无法连接服务器";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      what = "服务器长时间无响应";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      what = "安全连接失败";
      break;
    case CURLE_PARTIAL_FILE:
      what = "连接中断，数据不完整";
      break;
    default:
      what = "网络错误";
  }
  std::string cause = detail && *detail ? detail : curl_easy_strerror(code);
  return fmt::format("{} ({})", what, cause);
}

struct Transfer {
  Transfer(CURL* c, const Limits& l, const Sink& s) : curl(c), limits(&l), sink(&s) {}
  CURL* curl;
  const Limits* limits;
  const Sink* sink;
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  curl_off_t last_count = -1;
  // (time, bytes so far) since this response's body began; the newest one at least a window
  // old stays first, so the rate is taken over a whole window.
  std::deque<std::pair<std::chrono::steady_clock::time_point, curl_off_t>> samples;
  bool body = false;  // this response's body goes to the sink
  bool checked = false;
  std::uint64_t received = 0;
  std::optional<std::string> error;
};

// At the first piece of a response (or at its end when it has none): a 200's body goes to the
// sink, which learns the announced length first.
void begin_response(Transfer& t) {
  t.checked = true;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  t.body = code == 200;
  if (t.body && t.sink->on_start) {
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.sink->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
}

std::size_t on_write(char* data, std::size_t, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.checked) begin_response(t);
  if (!t.body) return n;  // the body of a redirect or an error page
  t.received += n;
  if (t.limits->max_bytes && t.received > t.limits->max_bytes) {
    t.error = fmt::format("数据超过 {} 字节的上限", t.limits->max_bytes);
    return 0;
  }
  if (t.sink->on_data) {
    if (auto e = t.sink->on_data(std::span<const char>(data, n))) {
      t.error = std::move(e);
      return 0;
    }
  }
  return n;
}

// Gives up on a transfer that has moved no byte for the stall timeout, waiting for the answer
// included. (curl's own low-speed check averages over seconds, so a burst hides a stall.)
// Gives up on a body slower than the minimum rate over the last window.
bool too_slow(Transfer& t, std::chrono::steady_clock::time_point clock, curl_off_t now) {
  const auto window = t.limits->slow_window;
  if (window.count() <= 0 || t.limits->min_rate == 0 || now <= 0) return false;
  // A few samples a window are enough, however often curl calls.
  if (t.samples.empty() || clock - t.samples.back().first >= window / 16) {
    t.samples.emplace_back(clock, now);
  }
  while (t.samples.size() > 1 && t.samples[1].first <= clock - window) t.samples.pop_front();
  const auto& [since, count] = t.samples.front();
  if (clock - since < window) return false;
  double seconds = std::chrono::duration<double>(clock - since).count();
  if (static_cast<double>(now - count) >= static_cast<double>(t.limits->min_rate) * seconds) {
    return false;
  }
  t.error = "网络错误: 下载过慢";
  return true;
}

int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  auto clock = std::chrono::steady_clock::now();
  if (too_slow(t, clock, now)) return 1;
  if (now != t.last_count) {
    t.last_count = now;
    t.last_data = clock;
    return 0;
  }
  if (clock - t.last_data < t.limits->stall_timeout) return 0;
  t.error = fmt::format("服务器长时间无响应 ({:g} 秒内没有收到数据)",
                        static_cast<double>(t.limits->stall_timeout.count()) / 1000);
  return 1;
}

}  // namespace

std::expected<void, std::string> check_address(std::string_view url) {
  auto parts = scheme_and_host(url);
  if (!parts) return std::unexpected(fmt::format("地址无效: {}", url));
  auto& [scheme, host] = *parts;
  if (scheme == "https" || (scheme == "http" && is_loopback(host))) return {};
  return std::unexpected(fmt::format("只接受 HTTPS 地址: {}", url));
}

std::expected<long, std::string> get(const std::string& url, const Limits& limits,
                                     const Sink& sink) {
  global_init();
  if (auto ok = check_address(url); !ok) return std::unexpected(ok.error());
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("网络错误 (curl_easy_init)"));
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE];
  Transfer t(c, limits, sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one at a time, so each target is checked first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tolvik-Updater");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (limits.total_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  }
  if (limits.max_bytes) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  std::string current = url;
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    errbuf[0] = '\0';
    t.checked = false;
    t.body = false;
    t.last_count = -1;
    t.last_data = std::chrono::steady_clock::now();
    t.samples.clear();
    CURLcode rc = curl_easy_perform(c);
    if (t.error) return std::unexpected(*t.error);
    if (rc == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(fmt::format("数据超过 {} 字节的上限", limits.max_bytes));
    }
    if (rc != CURLE_OK) return std::unexpected(describe(rc, errbuf));
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 300 && code < 400) {
      char* location = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      if (!location)
        return std::unexpected(fmt::format("服务器返回 HTTP {}，但没有给出新地址", code));
      std::string next = location;
      auto parts = scheme_and_host(next);
      if (!parts || parts->first != "https") {
        return std::unexpected(fmt::format("服务器重定向到非 HTTPS 地址: {}", next));
      }
      if (hop + 1 >= kMaxRedirects) return std::unexpected(std::string("重定向次数过多"));
      current = std::move(next);
      continue;
    }
    if (code == 204) return code;
    if (code != 200) return std::unexpected(fmt::format("服务器返回 HTTP {}", code));
    if (!t.checked) begin_response(t);
    return code;
  }
}

}  // namespace tolvik::updater::http

namespace {

constexpr tolvik::updater::http::HttpTable kTable{sizeof(tolvik::updater::http::HttpTable),
                                                  &tolvik::updater::http::check_address,
                                                  &tolvik::updater::http::get};

}  // namespace

TOLVIK_MODULE_ENTRY const void* tolvik_http() { return &kTable; }
