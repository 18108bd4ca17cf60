// The one outgoing HTTP(S) client: the sign-in gateway exchange, the update feed, the release
// download and a desk's requests to its host all go through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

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

constexpr const char* kHostIdentityChanged =
    "The host's certificate has changed since this desk joined it, so this desk does not trust "
    "it. If the host was set up again, join it again; otherwise ask an administrator.";

// A POST to the host a desk has joined: HTTPS whose certificate must carry the public key `pin`
// ("sha256//…"); the certificate is self-signed, the pin is the whole trust. Each thread keeps its
// connection for its next request. Failure(kHostIdentityChanged) when the key differs; Failure of
// kind Unreachable with libcurl's text when the host cannot be reached or does not answer within
// `timeout`. Any HTTP status is returned.
struct PinnedPost {
  std::string url;
  std::string pin;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // JSON
  std::chrono::milliseconds timeout{0};
};
HttpResponse http_post_pinned(const PinnedPost& request);

// The certificate (PEM) the HTTPS server at `url` presents, trusted in no way: for a person to
// compare its fingerprint before a desk joins. Failure of kind Unreachable when there is none.
std::string fetch_certificate(const std::string& url, std::chrono::seconds timeout);

}  // namespace korvel
