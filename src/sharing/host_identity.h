// The host's identity on the shop's network: a self-signed certificate made on first share and
// kept in the data folder, its private key readable by this user only. A desk pins the
// certificate's public key when it joins and refuses any other afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel {

constexpr const char* kHostCertificateFile = "host-certificate.pem";
constexpr const char* kHostKeyFile = "host-key.pem";

// What a person compares and what a desk pins.
struct CertificateFacts {
  std::string fingerprint;     // SHA-256 of the certificate, "AB:CD:…" (32 pairs)
  std::string public_key_pin;  // "sha256//" + base64 of the SHA-256 of its public key
};

struct HostIdentity {
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
  CertificateFacts facts;
};

// The certificate and key in `folder`, made (ECDSA P-256, valid 20 years) when either is missing.
// Failure when they cannot be made or read, or when the key is readable by anyone else.
HostIdentity load_or_create_host_identity(const std::filesystem::path& folder);

// The facts of a PEM certificate. Failure("Not a certificate") when it is none.
CertificateFacts certificate_facts(std::string_view pem);

}  // namespace korvel
