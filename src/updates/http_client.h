// The one outgoing HTTP(S) client: the sign-in gateway exchange, the update feed and the release
// download all go through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace korvel {

struct HttpResponse {
  long status = 0;   // the HTTP status code
  std::string body;  // the response body as received
};

// True for an https address, or a plain http one on this machine's loopback (a local mirror or a
// test): the only addresses the update facility fetches from.
bool is_secure_address(const std::string& url);

// GET `url`, following up to five redirects, each only to a secure address. Failure with
// libcurl's text when the request cannot be made or times out; "Refused a redirect to an address
// that is not https" for any other redirect; "The server sent more than <max_body> bytes" as soon
// as the body outgrows `max_body`. Any other HTTP status, success or not, is returned.
HttpResponse http_get(const std::string& url, std::chrono::seconds timeout, std::size_t max_body);

// POST `json_body` to `url` with "Content-Type: application/json"; failures as http_get.
HttpResponse http_post_json(const std::string& url, const std::string& json_body,
                            std::chrono::seconds timeout);

}  // namespace korvel
