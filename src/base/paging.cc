/*
 * Turns the paging and search fields of a payload into values, failing through Failure with the
 * shared messages.
 */
#include "base/paging.h"

#include <cctype>
#include <string>

#include "base/failure.h"
#include "base/payload.h"
#include "base/text.h"

namespace korvel {

PageWindow read_page_window(const json& payload, int64_t max_rows) {
  PageWindow page;
  const json limit = member_or_null(payload, "limit");
  // is_integer is checked first, so text, fractions and numbers beyond int64 fail with the size
  // message instead of converting; with max_rows 100, both 0 and 101 fail.
  if (!is_integer(limit) || limit.get<int64_t>() < 1 || limit.get<int64_t>() > max_rows) {
    throw Failure("Page size must be between 1 and " + std::to_string(max_rows));
  }
  page.limit = limit.get<int64_t>();
  const json offset = member_or_null(payload, "offset");
  if (!offset.is_null()) {
    if (!is_integer(offset) || offset.get<int64_t>() < 0) {
      throw Failure("Page offset must not be negative");
    }
    page.offset = offset.get<int64_t>();
  }
  return page;
}

std::string search_text(const json& payload) {
  std::string search = trim_unicode(optional_text(payload, "search"));
  for (char& c : search) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return search;
}

}  // namespace korvel
