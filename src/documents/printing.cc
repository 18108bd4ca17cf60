#include "documents/printing.h"

#include <cups/cups.h>

#include <algorithm>
#include <span>

#include "base/failure.h"
#include "base/text.h"

namespace korvel {
namespace {

constexpr const char* kUnreachable = "The printer could not be reached: ";
constexpr const char* kRefused = "The printer did not accept the document: ";
constexpr int kConnectMilliseconds = 30000;
constexpr std::size_t kMaxTitleBytes = 255;  // IPP's limit for a name such as job-name
constexpr std::string_view kPdfSignature = "%PDF-";

// The destinations CUPS lists on this computer, freed with this object.
class Destinations {
 public:
  Destinations() : count_(cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_)) {}
  ~Destinations() { cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;

  std::span<cups_dest_t> all() const { return {dests_, static_cast<std::size_t>(count_)}; }
  // The queue named `name` itself (not one of its saved instances), or nullptr.
  cups_dest_t* find(const std::string& name) const {
    return cupsGetDest(name.c_str(), nullptr, count_, dests_);
  }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

// A connection to the scheduler serving one destination, closed with this object.
class DestConnection {
 public:
  explicit DestConnection(cups_dest_t* dest)
      : http_(cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, kConnectMilliseconds, nullptr, resource_,
                              sizeof resource_, nullptr, nullptr)) {}
  ~DestConnection() {
    if (http_ != nullptr) httpClose(http_);
  }
  DestConnection(const DestConnection&) = delete;
  DestConnection& operator=(const DestConnection&) = delete;

  http_t* get() const { return http_; }

 private:
  char resource_[1024] = {};
  http_t* http_;
};

// What a destination supports, freed with this object.
class DestInfo {
 public:
  DestInfo(http_t* http, cups_dest_t* dest) : info_(cupsCopyDestInfo(http, dest)) {}
  ~DestInfo() { cupsFreeDestInfo(info_); }
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;

  cups_dinfo_t* get() const { return info_; }

 private:
  cups_dinfo_t* info_;
};

std::string option_of(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value == nullptr ? std::string() : trim_unicode(value);
}

// The title as a job name: valid UTF-8 without control characters, at most kMaxTitleBytes bytes
// cut at a character's start.
std::string job_title(const std::string& title) {
  std::string name = replace_invalid_utf8(title);
  std::replace_if(
      name.begin(), name.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  name = trim_unicode(name);
  if (name.size() > kMaxTitleBytes) {
    std::size_t end = kMaxTitleBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) --end;
    name.resize(end);
  }
  return name.empty() ? std::string("Document") : name;
}

// IPP answers at or below "successful-ok-conflicting-attributes" are successes.
bool is_ipp_success(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

[[noreturn]] void fail_with_cups_words(const char* what) {
  throw Failure(std::string(what) + cupsLastErrorString());
}

// Cancels a job whose document did not arrive (it would otherwise sit in the queue, held, until
// someone removed it) and fails with the reason CUPS gave.
[[noreturn]] void refuse_job(http_t* http, cups_dest_t* dest, int job_id) {
  const std::string reason = cupsLastErrorString();
  cupsCancelDestJob(http, dest, job_id);
  throw Failure(kRefused + reason);
}

}  // namespace

std::vector<Printer> list_printers() {
  const Destinations destinations;
  std::vector<Printer> printers;
  for (const cups_dest_t& dest : destinations.all()) {
    // A saved instance is the same queue with other options; the queue is listed once, and is
    // the default when one of its instances is.
    auto listed = std::find_if(printers.begin(), printers.end(),
                               [&](const Printer& printer) { return printer.name == dest.name; });
    if (listed == printers.end()) {
      std::string description = option_of(dest, "printer-info");
      if (description.empty()) description = option_of(dest, "printer-make-and-model");
      if (description.empty()) description = dest.name;
      printers.push_back(Printer{dest.name, std::move(description), false});
      listed = printers.end() - 1;
    }
    listed->is_default = listed->is_default || dest.is_default != 0;
  }
  return printers;
}

int print_pdf(const std::string& printer, const std::string& title, std::string_view pdf_bytes) {
  if (!pdf_bytes.starts_with(kPdfSignature)) throw Failure("Only PDF documents can be printed");
  const Destinations destinations;
  cups_dest_t* dest = destinations.find(printer);
  if (dest == nullptr)
    throw Failure("No printer named \"" + printer + "\" is set up on this computer");

  const DestConnection http(dest);
  if (http.get() == nullptr) fail_with_cups_words(kUnreachable);
  const DestInfo info(http.get(), dest);
  if (info.get() == nullptr) fail_with_cups_words(kUnreachable);
  const std::string name = job_title(title);
  int job_id = 0;
  if (!is_ipp_success(
          cupsCreateDestJob(http.get(), dest, info.get(), &job_id, name.c_str(), 0, nullptr))) {
    fail_with_cups_words(kUnreachable);
  }
  if (cupsStartDestDocument(http.get(), dest, info.get(), job_id, name.c_str(), CUPS_FORMAT_PDF, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    refuse_job(http.get(), dest, job_id);
  }
  const bool written =
      cupsWriteRequestData(http.get(), pdf_bytes.data(), pdf_bytes.size()) == HTTP_STATUS_CONTINUE;
  // Finishing reads the scheduler's answer, also after a failed write, so the words are CUPS's.
  const bool accepted = is_ipp_success(cupsFinishDestDocument(http.get(), dest, info.get()));
  if (!written || !accepted) refuse_job(http.get(), dest, job_id);
  return job_id;
}

}  // namespace korvel
