// Printing through the bridges' commands. PrintCommand checks what is refused before CUPS is asked;
// PrintingToCups prints for real to a PDF queue that ./korvel test sets up: KORVEL_TEST_PRINTER
// names the queue and KORVEL_TEST_PRINTER_OUT the folder it writes its PDF files to. Without them
// that suite is skipped, so the ordinary run needs no scheduler.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "host/commands.h"
#include "rental_fixtures.h"
#include "reporting/export.h"

namespace korvel::testing {
namespace {

constexpr std::string_view kPdfBase64 = "JVBERi0xLjQK";  // "%PDF-1.4\n"

// Runs a command as the local client. An unregistered name gives no reply: that is flagged as a
// failure and turned into a failed Reply, so callers can still read its fields.
Reply command(App& app, std::string_view name, const json& args) {
  std::optional<Reply> reply = run_command(app, name, args, kLocalClient);
  EXPECT_TRUE(reply.has_value()) << name << " is not a command";
  return reply.value_or(Reply::failure("no such command"));
}

class PrintCommand : public AppTest {};

// The expected messages are all argument errors, none the unknown-printer message, so these checks
// run before CUPS is asked. A blank printer counts as missing, and a base64 member that is not a
// string counts as no document.
TEST_F(PrintCommand, RefusesWhatIsNotAPrintableDocumentBeforeAskingCups) {
  struct Case {
    json args;
    const char* message;
  };
  // In "JVBER!0x" the '!' at offset 5 is byte 33, which base64 does not use. An empty string is
  // refused as not a PDF rather than as missing. The last string is the base64 length of
  // kMaxExportBytes bytes, (n + 2) / 3 * 4, plus four characters, which is up to three more bytes:
  // for n = 10, 16 + 4 = 20 characters, up to 15 bytes. The size message is expected, so size is
  // judged before content.
  const Case cases[] = {
      {{{"base64", kPdfBase64}}, "printer is required (maximum 10000 characters)"},
      {{{"printer", "   "}, {"base64", kPdfBase64}},
       "printer is required (maximum 10000 characters)"},
      {{{"printer", "Office"}}, "The document is required"},
      {{{"printer", "Office"}, {"base64", 5}}, "The document is required"},
      {{{"printer", "Office"}, {"base64", "JVBER!0x"}}, "Invalid byte 33, offset 5."},
      {{{"printer", "Office"}, {"base64", "aGVsbG8="}}, "Only PDF documents can be printed"},
      {{{"printer", "Office"}, {"base64", ""}}, "Only PDF documents can be printed"},
      {{{"printer", "Office"}, {"base64", std::string((kMaxExportBytes + 2) / 3 * 4 + 4, 'A')}},
       "The document is too large to print"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters so the oversized case does not flood the failure output.
    SCOPED_TRACE(c.args.dump().substr(0, 120));
    const Reply reply = command(*app_, "print_pdf", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.message);
  }
}

// The environment's value, or empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What a shell command writes to its standard output.
std::string output_of(const std::string& shell_command) {
  std::string text;
  FILE* pipe = popen(shell_command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[4096];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  pclose(pipe);
  return text;
}

// Single-quotes a path for the shell, turning each ' into '\'' (close, escaped quote, reopen):
// O'Neil.pdf becomes 'O'\''Neil.pdf'.
std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// The state CUPS reports for job `job_id` on `queue`; IPP_JSTATE_PENDING while it is not listed.
ipp_jstate_t job_state(const std::string& queue, int job_id) {
  cups_job_t* jobs = nullptr;
  // CUPS_WHICHJOBS_ALL lists finished jobs too, so a completed job is still found; the 0 asks for
  // every user's jobs.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id == job_id) state = jobs[i].state;
  }
  cupsFreeJobs(count, jobs);
  return state;
}

// Waits for the job to leave the queue, for as long as a slow machine may need to convert it;
// returns its last state.
ipp_jstate_t finished_state(const std::string& queue, int job_id) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  ipp_jstate_t state = job_state(queue, job_id);
  // IPP states rise from pending through held, processing and stopped to canceled, aborted and
  // completed, so anything below canceled is not final. Polling every 200 ms for two minutes is
  // about 600 lookups. On timeout the last state is returned, so the caller's check shows where
  // the job stuck.
  while (state < IPP_JSTATE_CANCELED && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state = job_state(queue, job_id);
  }
  return state;
}

std::set<std::filesystem::path> pdf_files_in(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  // The error_code overload keeps a missing folder from throwing; it then yields an empty set.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".pdf") files.insert(entry.path());
  }
  return files;
}

class PrintingToCups : public RentalTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops the test before its body, so the tests can use queue_ and out_
    // unchecked.
    if (queue_.empty() || out_.empty()) {
      GTEST_SKIP() << "KORVEL_TEST_PRINTER and KORVEL_TEST_PRINTER_OUT are not set: ./korvel test "
                      "starts CUPS with a PDF queue for this suite";
    }
  }

  const std::string queue_ = environment("KORVEL_TEST_PRINTER");
  const std::filesystem::path out_ = environment("KORVEL_TEST_PRINTER_OUT");
};

