/*
 * Tests the validation, storage, permissions and failure handling of the settings document. A
 * table of edits to the default document checks every rule's boundary and which broken rule is
 * reported when several are. Further tests check that a refused save changes neither the stored
 * row nor the audit table, and that an accepted save is stored byte for byte and audited once.
 * They also check that only owners and administrators save while other roles read, that a damaged
 * stored row fails only the read, and that loading before setup fails. Actions go through the
 * workspace fixture's call, fail, ok and error helpers, while the stored row is read straight from
 * the settings table.
 */
#include "storage/settings.h"

#include <string>

#include "base/failure.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

using SettingsTest = WorkspaceTest;

// Messages expected by several rows below, kept as constants so each wording is spelled once; the
// comparison is exact, so the en dash in the prefix message must match the validator's character.
constexpr char kLogoMessage[] = "Logo must be a PNG/JPEG data image under 500 KB";
constexpr char kZoneMessage[] = "Choose a valid IANA business time zone, such as Asia/Colombo";
constexpr char kPrefixMessage[] = "Invoice prefix must be 1–16 letters, digits or dashes";

// A data URL with `prefix` padded to exactly `total` bytes.
std::string data_url(const std::string& prefix, std::size_t total) {
  // Requires total >= prefix.size(), or the unsigned subtraction wraps; with the 22-byte
  // "data:image/png;base64," and total 700000, 699978 'A's follow, so the logo is exactly 700000
  // bytes.
  return prefix + std::string(total - prefix.size(), 'A');
}

// Pads the document with an unvalidated key until its compact text is exactly `total` bytes.
void pad_to(json& document, std::size_t total) {
  // Setting "notes" to "" first makes the measured size already include the key, its quotes and
  // its comma, so the padding adds exactly total - size bytes; 'x' needs no escaping. For example,
  // a 500-byte text gets 1999500 x's and becomes 2000000 bytes. Requires total to be at least that
  // measured size.
  document["notes"] = "";
  const std::size_t size = to_compact_text(document).size();
  document["notes"] = std::string(total - size, 'x');
}

std::string stored_text(Database& db) {
  // Returns the raw stored text rather than a parsed value, so tests can prove the document was
  // kept exactly as sent, spaces and key order included.
  return db.query_text("SELECT data FROM settings WHERE id=1");
}

