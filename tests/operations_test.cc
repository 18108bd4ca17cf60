/*
 * Fixture-based tests drive the operational actions through the call, fail and ok helpers:
 * document issue, inspection templates and records, dispatch jobs, purchase orders, the
 * notification queue, permissions and lists. They then read stored rows back through db() and
 * compare exact columns, audit entries and booking events. Before each test, OperationsTest
 * creates a customer, a supplier, a generator product and one draft booking. expect_messages
 * checks that each refused payload answers its exact message and leaves both the named table and
 * the audit table unchanged. Several tests advance clock_ to show that created_at is kept while
 * updated_at moves.
 */
#include <regex>
#include <string>

#include "operations/documents.h"
#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

// kRefused is the text a permission refusal answers with. kForeignKey is the database's constraint
// message, which fail returns as the error when a reference names no row.
constexpr const char* kRefused = "Your role does not permit this action";
constexpr const char* kForeignKey = "FOREIGN KEY constraint failed";

// One refused payload. label names the case in the SCOPED_TRACE output, and message is the exact
// error text that fail must return.
struct MessageCase {
  const char* label;
  json payload;
  std::string message;
};

class OperationsTest : public RentalTest {
 protected:
  // Every test starts with one draft booking of a single generator line, a day after kTestEpoch.
  // The in-class initialisers of customer_ and generator_ run before this body, so book can use
  // them even though they are declared later.
  OperationsTest() {
    booking_id_ = book(customer_, json::array({line(generator_)}), kTestEpoch + kDaySeconds,
                       kTestEpoch + 2 * kDaySeconds, "draft")["booking"]["id"];
  }

  // Each failing payload answers its message and leaves no row in `table` and no audit entry.
  void expect_messages(const std::string& action, const std::string& table,
                       const std::vector<MessageCase>& cases) {
    // Counts are taken once before the batch and compared once after it. A case that answered the
    // right message but still wrote a row therefore shows up as a net increase.
    const int64_t rows = count("SELECT COUNT(*) FROM " + table);
    const int64_t audits = count("SELECT COUNT(*) FROM audit");
    for (const MessageCase& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(fail(action, c.payload), c.message);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + table), rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits);
  }

  // Returns every audit row for the entity, so an equality check against audit_entry also proves
  // there is exactly one.
  json audit_of(const std::string& entity_id) {
    return db().query_rows("SELECT action,details,employee_id FROM audit WHERE entity_id=?1",
                           {entity_id});
  }
  // The single row expected when the fixture's session acted, attributed to admin_id_.
  json audit_entry(const std::string& action, const std::string& details) {
    return json::array({{{"action", action}, {"details", details}, {"employee_id", admin_id_}}});
  }

  RecordId customer_ = add_party("Ada");
  RecordId supplier_ = add_party("Parts Co", "active", "supplier");
  RecordId generator_ = add_product("Generator", 5);
  RecordId booking_id_;
};

// Documents

json document(const std::string& kind, const std::string& content, const std::string& booking) {
  // An empty booking leaves the booking_id key out entirely instead of sending an empty string.
  json payload = {{"kind", kind}, {"content", content}, {"title", "Rental " + kind}};
  if (!booking.empty()) payload["booking_id"] = booking;
  return payload;
}

