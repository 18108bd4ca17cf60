// The one outgoing HTTP(S) client: the sign-in gateway exchange, the update feed and the release
// download all go through it.
#pragma once

#include <chrono>
#include <string>

namespace korvel {

struct HttpResponse {
  long status = 0;   // the HTTP status code
  std::string body;  // the response body as received
};

// GET `url`. Failure with libcurl's text when the request cannot be made or times out; any HTTP
// status, success or not, is returned.
HttpResponse http_get(const std::string& url, std::chrono::seconds timeout);

// POST `json_body` to `url` with "Content-Type: application/json"; failures as http_get.
HttpResponse http_post_json(const std::string& url, const std::string& json_body,
                            std::chrono::seconds timeout);

}  // namespace korvel