TEST_F(PrintingToCups, ListsTheQueueThatIsSetUp) {
  const Reply reply = command(*app_, "printers", json::object());
  ASSERT_TRUE(reply.ok) << reply.error;
  ASSERT_TRUE(reply.value.is_array());
  const auto listed = std::find_if(reply.value.begin(), reply.value.end(),
                                   [&](const json& printer) { return printer["name"] == queue_; });
  ASSERT_NE(listed, reply.value.end()) << reply.value.dump();
  EXPECT_TRUE((*listed)["default"].is_boolean());
  EXPECT_FALSE((*listed)["description"].get<std::string>().empty());
}

TEST_F(PrintingToCups, AnInvoiceComesOutOfThePrinterWhole) {
  const RecordId customer = add_party("Marisol Okafor");
  const RecordId product = add_product("Stage light", 4);
  const json booking = book(customer, json::array({line(product, 2)}), kTestEpoch + kDaySeconds,
                            kTestEpoch + 3 * kDaySeconds);
  const std::string reference = booking["booking"]["reference"];
  const json document =
      call("document.booking", {{"booking_id", booking["booking"]["id"]}, {"kind", "Invoice"}});

  // Files already present are remembered, so only what this job wrote is examined.
  const std::set<std::filesystem::path> before = pdf_files_in(out_);
  const Reply printed = command(
      *app_, "print_pdf",
      {{"printer", queue_}, {"title", reference + " Invoice"}, {"base64", document["base64"]}});
  ASSERT_TRUE(printed.ok) << printed.error;
  const int job_id = printed.value["job"];
  EXPECT_GT(job_id, 0);
  ASSERT_EQ(finished_state(queue_, job_id), IPP_JSTATE_COMPLETED);

  std::set<std::filesystem::path> made;
  for (const auto& file : pdf_files_in(out_)) {
    if (!before.contains(file)) made.insert(file);
  }
  // Exactly one new file is required; another job writing into the folder meanwhile would break
  // the count.
  ASSERT_EQ(made.size(), 1u) << "the queue wrote no file, or several, to " << out_;
  const std::filesystem::path paper = *made.begin();
  // With - pdftotext writes to standard output, so the text can be searched for the reference and
  // customer name.
  const std::string text = output_of("pdftotext -layout " + quoted(paper) + " -");
  EXPECT_NE(text.find(reference), std::string::npos) << text;
  EXPECT_NE(text.find("Marisol Okafor"), std::string::npos) << text;
  const std::string info = output_of("pdfinfo " + quoted(paper));
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  // std::stoi skips the spaces after "Pages:" and must read the page count the document call
  // reported.
  EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), document["pages"].get<int>());
  std::filesystem::remove(paper);
}

TEST_F(PrintingToCups, PrintsOnlyOnAQueueCupsLists) {
  // A near miss, a saved-instance form, a device address and the scheduler's own path are not
  // queue names this computer lists.
  const std::string names[] = {queue_ + "X", queue_ + "/copy",
                               "ipp://127.0.0.1:631/printers/" + queue_, "/printers/" + queue_};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Reply reply = command(*app_, "print_pdf",
                                {{"printer", name}, {"title", "Probe"}, {"base64", kPdfBase64}});
    EXPECT_FALSE(reply.ok);
    // The refusal quotes the name exactly as sent, so none of the variants may resolve to the real
    // queue.
    EXPECT_EQ(reply.error, "No printer named \"" + name + "\" is set up on this computer");
  }
}

}  // namespace
}  // namespace korvel::testing
