/*
 * Makes and loads the host's TLS identity with OpenSSL. load_or_create_host_identity makes a new
 * P-256 key and a self-signed certificate when either file is missing. It then refuses a key file
 * that has any group or other permission bit, reads the certificate back, and derives its
 * fingerprint and public-key pin through certificate_facts. The OpenSSL objects are held by
 * unique_ptr deleters, so each fail_making throw frees whatever was already made.
 */
#include "sharing/host_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "base/failure.h"
#include "base/files.h"
#include "base/sodium.h"

namespace korvel {
namespace {

// 20 × 365 = 7300 days, which ignores leap days, so this is a few days short of 20 calendar years.
constexpr long kValidDays = 20 * 365;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

[[noreturn]] void fail_making() {
  throw Failure("Could not make this computer's network certificate");
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The memory BIO's buffer is not nul-terminated, so the size it returns bounds the copy.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Certificate self_signed(EVP_PKEY* key) {
  Certificate certificate(X509_new());
  if (!certificate) fail_making();
  // Sixteen random bytes with the top bit cleared give a positive DER integer of at most 127 bits.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) fail_making();
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_set =
      number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  const auto* common_name = reinterpret_cast<const unsigned char*>("Korvel Rental host");
  // Version value 2 means X.509 v3, because the field counts from zero. notBefore is set one
  // minute in the past, so a peer whose clock is slightly behind still accepts the certificate.
  // Setting the issuer to the subject, then signing with the certificate's own key, makes it
  // self-signed.
  if (!serial_set || X509_set_version(certificate.get(), 2) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kValidDays, 0, nullptr) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, common_name, -1, -1, 0) != 1 ||
      X509_set_issuer_name(certificate.get(), name) != 1 ||
      X509_set_pubkey(certificate.get(), key) != 1 ||
      X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
    fail_making();
  }
  return certificate;
}

void write_text_file(const std::filesystem::path& path, mode_t mode, const std::string& text) {
  write_new_file(path, mode, [&](const WriteBytes& write) {
    write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  });
}

void create_identity(const std::filesystem::path& certificate_file,
                     const std::filesystem::path& key_file) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail_making();
  const Certificate certificate = self_signed(key.get());
  Bio key_pem(BIO_new(BIO_s_mem()));
  Bio certificate_pem(BIO_new(BIO_s_mem()));
  if (!key_pem || !certificate_pem ||
      PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1 ||
      PEM_write_bio_X509(certificate_pem.get(), certificate.get()) != 1) {
    fail_making();
  }
  std::error_code ignored;
  std::filesystem::remove(certificate_file, ignored);  // a certificate without its key is useless
  std::filesystem::remove(key_file, ignored);
  // The key is written before the certificate. If the certificate write fails, the next start
  // finds it missing and makes both files anew.
  write_text_file(key_file, 0600, bio_text(key_pem.get()));
  write_text_file(certificate_file, 0644, bio_text(certificate_pem.get()));
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The input stream's state is checked after the copy, so a file that cannot be opened or read
  // gives a Failure that names its path.
  if (!in) throw Failure("Could not read " + path.string());
  return text.str();
}

// Uses standard padded base64, not base64url: 32 hash bytes give 44 characters. ENCODED_LEN counts
// the terminator.
std::string sha256_base64(const unsigned char* bytes, std::size_t size) {
  ensure_sodium();
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, bytes, size);
  char text[sodium_base64_ENCODED_LEN(sizeof hash, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

}  // namespace

CertificateFacts certificate_facts(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // Reads only the first PEM certificate in the text; anything after it is ignored.
  Certificate certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) throw Failure("Not a certificate");

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (X509_digest(certificate.get(), EVP_sha256(), digest, &digest_size) != 1) {
    throw Failure("Not a certificate");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string fingerprint;
  // Uppercase hex pairs joined by colons, e.g. bytes 0xAB 0x0C -> "AB:0C".
  for (unsigned int i = 0; i < digest_size; ++i) {
    if (i > 0) fingerprint += ':';
    fingerprint += kHex[digest[i] >> 4];
    fingerprint += kHex[digest[i] & 0x0f];
  }

  unsigned char* der = nullptr;
  // Hashes the DER SubjectPublicKeyInfo rather than the whole certificate. Given a null pointer,
  // i2d_PUBKEY allocates the buffer, which OPENSSL_free releases after hashing.
  const int der_size = i2d_PUBKEY(X509_get0_pubkey(certificate.get()), &der);
  if (der_size <= 0) throw Failure("Not a certificate");
  std::string pin = "sha256//" + sha256_base64(der, static_cast<std::size_t>(der_size));
  OPENSSL_free(der);
  return {std::move(fingerprint), std::move(pin)};
}

HostIdentity load_or_create_host_identity(const std::filesystem::path& folder) {
  HostIdentity identity{folder / kHostCertificateFile, folder / kHostKeyFile, {}};
  if (!std::filesystem::exists(identity.certificate_file) ||
      !std::filesystem::exists(identity.key_file)) {
    create_identity(identity.certificate_file, identity.key_file);
  }
  struct stat key_status {};
  // Any of the 077 bits fails: 0640 is refused and 0600 passes. A key file that cannot be stat'ed
  // is refused too.
  if (stat(identity.key_file.c_str(), &key_status) != 0 || (key_status.st_mode & 077) != 0) {
    throw Failure(identity.key_file.string() +
                  " may be read by other users of this computer; allow only its owner (chmod 600)");
  }
  identity.facts = certificate_facts(read_text_file(identity.certificate_file));
  return identity;
}

}  // namespace korvel