// Every rule in its order: each row edits a valid document and names the message it must fail
// with, or "" when it must be accepted.
TEST_F(SettingsTest, SaveValidatesEachRuleInOrder) {
  // edit is a plain function pointer, so each row's lambda must capture nothing; an empty expected
  // string means the save must succeed.
  struct Case {
    const char* label;
    void (*edit)(json&);
    std::string expected;
  };
  // Each row starts from a fresh default document, so it breaks only the rule it names; rows that
  // pass two bad fields at once show which rule is checked first.
  const Case cases[] = {
      {"valid document", [](json&) {}, ""},
      // logo
      {"empty logo", [](json& d) { d["logo"] = ""; }, ""},
      {"png logo of 700000 bytes",
       [](json& d) { d["logo"] = data_url("data:image/png;base64,", 700000); }, ""},
      {"jpeg logo of 700000 bytes",
       [](json& d) { d["logo"] = data_url("data:image/jpeg;base64,", 700000); }, ""},
      {"png logo of 700001 bytes",
       [](json& d) { d["logo"] = data_url("data:image/png;base64,", 700001); }, kLogoMessage},
      {"gif logo", [](json& d) { d["logo"] = "data:image/gif;base64,R0lGOD"; }, kLogoMessage},
      {"logo without the comma", [](json& d) { d["logo"] = "data:image/png;base64"; },
       kLogoMessage},
      {"upper-case logo prefix", [](json& d) { d["logo"] = "DATA:IMAGE/PNG;BASE64,AAAA"; },
       kLogoMessage},
      {"logo that is not text", [](json& d) { d["logo"] = 7; }, ""},
      // timezone
      {"lower-case zone", [](json& d) { d["timezone"] = "asia/colombo"; }, kZoneMessage},
      {"zone with a trailing space", [](json& d) { d["timezone"] = "Asia/Colombo "; },
       kZoneMessage},
      {"offset instead of a zone", [](json& d) { d["timezone"] = "UTC+05:30"; }, kZoneMessage},
      {"empty zone", [](json& d) { d["timezone"] = ""; }, kZoneMessage},
      {"link zone name", [](json& d) { d["timezone"] = "Asia/Calcutta"; }, ""},
      {"absent zone", [](json& d) { d.erase("timezone"); }, ""},
      {"zone that is not text", [](json& d) { d["timezone"] = 530; }, ""},
      // date_format
      {"date format with slashes", [](json& d) { d["date_format"] = "YYYY/MM/DD"; },
       "Choose a supported date format"},
      {"lower-case date format", [](json& d) { d["date_format"] = "dd/mm/yyyy"; },
       "Choose a supported date format"},
      {"ISO date format", [](json& d) { d["date_format"] = "YYYY-MM-DD"; }, ""},
      {"US date format", [](json& d) { d["date_format"] = "MM/DD/YYYY"; }, ""},
      {"numeric date format", [](json& d) { d["date_format"] = 3; }, ""},
      // business_name
      {"missing business name", [](json& d) { d.erase("business_name"); },
       "business_name is required (maximum 10000 characters)"},
      {"blank business name", [](json& d) { d["business_name"] = " \t\u3000"; },
       "business_name is required (maximum 10000 characters)"},
      {"business name of 10001 bytes",
       [](json& d) { d["business_name"] = std::string(10001, 'b'); },
       "business_name is required (maximum 10000 characters)"},
      {"business name of 10000 bytes",
       [](json& d) { d["business_name"] = std::string(10000, 'b'); }, ""},
      // currency
      {"lower-case currency", [](json& d) { d["currency"] = "lkr"; },
       "Use a three-letter currency code"},
      {"currency with spaces around it", [](json& d) { d["currency"] = " LKR "; }, ""},
      {"four-letter currency", [](json& d) { d["currency"] = "LKRS"; },
       "Use a three-letter currency code"},
      {"currency with a digit", [](json& d) { d["currency"] = "LK1"; },
       "Use a three-letter currency code"},
      {"currency with an accented letter", [](json& d) { d["currency"] = "ÄB"; },
       "Use a three-letter currency code"},
      {"missing currency", [](json& d) { d.erase("currency"); },
       "currency is required (maximum 10000 characters)"},
      // tax_bps
      {"tax of 10000", [](json& d) { d["tax_bps"] = 10000; }, ""},
      {"tax of 10001", [](json& d) { d["tax_bps"] = 10001; }, "Tax cannot exceed 100%"},
      {"negative tax", [](json& d) { d["tax_bps"] = -1; },
       "tax_bps is outside the supported range"},
      {"fractional tax", [](json& d) { d["tax_bps"] = 5.5; }, "tax_bps must be an integer"},
      {"tax as text", [](json& d) { d["tax_bps"] = "5"; }, "tax_bps must be an integer"},
      {"tax as 5.0", [](json& d) { d["tax_bps"] = 5.0; }, "tax_bps must be an integer"},
      {"null tax", [](json& d) { d["tax_bps"] = nullptr; }, "tax_bps must be an integer"},
      {"missing tax", [](json& d) { d.erase("tax_bps"); }, "tax_bps must be an integer"},
      // late_daily
      {"largest late fee", [](json& d) { d["late_daily"] = 1000000000000; }, ""},
      {"late fee past the money limit", [](json& d) { d["late_daily"] = 1000000000001; },
       "late_daily is outside the supported range"},
      {"missing late fee", [](json& d) { d.erase("late_daily"); }, "late_daily must be an integer"},
      // grace_minutes
      {"grace of one week", [](json& d) { d["grace_minutes"] = 10080; }, ""},
      {"grace past one week", [](json& d) { d["grace_minutes"] = 10081; },
       "Grace period cannot exceed one week"},
      {"boolean grace", [](json& d) { d["grace_minutes"] = true; },
       "grace_minutes must be an integer"},
      // the six optional rates
      {"weekend surcharge of 10000", [](json& d) { d["weekend_surcharge_bps"] = 10000; }, ""},
      {"weekend surcharge of 10001", [](json& d) { d["weekend_surcharge_bps"] = 10001; },
       "weekend_surcharge_bps must be between 0 and 10000"},
      {"season surcharge of 10001", [](json& d) { d["season_surcharge_bps"] = 10001; },
       "season_surcharge_bps must be between 0 and 10000"},
      {"customer discount of 10001", [](json& d) { d["customer_discount_bps"] = 10001; },
       "customer_discount_bps must be between 0 and 10000"},
      {"quantity discount of 10001", [](json& d) { d["quantity_discount_bps"] = 10001; },
       "quantity_discount_bps must be between 0 and 10000"},
      {"long-term discount of 10001", [](json& d) { d["long_term_discount_bps"] = 10001; },
       "long_term_discount_bps must be between 0 and 10000"},
      {"coupon discount of 10001", [](json& d) { d["coupon_discount_bps"] = 10001; },
       "coupon_discount_bps must be between 0 and 10000"},
      {"null coupon discount", [](json& d) { d["coupon_discount_bps"] = nullptr; }, ""},
      {"coupon discount as text", [](json& d) { d["coupon_discount_bps"] = "5"; },
       "coupon_discount_bps must be an integer"},
      {"negative coupon discount", [](json& d) { d["coupon_discount_bps"] = -1; },
       "coupon_discount_bps is outside the supported range"},
      // the four optional periods and thresholds
      {"custom hours of 8760", [](json& d) { d["custom_hours"] = 8760; }, ""},
      {"custom hours of 8761", [](json& d) { d["custom_hours"] = 8761; },
       "custom_hours exceeds the supported range"},
      {"null custom hours", [](json& d) { d["custom_hours"] = nullptr; }, ""},
      {"minimum periods of 8761", [](json& d) { d["minimum_periods"] = 8761; },
       "minimum_periods exceeds the supported range"},
      {"quantity threshold of 8761", [](json& d) { d["quantity_discount_threshold"] = 8761; },
       "quantity_discount_threshold exceeds the supported range"},
      {"long-term threshold of 8761", [](json& d) { d["long_term_threshold"] = 8761; },
       "long_term_threshold exceeds the supported range"},
      {"fractional long-term threshold", [](json& d) { d["long_term_threshold"] = 1.5; },
       "long_term_threshold must be an integer"},
      // invoice_prefix
      {"prefix with a dash", [](json& d) { d["invoice_prefix"] = "RNT-2026"; }, ""},
      {"prefix of 16 characters", [](json& d) { d["invoice_prefix"] = "ABCDEFGHIJ-12345"; }, ""},
      {"prefix with spaces around it", [](json& d) { d["invoice_prefix"] = " RNT "; }, ""},
      {"prefix with an underscore", [](json& d) { d["invoice_prefix"] = "RNT_1"; }, kPrefixMessage},
      {"prefix of 17 characters", [](json& d) { d["invoice_prefix"] = "ABCDEFGHIJ-123456"; },
       kPrefixMessage},
      {"prefix with an accented letter", [](json& d) { d["invoice_prefix"] = "RNTé"; },
       kPrefixMessage},
      {"prefix of three spaces", [](json& d) { d["invoice_prefix"] = "   "; },
       "invoice_prefix is required (maximum 10000 characters)"},
      {"missing prefix", [](json& d) { d.erase("invoice_prefix"); },
       "invoice_prefix is required (maximum 10000 characters)"},
      // the whole document
      {"document of 2000000 bytes", [](json& d) { pad_to(d, 2000000); }, ""},
      {"document of 2000001 bytes", [](json& d) { pad_to(d, 2000001); }, "Settings are too large"},
      // the first broken rule decides
      {"bad logo before bad zone",
       [](json& d) {
         // A non-PNG logo is reported even though the zone is also invalid, so the logo rule runs
         // first.
         d["logo"] = "data:image/gif;base64,";
         d["timezone"] = "Nowhere";
       },
       kLogoMessage},
      {"bad zone before bad date format",
       [](json& d) {
         d["timezone"] = "Nowhere";
         d["date_format"] = "YY";
       },
       kZoneMessage},
      {"bad date format before missing name",
       [](json& d) {
         d["date_format"] = "YY";
         d.erase("business_name");
       },
       "Choose a supported date format"},
      {"bad currency before bad tax",
       [](json& d) {
         d["currency"] = "usd";
         d["tax_bps"] = 10001;
       },
       "Use a three-letter currency code"},
      {"bad tax before bad grace",
       [](json& d) {
         d["tax_bps"] = 10001;
         d["grace_minutes"] = -1;
       },
       "Tax cannot exceed 100%"},
      {"bad grace before bad rate",
       [](json& d) {
         d["grace_minutes"] = 10081;
         d["weekend_surcharge_bps"] = 10001;
       },
       "Grace period cannot exceed one week"},
      {"rates in their order",
       [](json& d) {
         // The coupon rate is set first in the edit, yet the season surcharge is reported, so the
         // order comes from the validator, not from the order of the edits.
         d["coupon_discount_bps"] = 10001;
         d["season_surcharge_bps"] = 10001;
       },
       "season_surcharge_bps must be between 0 and 10000"},
      {"rates before periods",
       [](json& d) {
         // The bad rate wins over the bad period, so all six rates are checked before any period
         // or threshold.
         d["coupon_discount_bps"] = 10001;
         d["minimum_periods"] = 8761;
       },
       "coupon_discount_bps must be between 0 and 10000"},
      {"periods in their order",
       [](json& d) {
         // Only custom_hours is reported although long_term_threshold is also out of range, so
         // custom_hours is checked before the threshold.
         d["long_term_threshold"] = 8761;
         d["custom_hours"] = 8761;
       },
       "custom_hours exceeds the supported range"},
      {"periods before prefix",
       [](json& d) {
         d["long_term_threshold"] = 8761;
         d["invoice_prefix"] = "RNT_1";
       },
       "long_term_threshold exceeds the supported range"},
      {"prefix before size",
       [](json& d) {
         // The prefix error wins over an oversized document, so the whole-document size check
         // comes after every field rule.
         pad_to(d, 2000001);
         d["invoice_prefix"] = "RNT_1";
       },
       kPrefixMessage},
  };
  // Accepted and refused rows alike run against the same database; accepted rows overwrite the
  // stored row, which stays in place until the next accepted row replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json document = default_settings();
    c.edit(document);
    if (c.expected.empty()) {
      // The save answers with the document exactly as sent, and the row holds its compact text, so
      // values checked trimmed (such as " LKR ") are stored untrimmed.
      EXPECT_EQ(call("settings.save", document), document);
      EXPECT_EQ(stored_text(db()), to_compact_text(document));
    } else {
      // fail returns the refusal's message text, compared whole against the row's expectation.
      EXPECT_EQ(fail("settings.save", document), c.expected);
    }
  }
}

