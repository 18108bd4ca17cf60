#include "updates/http_client.h"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/failure.h"

namespace korvel {
namespace {

constexpr int kMaxRedirects = 5;

// The body as it arrives, refused (the transfer stops) once it would outgrow `limit`.
struct BoundedBody {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto& sink = *static_cast<BoundedBody*>(target);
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
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Failure("The HTTP client could not be initialised");
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for timeouts
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, json_body != nullptr ? 1L : 0L);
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
  if (sink.overflowed) {
    throw Failure("The server sent more than " + std::to_string(max_body) + " bytes");
  }
  if (code != CURLE_OK) throw Failure(error[0] != '\0' ? error : curl_easy_strerror(code));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  if (redirect != nullptr) {
    const char* location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    *redirect = location != nullptr ? location : "";
  }
  return response;
}

}  // namespace

bool is_secure_address(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://127.0.0.1:") ||
         url.starts_with("http://localhost:");
}

HttpResponse http_get(const std::string& url, std::chrono::seconds timeout, std::size_t max_body) {
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    std::string redirect;
    HttpResponse response = perform(address, nullptr, timeout, max_body, &redirect);
    if (redirect.empty() || response.status < 300 || response.status > 399) return response;
    if (redirects == kMaxRedirects) throw Failure("Too many redirects");
    if (!is_secure_address(redirect)) {
      throw Failure("Refused a redirect to an address that is not https");
    }
    address = std::move(redirect);
  }
}

HttpResponse http_post_json(const std::string& url, const std::string& json_body,
                            std::chrono::seconds timeout) {
  return perform(url, &json_body, timeout, std::numeric_limits<std::size_t>::max());
}

}  // namespace korvel
