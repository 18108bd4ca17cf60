/*
 * Wraps libcurl for every outgoing request. perform makes one general GET or POST, and append_body
 * collects its body up to a byte limit. http_get loops over perform to follow redirects itself,
 * checking each target with is_secure_address. Requests to a desk's host share set_host_options
 * and fail_to_reach: http_post_pinned reuses a per-thread handle with a pinned public key, and
 * fetch_certificate opens a fresh handle only to read the certificate the host presents.
 */
#include "updates/http_client.h"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"

namespace korvel {
namespace {

// http_get follows at most this many redirects; the next 3xx answer that carries a Location fails.
constexpr int kMaxRedirects = 5;

void initialise_curl() {
  static std::once_flag initialised;
  // libcurl's global setup must run once before any handle is made, and it is not thread-safe
  // itself, so call_once serialises the first callers.
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body as it arrives, refused (the transfer stops) once it would outgrow `limit`.
struct BoundedBody {
  // Receives the bytes; it points into the caller's HttpResponse.
  std::string* body;
  std::size_t limit;
  // Set when a chunk is refused, so the caller can tell a size overflow from other write errors.
  bool overflowed = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto& sink = *static_cast<BoundedBody*>(target);
  // Written as a subtraction because the body never exceeds the limit, so this cannot wrap: with a
  // limit of 10 and 8 bytes held, a 3-byte chunk is refused since 3 > 2. A limit of SIZE_MAX never
  // refuses a chunk.
  if (size * count > sink.limit - sink.body->size()) {
    sink.overflowed = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  sink.body->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request. `json_body` null: a GET that does not follow redirects (the caller does, checking
// each address); otherwise a POST that libcurl redirects as it does by default.
HttpResponse perform(const std::string& url, const std::string* json_body,
                     std::chrono::seconds timeout, std::size_t max_body,
                     std::string* redirect = nullptr) {
  initialise_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Failure("The HTTP client could not be initialised");
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for timeouts
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Only a POST lets libcurl follow redirects; a GET's redirect target is reported back through
  // CURLINFO_REDIRECT_URL instead.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, json_body != nullptr ? 1L : 0L);
  // Any redirect that libcurl follows may lead only to http or https.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  BoundedBody sink{&response.body, max_body};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (json_body != nullptr) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, json_body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(json_body->size()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  // Checked before the result code, because a refused chunk makes libcurl report a generic write
  // error; this turns it into the size message.
  if (sink.overflowed) {
    throw Failure("The server sent more than " + std::to_string(max_body) + " bytes");
  }
  // Prefers libcurl's detailed error buffer, and falls back to the code's generic text when the
  // buffer stayed empty.
  if (code != CURLE_OK) throw Failure(error[0] != '\0' ? error : curl_easy_strerror(code));
  // Any status, including 4xx and 5xx, is returned; the callers decide what it means.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  if (redirect != nullptr) {
    const char* location = nullptr;
    // libcurl fills this for a 3xx answer with a Location header even when FOLLOWLOCATION is off.
    // An absent target becomes an empty string, which ends http_get's loop.
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    *redirect = location != nullptr ? location : "";
  }
  return response;
}

// A handle for HTTPS to a desk's host: TLS only, the host's own certificate.
void set_host_options(CURL* curl, const std::string& url, std::chrono::milliseconds timeout,
                      char* error) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Connecting gets at most 5 seconds, whatever the overall timeout is.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTPS only and no redirects, so a request never leaves the host it was addressed to.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // No authority signs the host's certificate: the pinned key, checked by libcurl whatever
  // these say, is what identifies it.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
}

[[noreturn]] void fail_to_reach(CURLcode code, const char* error) {
  // A pin mismatch gets its own message and not the kind Unreachable, so the desk learns that the
  // host's identity changed, not that the host is offline.
  if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) throw Failure(kHostIdentityChanged);
  throw Failure(std::string("The host cannot be reached: ") +
                    (error[0] != '\0' ? error : curl_easy_strerror(code)),
                FailureKind::Unreachable);
}

}  // namespace

HttpResponse http_post_pinned(const PinnedPost& request) {
  initialise_curl();
  // One handle per thread: its connection to the host stays open between requests.
  thread_local std::unique_ptr<CURL, CurlDeleter> kept(curl_easy_init());
  CURL* curl = kept.get();
  if (curl == nullptr) throw Failure("The HTTP client could not be initialised");
  // Clears the previous request's options but keeps the handle's live connections, which is what
  // lets the per-thread handle reuse its connection.
  curl_easy_reset(curl);
  char error[CURL_ERROR_SIZE] = {};
  set_host_options(curl, request.url, request.timeout, error);
  // With this set, libcurl fails with CURLE_SSL_PINNEDPUBKEYNOTMATCH when the key differs, and
  // fail_to_reach maps that to kHostIdentityChanged.
  curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, request.pin.c_str());
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  for (const std::string& header : request.headers) {
    // release() hands the list to curl_slist_append, which returns the head of the extended list
    // for reset to own again.
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  HttpResponse response;
  // Places no byte limit on the host's answers.
  BoundedBody sink{&response.body, std::numeric_limits<std::size_t>::max()};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) fail_to_reach(code, error);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string fetch_certificate(const std::string& url, std::chrono::seconds timeout) {
  initialise_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Failure("The HTTP client could not be initialised");
  char error[CURL_ERROR_SIZE] = {};
  set_host_options(curl.get(), url, timeout, error);
  // Asks libcurl to collect the chain's certificates; NOBODY skips the response body, since only
  // the handshake matters here.
  curl_easy_setopt(curl.get(), CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) fail_to_reach(code, error);
  curl_certinfo* certificates = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_CERTINFO, &certificates);
  if (certificates != nullptr && certificates->num_of_certs > 0) {
    // certinfo[0] is the server's own certificate, the first in the chain. Its "Cert:" field holds
    // the PEM text after the five-character prefix, which substr(5) drops.
    for (curl_slist* item = certificates->certinfo[0]; item != nullptr; item = item->next) {
      const std::string_view field = item->data;
      if (field.starts_with("Cert:")) return std::string(field.substr(5));
    }
  }
  throw Failure("The host presented no certificate", FailureKind::Unreachable);
}

bool is_secure_address(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://127.0.0.1:") ||
         url.starts_with("http://localhost:");
}

HttpResponse http_get(const std::string& url, std::chrono::seconds timeout, std::size_t max_body) {
  std::string address = url;
  // redirects counts followed hops. The first request runs with 0, and a 3xx answer to the sixth
  // request, after five were followed, throws.
  for (int redirects = 0;; ++redirects) {
    std::string redirect;
    HttpResponse response = perform(address, nullptr, timeout, max_body, &redirect);
    // A 3xx answer without a Location is returned as it is, as is any answer whose status lies
    // outside 300–399.
    if (redirect.empty() || response.status < 300 || response.status > 399) return response;
    if (redirects == kMaxRedirects) throw Failure("Too many redirects");
    if (!is_secure_address(redirect)) {
      throw Failure("Refused a redirect to an address that is not https");
    }
    // The redirect is followed with the same timeout and body limit as the first request.
    address = std::move(redirect);
  }
}

HttpResponse http_post_json(const std::string& url, const std::string& json_body,
                            std::chrono::seconds timeout) {
  // The body is unbounded; libcurl follows redirects itself, limited by perform to http and https.
  return perform(url, &json_body, timeout, std::numeric_limits<std::size_t>::max());
}

}  // namespace korvel
