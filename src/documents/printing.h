// Printing on the computer the person sits at, through its CUPS scheduler. The bridges call this
// directly (it touches nothing of the workspace), so a document prints where it was asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct Printer {
  std::string name;         // the queue's name, which print_pdf takes
  std::string description;  // what the queue calls itself (printer-info), else its make and model
  bool is_default = false;  // the user's or the system's default destination
};

// The destinations CUPS offers on this computer, in its order (by name). Empty when no printer is
// set up or no scheduler answers: either way there is nothing to print on.
std::vector<Printer> list_printers();

// Sends a PDF document to `printer`, one of list_printers()'s names, as a job titled `title`
// (control characters dropped, cut to what a job name may hold); returns the job's id. Failure
// for bytes that are not a PDF, for a name CUPS does not list (no queue names or addresses are
// taken from outside the list), and with CUPS's own words when the scheduler or the printer
// refuses.
int print_pdf(const std::string& printer, const std::string& title, std::string_view pdf_bytes);

}  // namespace korvel