// The logo, zone and date rules accept absent values (see the "absent zone" row), so a document
// with no fields at all first breaks the required business name; this holds for arrays, strings,
// null and numbers too.
TEST(ValidateSettings, DocumentThatIsNotAnObjectFailsOnBusinessName) {
  for (const json& document : {json::array(), json("text"), json(nullptr), json(5)}) {
    SCOPED_TRACE(document.dump());
    try {
      // validate_settings is called directly, with no database, so the refusal must arrive as a
      // thrown Failure.
      validate_settings(document);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "business_name is required (maximum 10000 characters)");
    }
  }
}

TEST_F(SettingsTest, RefusedSaveLeavesTheStoredDocumentAndAuditUntouched) {
  // Captured after setup, so it holds the default document written then; it must still match after
  // both refused saves.
  const std::string before = stored_text(db());
  json document = default_settings();
  document["tax_bps"] = 10001;
  EXPECT_EQ(fail("settings.save", document), "Tax cannot exceed 100%");
  // A non-object body is refused through the action too, with the same business name message as
  // the direct validator call.
  EXPECT_EQ(fail("settings.save", json::array()),
            "business_name is required (maximum 10000 characters)");
  EXPECT_EQ(stored_text(db()), before);
  // Refused saves write no audit row; the count is 0 because setup writes none here.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), 0);
}