TEST(ContentFingerprint, IsLowerCaseHexSha256OfTheBytes) {
  // The expected digests are the standard SHA-256 values for the empty input and for "hello", in
  // lower-case hex.
  EXPECT_EQ(content_fingerprint(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(content_fingerprint("hello"),
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
}

// Versions count separately per booking and kind: three invoices get 1, 2 and 3, and the first
// contract for the same booking starts again at 1. The four booking documents give four
// document_issued events; the two loose invoices add none.
TEST_F(OperationsTest, DocumentVersionsCountPerBookingAndKind) {
  for (int64_t expected = 1; expected <= 3; ++expected) {
    EXPECT_EQ(call("document.issue", document("invoice", "Invoice", booking_id_))["version"],
              expected);
  }
  EXPECT_EQ(call("document.issue", document("contract", "Terms", booking_id_))["version"], 1);
  // Without a booking every document is a first version, and none clash.
  EXPECT_EQ(call("document.issue", document("invoice", "Loose", ""))["version"], 1);
  EXPECT_EQ(call("document.issue", document("invoice", "Loose", ""))["version"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE booking_id IS NULL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_events WHERE kind='document_issued'"), 4);
}

// Kind, title and content are stored trimmed. The stored hash equals the digest of plain "hello"
// from ContentFingerprint, so fingerprinting runs on the trimmed text. The empty booking_id is
// stored as NULL, and with no booking no event is written.
TEST_F(OperationsTest, DocumentContentIsTrimmedBeforeItIsStoredAndFingerprinted) {
  const json issued = call("document.issue", {{"kind", " receipt "},
                                              {"content", "  hello \n"},
                                              {"title", " Receipt 7 "},
                                              {"customer_id", customer_},
                                              {"booking_id", ""}});
  EXPECT_EQ(issued["content_hash"],
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  const std::string id = issued["id"];
  EXPECT_EQ(db().query_row("SELECT booking_id,customer_id,kind,version,title,content,"
                           "content_hash,status,created_at,created_by FROM documents WHERE id=?1",
                           {id}),
            json({{"booking_id", nullptr},
                  {"customer_id", customer_},
                  {"kind", "receipt"},
                  {"version", 1},
                  {"title", "Receipt 7"},
                  {"content", "hello"},
                  {"content_hash", issued["content_hash"]},
                  {"status", "issued"},
                  {"created_at", kTestEpoch},
                  {"created_by", admin_id_}}));
  EXPECT_EQ(audit_of(id), audit_entry("document.issue", "receipt"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_events WHERE kind='document_issued'"), 0);
}

TEST_F(OperationsTest, IssuingForABookingAppendsOneDocumentIssuedEvent) {
  call("document.issue", document("invoice", "First", booking_id_));
  const std::string id = call("document.issue", document("invoice", "Second", booking_id_))["id"];
  // The LIKE filter selects the event whose details mention the second document's id. Its details
  // carry that id, the kind and version 2.
  const json events = db().query_rows(
      "SELECT details,employee_id FROM booking_events WHERE kind='document_issued' AND "
      "details LIKE ?1",
      {"%" + id + "%"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["details"],
            R"({"document_id":")" + id + R"(","kind":"invoice","version":2})");
  EXPECT_EQ(events[0]["employee_id"], admin_id_);
}

// Long content is 10001 characters, one over the limit the message names. Several cases name the
// existing booking, so booking_events is checked as well as documents and audit.
TEST_F(OperationsTest, DocumentIssueRefusesBadPayloadsWithoutTrace) {
  const int64_t events = count("SELECT COUNT(*) FROM booking_events");
  json long_content = document("invoice", std::string(10001, 'x'), booking_id_);
  json unknown_booking = document("invoice", "x", "no-such-booking");
  json unknown_customer = document("invoice", "x", "");
  unknown_customer["customer_id"] = "no-such-customer";
  json no_title = document("invoice", "x", booking_id_);
  no_title.erase("title");
  expect_messages(
      "document.issue", "documents",
      {{"no kind",
        {{"content", "x"}, {"title", "t"}},
        "kind is required (maximum 10000 characters)"},
       {"blank content", document("invoice", " \t ", ""),
        "content is required (maximum 10000 characters)"},
       {"content too long", long_content, "content is required (maximum 10000 characters)"},
       {"no title", no_title, "title is required (maximum 10000 characters)"},
       {"unknown booking", unknown_booking, kForeignKey},
       {"unknown customer", unknown_customer, kForeignKey}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_events"), events);
}

// Inspections

TEST_F(OperationsTest, TemplateResaveReplacesChecklistAndKeepsCreationAndActiveFlag) {
  // 200 checklist entries is the most accepted; TemplateSaveMessages shows 201 refused.
  json checklist = json::array();
  for (int i = 0; i < 200; ++i) checklist.push_back("check " + std::to_string(i));
  const std::string id =
      call("inspection.template.save",
           {{"name", " Generator check "}, {"items", checklist}, {"product_id", generator_}})["id"];
  // The name is stored trimmed.
  EXPECT_EQ(db().query_row("SELECT name,product_id,active,created_at,updated_at FROM "
                           "inspection_templates WHERE id=?1",
                           {id}),
            json({{"name", "Generator check"},
                  {"product_id", generator_},
                  {"active", 1},
                  {"created_at", kTestEpoch},
                  {"updated_at", kTestEpoch}}));

  // active is cleared directly in the database so the resave can show it keeps the stored flag
  // instead of setting it back to 1. The 600-second advance lets updated_at differ from
  // created_at.
  db().exec("UPDATE inspection_templates SET active=0 WHERE id=?1", {id});
  clock_->advance(std::chrono::seconds(600));
  // Items of mixed JSON types are accepted and stored as their JSON text as given. The numeric
  // product_id 7 is stored as NULL rather than refused.
  const json items = json::parse(R"([{"label":"Oil"},2,null,"Fuel"])");
  EXPECT_EQ(call("inspection.template.save",
                 {{"id", id}, {"name", "Quick check"}, {"items", items}, {"product_id", 7}})["id"],
            id);
  EXPECT_EQ(db().query_row("SELECT name,product_id,items,active,created_at,updated_at FROM "
                           "inspection_templates WHERE id=?1",
                           {id}),
            json({{"name", "Quick check"},
                  {"product_id", nullptr},
                  {"items", R"([{"label":"Oil"},2,null,"Fuel"])"},
                  {"active", 0},
                  {"created_at", kTestEpoch},
                  {"updated_at", kTestEpoch + 600}}));
  // Both saves leave an audit row with empty details against the same template id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='inspection.template.save' AND "
                  "entity_id=?1 AND details=''",
                  {id}),
            2);
}

// items must be a JSON array of 1 to 200 entries. A missing key, an empty array, 201 entries and a
// string all answer the same message.
TEST_F(OperationsTest, TemplateSaveMessages) {
  const std::string items_message = "items must contain between 1 and 200 items";
  expect_messages(
      "inspection.template.save", "inspection_templates",
      {{"no items", {{"name", "n"}}, items_message},
       {"empty items", {{"name", "n"}, {"items", json::array()}}, items_message},
       {"201 items", {{"name", "n"}, {"items", json(std::vector<int>(201, 1))}}, items_message},
       {"items not an array", {{"name", "n"}, {"items", "a"}}, items_message},
       {"no name", {{"items", {1}}}, "name is required (maximum 10000 characters)"},
       {"unknown product",
        {{"name", "n"}, {"items", {1}}, {"product_id", "no-such-product"}},
        kForeignKey}});
}

TEST_F(OperationsTest, FailedInspectionTakesTheAssetOutOfServicePassedOneDoesNot) {
  // A passed inspection leaves its asset alone. A failed one sets the asset's status to
  // maintenance and its condition to inspection_failed, without opening a maintenance job. The
  // failed record's numeric booking_id 5 is stored as NULL, and the result text is stored trimmed.
  const RecordId drills = add_serialized("Drill", 2);
  const RecordId good = add_asset(drills, "DR-1");
  const RecordId bad = add_asset(drills, "DR-2");
  // The only line of the fixture's draft booking.
  const RecordId item_id =
      db().query_text("SELECT id FROM booking_items WHERE booking_id=?1", {booking_id_});
  const std::string template_id =
      call("inspection.template.save", {{"name", "Drill"}, {"items", {"Chuck"}}})["id"];

  const json passed = call("inspection.record", {{"result", " All fine "},
                                                 {"passed", true},
                                                 {"asset_id", good},
                                                 {"booking_id", booking_id_},
                                                 {"item_id", item_id},
                                                 {"template_id", template_id},
                                                 {"stage", "checkout"}});
  EXPECT_EQ(passed["passed"], true);
  const json failed = call("inspection.record", {{"result", "Cracked housing"},
                                                 {"passed", false},
                                                 {"asset_id", bad},
                                                 {"booking_id", 5},
                                                 {"stage", "return"}});
  EXPECT_EQ(failed["passed"], false);

  EXPECT_EQ(db().query_row("SELECT booking_id,item_id,asset_id,template_id,stage,result,passed,"
                           "created_at,employee_id FROM inspections WHERE id=?1",
                           {passed["id"].get<std::string>()}),
            json({{"booking_id", booking_id_},
                  {"item_id", item_id},
                  {"asset_id", good},
                  {"template_id", template_id},
                  {"stage", "checkout"},
                  {"result", "All fine"},
                  {"passed", 1},
                  {"created_at", kTestEpoch},
                  {"employee_id", admin_id_}}));
  EXPECT_EQ(db().query_row("SELECT booking_id,passed FROM inspections WHERE id=?1",
                           {failed["id"].get<std::string>()}),
            json({{"booking_id", nullptr}, {"passed", 0}}));
  EXPECT_EQ(db().query_row("SELECT status,condition FROM assets WHERE id=?1", {bad}),
            json({{"status", "maintenance"}, {"condition", "inspection_failed"}}));
  const json untouched = db().query_row("SELECT status,condition FROM assets WHERE id=?1", {good});
  EXPECT_NE(untouched["status"], "maintenance");
  EXPECT_NE(untouched["condition"], "inspection_failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM maintenance_jobs"), 0);
  EXPECT_EQ(audit_of(failed["id"]), audit_entry("inspection.record", ""));
}

// passed must be a JSON boolean; the string "true" and the number 1 are both refused. An empty
// template_id is not turned into NULL the way document.issue treats an empty booking_id: it
// reaches the foreign key check. A stage outside the three allowed values fails on the table's
// CHECK constraint.
TEST_F(OperationsTest, InspectionRecordMessagesLeaveTheAssetInService) {
  const RecordId asset = add_asset(add_serialized("Drill", 1), "DR-1");
  const json before = db().query_row("SELECT status,condition FROM assets WHERE id=?1", {asset});
  const json failing = {{"result", "Broken"}, {"passed", false}, {"asset_id", asset}};
  json bad_stage = failing;
  bad_stage["stage"] = "delivery";
  json blank_template = failing;
  blank_template["stage"] = "return";
  blank_template["template_id"] = "";
  expect_messages("inspection.record", "inspections",
                  {{"no result",
                    {{"passed", true}, {"stage", "return"}},
                    "result is required (maximum 10000 characters)"},
                   {"passed as text",
                    {{"result", "ok"}, {"passed", "true"}, {"stage", "return"}},
                    "passed must be boolean"},
                   {"passed as number",
                    {{"result", "ok"}, {"passed", 1}, {"stage", "return"}},
                    "passed must be boolean"},
                   {"no stage", failing, "stage is required (maximum 10000 characters)"},
                   {"unknown stage", bad_stage,
                    "CHECK constraint failed: stage IN ('checkout','return','maintenance')"},
                   {"empty template reference", blank_template, kForeignKey}});
  // Although two cases carry passed=false, a refused record leaves the asset's status and
  // condition as they were.
  EXPECT_EQ(db().query_row("SELECT status,condition FROM assets WHERE id=?1", {asset}), before);
}

// Dispatch

TEST_F(OperationsTest, DispatchJobKeepsItsBookingAndCreatorAcrossSaves) {
  // Unlike the trimmed fields of other actions, address is stored with its spaces, and a negative
  // time_window_end is kept. A new job starts as planned, fields not sent are stored empty, and
  // the saving employee is recorded.
  const std::string id = call("dispatch.save", {{"booking_id", booking_id_},
                                                {"kind", "delivery"},
                                                {"scheduled_at", kTestEpoch + 3600},
                                                {"time_window_end", -5},
                                                {"address", " 1 Quay Road "},
                                                {"driver", "Sam"}})["id"];
  const std::string columns =
      "SELECT booking_id,kind,status,scheduled_at,time_window_end,address,driver,vehicle,"
      "signature,proof,notes,created_at,updated_at,employee_id FROM dispatch_jobs WHERE id=?1";
  EXPECT_EQ(db().query_row(columns, {id}), json({{"booking_id", booking_id_},
                                                 {"kind", "delivery"},
                                                 {"status", "planned"},
                                                 {"scheduled_at", kTestEpoch + 3600},
                                                 {"time_window_end", -5},
                                                 {"address", " 1 Quay Road "},
                                                 {"driver", "Sam"},
                                                 {"vehicle", ""},
                                                 {"signature", ""},
                                                 {"proof", ""},
                                                 {"notes", ""},
                                                 {"created_at", kTestEpoch},
                                                 {"updated_at", kTestEpoch},
                                                 {"employee_id", admin_id_}}));

  const RecordId other_booking =
      book(customer_, json::array({line(generator_)}), kTestEpoch + 3 * kDaySeconds,
           kTestEpoch + 4 * kDaySeconds, "draft")["booking"]["id"];
  // Sixty seconds later a staff session resaves the job, so the update values can be told apart
  // from the creation values.
  clock_->advance(std::chrono::seconds(60));
  const std::string staff = sign_in_as("staff");
  // The padded id still finds the job. The new booking_id is ignored, and a time_window_end sent
  // as text is stored as NULL. address and driver, absent from this payload, are reset to empty
  // strings instead of keeping their earlier values.
  EXPECT_EQ(ok("dispatch.save",
               {{"id", " " + id + " "},
                {"booking_id", other_booking},
                {"kind", "pickup"},
                {"status", "completed"},
                {"scheduled_at", 0},
                {"time_window_end", "1767229200"},
                {"vehicle", "Van 2"},
                {"signature", "S. Perera"},
                {"proof", "photo-1"},
                {"notes", "Left at gate"}},
               staff)["id"],
            id);
  // created_at and employee_id keep the creator's values even though staff saved; only updated_at
  // moves to the save time.
  EXPECT_EQ(db().query_row(columns, {id}), json({{"booking_id", booking_id_},
                                                 {"kind", "pickup"},
                                                 {"status", "completed"},
                                                 {"scheduled_at", 0},
                                                 {"time_window_end", nullptr},
                                                 {"address", ""},
                                                 {"driver", ""},
                                                 {"vehicle", "Van 2"},
                                                 {"signature", "S. Perera"},
                                                 {"proof", "photo-1"},
                                                 {"notes", "Left at gate"},
                                                 {"created_at", kTestEpoch},
                                                 {"updated_at", kTestEpoch + 60},
                                                 {"employee_id", admin_id_}}));
  // Each save's audit details are the job's status after that save.
  EXPECT_EQ(db().query_rows("SELECT details FROM audit WHERE action='dispatch.save' ORDER BY id"),
            json::parse(R"([{"details":"planned"},{"details":"completed"}])"));
}

// status must match a known value exactly, so PLANNED in capitals is refused. scheduled_at must be
// a JSON integer of at least zero: the resave above stored 0, while -1 is refused here. An unknown
// kind is left to the table's CHECK constraint.
TEST_F(OperationsTest, DispatchSaveMessages) {
  const json job = {{"booking_id", booking_id_}, {"kind", "delivery"}, {"scheduled_at", 10}};
  // Returns a copy of job with one field replaced.
  auto with = [&job](const char* field, const json& value) {
    json payload = job;
    payload[field] = value;
    return payload;
  };
  json no_booking = job;
  no_booking.erase("booking_id");
  json no_kind = job;
  no_kind.erase("kind");
  expect_messages(
      "dispatch.save", "dispatch_jobs",
      {{"status done", with("status", "done"), "Invalid dispatch status"},
       {"status in capitals", with("status", "PLANNED"), "Invalid dispatch status"},
       {"blank id", with("id", "   "), "id is required (maximum 10000 characters)"},
       {"no booking", no_booking, "booking_id is required (maximum 10000 characters)"},
       {"no kind", no_kind, "kind is required (maximum 10000 characters)"},
       {"time as text", with("scheduled_at", "10"), "scheduled_at must be an integer"},
       {"negative time", with("scheduled_at", -1), "scheduled_at is outside the supported range"},
       {"unknown kind", with("kind", "flight"),
        "CHECK constraint failed: kind IN ('delivery','pickup','transfer')"},
       {"unknown booking", with("booking_id", "no-such-booking"), kForeignKey}});
}

// Purchasing

json order_line(const std::string& product_id, const json& quantity, const json& unit_cost) {
  return {{"product_id", product_id}, {"quantity", quantity}, {"unit_cost", unit_cost}};
}

// The total is the sum of quantity × unit_cost over the lines: 3 × 1500 + 2 × 250 = 5000. Without
// a reference, one is built from "PO-" and the first eight characters of the id, which must be
// lower-case hex. The padded product id is trimmed, notes are not, and a negative expected_at is
// kept.
TEST_F(OperationsTest, NewPurchaseOrderIsADraftWithItsLinesAndTotal) {
  const json saved = call(
      "purchasing.save",
      {{"supplier_id", supplier_},
       {"expected_at", -100},
       {"notes", " call first "},
       {"items", {order_line(" " + generator_ + " ", 3, 1500), order_line(generator_, 2, 250)}}});
  const std::string id = saved["id"];
  EXPECT_EQ(saved["total"], 5000);
  EXPECT_EQ(saved["reference"], "PO-" + id.substr(0, 8));
  EXPECT_TRUE(
      std::regex_match(saved["reference"].get<std::string>(), std::regex("PO-[0-9a-f]{8}")));
  EXPECT_EQ(db().query_row("SELECT reference,supplier_id,status,expected_at,notes,total,"
                           "created_at,updated_at,employee_id FROM purchase_orders WHERE id=?1",
                           {id}),
            json({{"reference", saved["reference"]},
                  {"supplier_id", supplier_},
                  {"status", "draft"},
                  {"expected_at", -100},
                  {"notes", " call first "},
                  {"total", 5000},
                  {"created_at", kTestEpoch},
                  {"updated_at", kTestEpoch},
                  {"employee_id", admin_id_}}));
  // Ordering by quantity fixes the order of the two lines for the comparison.
  EXPECT_EQ(
      db().query_rows("SELECT product_id,quantity,received,unit_cost FROM "
                      "purchase_order_items WHERE purchase_order_id=?1 ORDER BY quantity",
                      {id}),
      json::array(
          {{{"product_id", generator_}, {"quantity", 2}, {"received", 0}, {"unit_cost", 250}},
           {{"product_id", generator_}, {"quantity", 3}, {"received", 0}, {"unit_cost", 1500}}}));
  EXPECT_EQ(audit_of(id), audit_entry("purchasing.save", saved["reference"]));

  // A given reference is stored trimmed, and an expected_at that is not an integer becomes NULL. A
  // zero unit_cost gives a zero total.
  const json named = call("purchasing.save", {{"supplier_id", supplier_},
                                              {"reference", " SUP-1 "},
                                              {"expected_at", "soon"},
                                              {"items", {order_line(generator_, 1, 0)}}});
  EXPECT_EQ(named["reference"], "SUP-1");
  EXPECT_EQ(named["total"], 0);
  EXPECT_EQ(db().query_row("SELECT expected_at FROM purchase_orders WHERE id=?1",
                           {named["id"].get<std::string>()}),
            json({{"expected_at", nullptr}}));
}

// A draft whose lines have received nothing takes the new lines with the new total, so the stored
// total always matches the stored lines.
TEST_F(OperationsTest, ResavingADraftOrderReplacesItsLinesAndTotalTogether) {
  const RecordId cable = add_product("Cable", 10);
  const std::string id =
      call("purchasing.save",
           {{"supplier_id", supplier_}, {"items", {order_line(generator_, 3, 1500)}}})["id"];
  // Only one order exists, so the unfiltered query reads its generated reference.
  const std::string reference = db().query_text("SELECT reference FROM purchase_orders");
  clock_->advance(std::chrono::seconds(30));
  // The manager's resave replaces both lines, giving 4 × 100 + 1 × 1000 = 1400. The reference from
  // the first save wins over the one sent, and created_at and employee_id keep their first values.
  const json resaved = ok("purchasing.save",
                          {{"id", id},
                           {"reference", "IGNORED-1"},
                           {"supplier_id", supplier_},
                           {"notes", "revised"},
                           {"items", {order_line(cable, 4, 100), order_line(generator_, 1, 1000)}}},
                          sign_in_as("manager"));
  EXPECT_EQ(resaved, json({{"id", id}, {"reference", reference}, {"total", 1400}}));
  EXPECT_EQ(db().query_row("SELECT reference,status,notes,total,created_at,updated_at,employee_id "
                           "FROM purchase_orders WHERE id=?1",
                           {id}),
            json({{"reference", reference},
                  {"status", "draft"},
                  {"notes", "revised"},
                  {"total", 1400},
                  {"created_at", kTestEpoch},
                  {"updated_at", kTestEpoch + 30},
                  {"employee_id", admin_id_}}));
  // Recomputing the total from the stored lines shows that the header total and the lines were
  // written together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items WHERE purchase_order_id=?1", {id}), 2);
  EXPECT_EQ(count("SELECT SUM(quantity*unit_cost) FROM purchase_order_items WHERE "
                  "purchase_order_id=?1",
                  {id}),
            1400);
}

TEST_F(OperationsTest, ResavingAnOrderWithReceivedGoodsKeepsItsLinesAndTotal) {
  const std::string id =
      call("purchasing.save",
           {{"supplier_id", supplier_}, {"items", {order_line(generator_, 3, 1500)}}})["id"];
  // Marking a unit received directly stops the resave from replacing lines. Only notes change, and
  // the total stays 3 × 1500 = 4500.
  db().exec("UPDATE purchase_order_items SET received=1 WHERE purchase_order_id=?1", {id});
  const json resaved = call("purchasing.save", {{"id", id},
                                                {"supplier_id", supplier_},
                                                {"notes", "late"},
                                                {"items", {order_line(generator_, 9, 9)}}});
  EXPECT_EQ(resaved["total"], 4500);
  EXPECT_EQ(db().query_rows("SELECT p.notes,p.total,i.quantity,i.received,i.unit_cost FROM "
                            "purchase_orders p JOIN purchase_order_items i ON "
                            "i.purchase_order_id=p.id WHERE p.id=?1",
                            {id}),
            json::array({{{"notes", "late"},
                          {"total", 4500},
                          {"quantity", 3},
                          {"received", 1},
                          {"unit_cost", 1500}}}));
}

// 500 lines of 1 × 2 total 1000. 500 is the largest accepted count; 501 is refused in the next
// test.
TEST_F(OperationsTest, PurchaseOrderAcceptsUpTo500Lines) {
  json lines = json::array();
  for (int i = 0; i < 500; ++i) lines.push_back(order_line(generator_, 1, 2));
  EXPECT_EQ(call("purchasing.save", {{"supplier_id", supplier_}, {"items", lines}})["total"], 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_items"), 500);
}

TEST_F(OperationsTest, PurchasingSaveMessagesRollBackTheWholeOrder) {
  // A stored order with reference TAKEN lets the last case hit the unique constraint.
  call("purchasing.save", {{"supplier_id", supplier_},
                           {"reference", "TAKEN"},
                           {"items", {order_line(generator_, 1, 1)}}});
  const json line = order_line(generator_, 1, 1);
  auto order = [this](const json& items) {
    return json{{"supplier_id", supplier_}, {"items", items}};
  };
  auto with = [&](const char* field, const json& value) {
    json payload = order(json::array({line}));
    payload[field] = value;
    return payload;
  };
  json many = json::array();
  for (int i = 0; i < 501; ++i) many.push_back(line);
  const std::string lines_message = "items must contain between 1 and 500 items";
  json no_supplier = order(json::array({line}));
  no_supplier.erase("supplier_id");
  // A valid first line followed by a bad one: the first must not survive either.
  const json huge = order_line(generator_, 1000000000, 9000000000);  // 9e18 each
  // Several cases put a valid line first. Because expect_messages counts purchase_order_items,
  // that line must roll back together with the failing one.
  expect_messages(
      "purchasing.save", "purchase_order_items",
      {{"no lines", order(json::array()), lines_message},
       {"501 lines", order(many), lines_message},
       {"product overflows", order({line, order_line(generator_, 1000000000000, 10000000)}),
        "Purchase order total overflow"},
       {"sum overflows", order({huge, huge}), "Purchase order total overflow"},
       {"negative cost", order(json::array({order_line(generator_, 1, -1)})),
        "unit_cost is outside the supported range"},
       {"quantity as text", order(json::array({order_line(generator_, "2", 1)})),
        "quantity must be an integer"},
       {"line without product", order({line, {{"quantity", 1}, {"unit_cost", 1}}}),
        "product_id is required (maximum 10000 characters)"},
       {"no supplier", no_supplier, "supplier_id is required (maximum 10000 characters)"},
       {"blank reference", with("reference", "  "),
        "reference is required (maximum 10000 characters)"},
       {"blank id", with("id", "  "), "id is required (maximum 10000 characters)"},
       {"zero quantity", order({line, order_line(generator_, 0, 1)}),
        "CHECK constraint failed: quantity>0"},
       {"unknown supplier", with("supplier_id", "no-such-supplier"), kForeignKey},
       {"unknown product", order({line, order_line("no-such-product", 1, 1)}), kForeignKey},
       {"reference in use", with("reference", "TAKEN"),
        "UNIQUE constraint failed: purchase_orders.reference"}});
  // Only the TAKEN order remains, so no refused save left an order header behind either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 1);
}

// Notification queue

TEST_F(OperationsTest, EnqueuedMessageWaitsAsQueued) {
  // recipient and body are stored trimmed, but subject keeps its spaces. A queued message starts
  // with zero attempts, an empty last_error and a NULL sent_at.
  const json queued = call("notification.enqueue", {{"channel", "email"},
                                                    {"party_id", customer_},
                                                    {"booking_id", booking_id_},
                                                    {"recipient", " ada@example.test "},
                                                    {"subject", " Your rental "},
                                                    {"body", "\n Ready for pickup. \n"}});
  EXPECT_EQ(queued["status"], "queued");
  EXPECT_EQ(db().query_row("SELECT party_id,booking_id,channel,recipient,subject,body,status,"
                           "attempts,last_error,created_at,sent_at FROM notification_queue "
                           "WHERE id=?1",
                           {queued["id"].get<std::string>()}),
            json({{"party_id", customer_},
                  {"booking_id", booking_id_},
                  {"channel", "email"},
                  {"recipient", "ada@example.test"},
                  {"subject", " Your rental "},
                  {"body", "Ready for pickup."},
                  {"status", "queued"},
                  {"attempts", 0},
                  {"last_error", ""},
                  {"created_at", kTestEpoch},
                  {"sent_at", nullptr}}));
  EXPECT_EQ(audit_of(queued["id"]), audit_entry("notification.enqueue", "email"));

  // A numeric party_id is stored as NULL. A message sent without booking or subject gets a NULL
  // booking_id and an empty subject.
  const json internal = call(
      "notification.enqueue",
      {{"channel", "internal"}, {"party_id", 12}, {"recipient", "desk"}, {"body", "Check van"}});
  EXPECT_EQ(db().query_row("SELECT party_id,booking_id,subject FROM notification_queue WHERE id=?1",
                           {internal["id"].get<std::string>()}),
            json({{"party_id", nullptr}, {"booking_id", nullptr}, {"subject", ""}}));
}

// channel must match a known channel exactly, so EMAIL and push are refused, and a numeric channel
// counts as missing. An empty party_id is not turned into NULL and fails the foreign key check.
TEST_F(OperationsTest, NotificationEnqueueMessages) {
  const json message = {{"channel", "sms"}, {"recipient", "+94 77 000 0000"}, {"body", "Hi"}};
  auto with = [&message](const char* field, const json& value) {
    json payload = message;
    payload[field] = value;
    return payload;
  };
  json no_recipient = message;
  no_recipient.erase("recipient");
  expect_messages(
      "notification.enqueue", "notification_queue",
      {{"capitals", with("channel", "EMAIL"), "Invalid notification channel"},
       {"push", with("channel", "push"), "Invalid notification channel"},
       {"no channel", with("channel", 1), "channel is required (maximum 10000 characters)"},
       {"no recipient", no_recipient, "recipient is required (maximum 10000 characters)"},
       {"blank body", with("body", " \n "), "body is required (maximum 10000 characters)"},
       {"empty party", with("party_id", ""), kForeignKey},
       {"unknown booking", with("booking_id", "no-such-booking"), kForeignKey}});
}

// Permissions and lists

TEST_F(OperationsTest, StoredSwitchRefusesEvenAnAdministratorAndWritesNothing) {
  // Each action is gated by a stored permission key, and the two inspection actions share one key.
  // With the key off, even the administrator gets kRefused, and neither a row nor an audit entry
  // is written. With it back on, the same payload stores exactly one row. Every case re-enables
  // its key, so later cases start allowed.
  struct Case {
    const char* action;
    const char* key;
    const char* table;
    json payload;
  };
  const Case cases[] = {
      {"document.issue", "documents", "documents", document("invoice", "x", booking_id_)},
      {"inspection.template.save",
       "inspections",
       "inspection_templates",
       {{"name", "n"}, {"items", {1}}}},
      {"inspection.record",
       "inspections",
       "inspections",
       {{"result", "ok"}, {"passed", true}, {"stage", "return"}}},
      {"dispatch.save",
       "dispatch",
       "dispatch_jobs",
       {{"booking_id", booking_id_}, {"kind", "pickup"}, {"scheduled_at", 1}}},
      {"purchasing.save",
       "purchasing",
       "purchase_orders",
       {{"supplier_id", supplier_}, {"items", {order_line(generator_, 1, 1)}}}},
      {"notification.enqueue",
       "notifications",
       "notification_queue",
       {{"channel", "email"}, {"recipient", "a"}, {"body", "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    call("permission.save", {{"role", "administrator"}, {"permission", c.key}, {"allowed", false}});
    const int64_t audits = count("SELECT COUNT(*) FROM audit");
    EXPECT_EQ(fail(c.action, c.payload), kRefused);
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + c.table), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits);
    call("permission.save", {{"role", "administrator"}, {"permission", c.key}, {"allowed", true}});
    call(c.action, c.payload);
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + c.table), 1);
  }
}

// One record of each kind makes every list non-empty; booking_events has rows because the document
// was issued for the booking. The purchase order list also carries the supplier's name.
TEST_F(OperationsTest, OperationalRecordsAnswerThroughTheLists) {
  call("document.issue", document("invoice", "x", booking_id_));
  const std::string template_id =
      call("inspection.template.save", {{"name", "n"}, {"items", {1}}})["id"];
  call("inspection.record",
       {{"result", "ok"}, {"passed", true}, {"stage", "return"}, {"template_id", template_id}});
  call("dispatch.save", {{"booking_id", booking_id_}, {"kind", "pickup"}, {"scheduled_at", 1}});
  call("purchasing.save", {{"supplier_id", supplier_}, {"items", {order_line(generator_, 1, 1)}}});
  call("notification.enqueue", {{"channel", "email"}, {"recipient", "a"}, {"body", "b"}});
  for (const char* kind : {"documents", "inspection_templates", "inspections", "dispatch",
                           "purchase_orders", "notifications", "booking_events"}) {
    SCOPED_TRACE(kind);
    const json rows = call("list", {{"kind", kind}});
    ASSERT_TRUE(rows.is_array());
    EXPECT_GE(rows.size(), 1u);
  }
  EXPECT_EQ(call("list", {{"kind", "purchase_orders"}})[0]["supplier"], "Parts Co");
}

}  // namespace
}  // namespace korvel::testing
