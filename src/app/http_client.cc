/*
 * Both public calls go through one libcurl easy request per call. Each request makes and frees its
 * own handle and gathers the body into a string. It follows redirects only over http and https. A
 * transport error is thrown as a Failure, while any HTTP status is returned. libcurl's global
 * setup runs once per process, on the first request.
 */
#include "app/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/failure.h"

namespace korvel {
namespace {

// libcurl hands each chunk as count items of size bytes, and any other return value fails the
// transfer, so the whole chunk is always appended.
size_t append_body(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpResponse perform(const std::string& url, const std::string* json_body,
                     std::chrono::seconds timeout) {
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
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  // Setting POSTFIELDS turns the request into a POST. The explicit size sends the body whole
  // rather than up to its first nul byte.
  if (json_body != nullptr) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, json_body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(json_body->size()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  // The error buffer holds libcurl's detailed text when it filled it in; otherwise the generic
  // text for the code is used.
  if (code != CURLE_OK) throw Failure(error[0] != '\0' ? error : curl_easy_strerror(code));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

HttpResponse http_get(const std::string& url, std::chrono::seconds timeout) {
  return perform(url, nullptr, timeout);
}

HttpResponse http_post_json(const std::string& url, const std::string& json_body,
                            std::chrono::seconds timeout) {
  return perform(url, &json_body, timeout);
}

}  // namespace korvel