TEST_F(SettingsTest, SavedDocumentIsStoredAsSentAndReadBackExactly) {
  json document = default_settings();
  document["currency"] = " LKR ";  // checked trimmed, stored with its spaces
  document["invoice_prefix"] = " RNT-2026";
  document["return_policy"] = "Items back by 18:00 — thank you";
  document["opening_hours"] = "Monday–Saturday, 09:00–18:00";
  document["season_start"] = "2026-12-01";
  document["zz_client_prefs"] = {{"columns", {3, 1, 2}}, {"dense", true}, {"ratio", 0.25}};
  document["date_format"] = 17;  // not validated as text, kept as is
  document["custom_hours"] = nullptr;

  // Four readings must agree: the save's answer, the stored text, the "settings" action and
  // load_settings read from the database directly.
  const json saved = call("settings.save", document);
  EXPECT_EQ(saved, document);
  EXPECT_EQ(stored_text(db()), to_compact_text(document));
  EXPECT_EQ(call("settings"), document);
  EXPECT_EQ(load_settings(db()), document);

  // Exactly one audit row for the one save: by the fixture's administrator, with empty entity and
  // details, stamped with the fixture clock's current time.
  const json audit =
      db().query_rows("SELECT employee_id,action,entity_id,details,created_at FROM audit");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["employee_id"], admin_id_);
  EXPECT_EQ(audit[0]["action"], "settings.save");
  EXPECT_EQ(audit[0]["entity_id"], "");
  EXPECT_EQ(audit[0]["details"], "");
  EXPECT_EQ(audit[0]["created_at"], clock_->now());
}

