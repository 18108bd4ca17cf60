/*
 * Checks the payload readers against JSON inputs. required_text trims white space and bounds the
 * trimmed text in bytes, and optional_text answers a string member as it stands. integer_amount
 * takes only JSON integers within a range, and item_list bounds an array's length and reads each
 * entry with a reader the caller supplies. Each refusal is observed through failure_of, and the
 * cases compare its message.
 */
#include "base/payload.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvel {
namespace {

using testing::failure_of;

TEST(RequiredText, TrimsUnicodeSpaceAndBoundsBytes) {
  struct Case {
    json value;
    std::string expected;  // the trimmed text, or "" when refused
  };
  // Exactly at the bound, so it is accepted both bare and with padding, which shows the bound is
  // applied after trimming.
  const std::string max(10000, 'x');
  const Case cases[] = {
      {" \t Drill \n", "Drill"},
      {"\xe3\x80\x80"
       "Drill\xc2\xa0",
       "Drill"},  // ideographic and no-break spaces
      {"\xe2\x80\x8b"
       "Drill",
       "\xe2\x80\x8b"
       "Drill"},  // zero-width space is not white space
      {max, max},
      {"  " + max + "  ", max},
      {std::string(10001, 'x'), ""},
      {std::string(9999, 'x') + "\xc3\xa9", ""},  // 10000 characters, 10001 bytes
      {"   ", ""},
      {"", ""},
      {5, ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump().substr(0, 40));
    const json payload = {{"name", c.value}};
    // An empty expectation stands for refusal, so all-space and empty inputs, whose trimmed text
    // is empty, are listed as refused alongside numbers, null and overlong text.
    if (c.expected.empty()) {
      EXPECT_EQ(failure_of([&] { required_text(payload, "name"); }),
                "name is required (maximum 10000 characters)");
    } else {
      EXPECT_EQ(required_text(payload, "name"), c.expected);
    }
  }
  // A missing key is refused like an empty value, and the message names whichever key was asked
  // for.
  EXPECT_EQ(failure_of([] { required_text(json::object(), "username"); }),
            "username is required (maximum 10000 characters)");
}

TEST(OptionalText, AnswersTheStringOrNothing) {
  const json payload = {{"a", " x "}, {"b", 5}, {"c", nullptr}};
  EXPECT_EQ(optional_text(payload, "a"), " x ");
  // Non-string values, null, missing keys and a payload that is not an object all answer the empty
  // string rather than failing; a string comes back untrimmed.
  EXPECT_EQ(optional_text(payload, "b"), "");
  EXPECT_EQ(optional_text(payload, "c"), "");
  EXPECT_EQ(optional_text(payload, "missing"), "");
  EXPECT_EQ(optional_text(json::array(), "a"), "");
}

TEST(IntegerAmount, AcceptsOnlyJsonIntegersWithinRange) {
  struct Case {
    const char* payload;
    const char* message;  // "" when accepted
  };
  // The range runs from 0 to 1000000000000 inclusive. Floats are refused even when whole, as 5.0
  // and 1e3 are. 9223372036854775808 does not fit int64_t and is reported as not an integer, while
  // the int64_t extremes are reported as out of range.
  const Case cases[] = {
      {R"({"amount": 0})", ""},
      {R"({"amount": 1000000000000})", ""},
      {R"({"amount": 1000000000001})", "amount is outside the supported range"},
      {R"({"amount": -1})", "amount is outside the supported range"},
      {R"({"amount": 5.0})", "amount must be an integer"},
      {R"({"amount": 1.5})", "amount must be an integer"},
      {R"({"amount": 1e3})", "amount must be an integer"},
      {R"({"amount": "12"})", "amount must be an integer"},
      {R"({"amount": true})", "amount must be an integer"},
      {R"({"amount": null})", "amount must be an integer"},
      {R"({})", "amount must be an integer"},
      {R"({"amount": 9223372036854775807})", "amount is outside the supported range"},
      {R"({"amount": 9223372036854775808})", "amount must be an integer"},
      {R"({"amount": -9223372036854775808})", "amount is outside the supported range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const json payload = json::parse(c.payload);
    // failure_of answers nothing when the call succeeds, so value_or turns acceptance into the
    // empty message.
    EXPECT_EQ(failure_of([&] { integer_amount(payload, "amount"); }).value_or(""), c.message);
  }
  EXPECT_EQ(integer_amount(json::parse(R"({"amount": 42})"), "amount"), 42);
}

TEST(ItemList, BoundsTheCountAndReadsEveryEntry) {
  const auto read_quantity = [](const json& item) -> std::optional<int64_t> {
    // An entry counts only when it is an object with an integer quantity; otherwise the reader
    // answers nothing and item_list refuses the whole list.
    if (!item.is_object() || !item.contains("quantity") || !is_integer(item["quantity"])) {
      return std::nullopt;
    }
    return item["quantity"].get<int64_t>();
  };
  const std::string message = "items must contain between 1 and 2 items";
  struct Case {
    const char* payload;
    bool accepted;
  };
  // One message covers every refusal: too many or too few entries, an unreadable entry, an object
  // instead of an array, and a missing key.
  const Case cases[] = {
      {R"({"items": [{"quantity": 1}]})", true},
      {R"({"items": [{"quantity": 1}, {"quantity": 2}]})", true},
      {R"({"items": [{"quantity": 1}, {"quantity": 2}, {"quantity": 3}]})", false},
      {R"({"items": []})", false},
      {R"({"items": [{"quantity": "1"}]})", false},
      {R"({"items": {"quantity": 1}})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const json payload = json::parse(c.payload);
    EXPECT_EQ(failure_of([&] { item_list(payload, 2, read_quantity); }).value_or(""),
              c.accepted ? "" : message);
  }
  EXPECT_EQ(item_list(json::parse(R"({"items": [{"quantity": 4}]})"), 2, read_quantity),
            std::vector<int64_t>{4});
}

}  // namespace
}  // namespace korvel