TEST_F(SettingsTest, OnlyAdministratorsAndOwnersSaveButEveryRoleReads) {
  const std::string before = stored_text(db());
  json document = default_settings();
  document["business_name"] = "Changed";
  // Every role other than owner or administrator is refused the save yet reads the defaults; these
  // run before any save, so the stored document is still the default.
  for (const char* role : {"manager", "staff", "inventory", "accountant", "auditor"}) {
    SCOPED_TRACE(role);
    const std::string token = sign_in_as(role);
    EXPECT_EQ(error("settings.save", document, token), "Your role does not permit this action");
    EXPECT_EQ(ok("settings", json::object(), token), default_settings());
  }
  EXPECT_EQ(stored_text(db()), before);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), 0);

  // The owner's save goes through with the same document that every other role was refused.
  const std::string owner = sign_in_as("owner");
  EXPECT_EQ(ok("settings.save", document, owner), document);
  EXPECT_EQ(call("settings"), document);
}

TEST_F(SettingsTest, UnreadableStoredDocumentIsReportedWithoutBreakingTheApp) {
  // Writes truncated JSON straight into the row, bypassing validation, to imitate a damaged
  // database.
  db().exec("UPDATE settings SET data='{\"business_name\":'");
  const std::string message = fail("settings");
  // The message comes from the JSON parser, so only its "parse error" part is relied on.
  EXPECT_NE(message.find("parse error"), std::string::npos) << message;
  // A damaged row is an expected failure, not a crash: the next actions still run.
  EXPECT_EQ(call("settings.save", default_settings()), default_settings());
  EXPECT_EQ(call("settings"), default_settings());
}

// AppTest runs without setup, so no settings row exists and load_settings reports the query's
// no-rows failure instead of falling back to defaults.
TEST_F(AppTest, SettingsDoNotExistBeforeSetup) {
  try {
    load_settings(db());
    ADD_FAILURE() << "loaded settings before setup";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Query returned no rows");
  }
}

}  // namespace
}  // namespace korvel::testing
