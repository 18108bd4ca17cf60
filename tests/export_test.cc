/*
 * Tests exporting files: `final_extension` and `decode_base64` are checked directly, then the
 * "export.file" action is run through the workspace fixture. Each `ExportTest` case writes under
 * its own `folder_` and checks both the reply and the file system afterwards. An accepted export
 * creates a new file holding the decoded bytes; a refused one leaves no file behind. Fields are
 * checked in a fixed order, so each failing payload is built to trip exactly one check.
 */
#include "reporting/export.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

// Reads the file in binary mode, so bytes such as NUL and 0xff compare exactly against the
// expected strings.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Zero bytes in base64: each group of three is "AAAA".
std::string zeros_base64(std::size_t byte_count) {
  std::string text;
  // One group of four characters per three bytes, plus room for one padded tail; for 5 bytes that
  // reserves 5/3*4+4 = 8, filled as "AAAA" then "AAA=".
  text.reserve(byte_count / 3 * 4 + 4);
  for (std::size_t i = 0; i < byte_count / 3; ++i) text += "AAAA";
  // One leftover byte needs two symbols and two pads, two leftover bytes need three symbols and
  // one pad; for 4 bytes the result is "AAAAAA==".
  if (byte_count % 3 == 1) text += "AA==";
  if (byte_count % 3 == 2) text += "AAA=";
  return text;
}

TEST(FinalExtension, IsTheTextAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"/home/amaya/report.csv", "csv"},
      {"/home/amaya/report.tar.pdf", "pdf"},
      {"/home/amaya/report.CSV", "CSV"},
      {"/home/amaya/report.", ""},
      {"/home/amaya/report", ""},
      {"/home/amaya/.csv", ""},        // the only dot starts the name
      {"/home/amaya/..csv", "csv"},    // a second dot does not
      {"/home/amaya.csv/report", ""},  // dots in folders do not count
      {"/home/amaya/", ""},
      {"report.json", "json"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case's path so the failing row of the table is identifiable.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_extension(c.path), c.extension);
  }
}

TEST(DecodeBase64, AcceptsOnlyStandardPaddedText) {
  struct Case {
    const char* text;
    std::string bytes;    // when accepted
    const char* message;  // when refused
  };
  const Case cases[] = {
      {"", "", nullptr},
      {"Zg==", "f", nullptr},
      {"Zm8=", "fo", nullptr},
      {"Zm9v", "foo", nullptr},
      {"Zm9vYmFy", "foobar", nullptr},
      {"/+8A", std::string("\xff\xef\x00", 3), nullptr},
      {"Zg", "", "Invalid padding"},
      {"Zg=", "", "Invalid padding"},
      {"Zg===", "", "Invalid padding"},
      {"Zm9v=", "", "Invalid padding"},
      {"Zg==Zg==", "", "Invalid padding"},
      {"Z===", "", "Encoded text cannot have a 6-bit remainder."},
      {"Zh==", "", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "", "Invalid last symbol 57, offset 2."},
      {"Zm 9v", "", "Invalid byte 32, offset 2."},
      {"Zm9v-_==", "", "Invalid byte 45, offset 4."},  // the URL-safe alphabet is not standard
      {"Zm9v\n", "", "Invalid byte 10, offset 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // For refused text the expected bytes are empty and only the message reported through
    // `failure_of` is checked; accepted text must report no failure at all.
    const auto failure = failure_of([&] { EXPECT_EQ(decode_base64(c.text), c.bytes); });
    if (c.message) {
      EXPECT_EQ(failure, c.message);
    } else {
      EXPECT_EQ(failure, std::nullopt);
    }
  }
}

class ExportTest : public WorkspaceTest {
 protected:
  json export_payload(const std::filesystem::path& path, const std::string& base64) {
    return {{"path", path.string()}, {"base64", base64}};
  }
  // Every file name is joined under `folder_`, so each test starts with an empty folder of its
  // own.
  std::filesystem::path target(const std::string& name) { return folder_.path() / name; }

  TempDir folder_;
};

TEST_F(ExportTest, WritesTheDecodedBytesToANewFileWithoutAuditing) {
  const int64_t audit_rows = db().query_int("SELECT COUNT(*) FROM audit");
  // The path carries leading spaces and a trailing newline, yet the file appears at the plain
  // path, so the path is trimmed. The 12 characters with one pad decode to 12/4*3-1 = 8 bytes.
  const json payload = {{"path", "  " + target("report.pdf").string() + "\n"},
                        {"base64", "JVBERi0ACv8="}};
  EXPECT_EQ(call("export.file", payload), json({{"ok", true}}));
  EXPECT_EQ(read_file(target("report.pdf")), std::string("%PDF-\0\n\xff", 8));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), audit_rows);

  // Empty base64 is accepted and still creates a zero-length file.
  EXPECT_EQ(call("export.file", export_payload(target("empty.csv"), "")), json({{"ok", true}}));
  EXPECT_TRUE(std::filesystem::exists(target("empty.csv")));
  EXPECT_EQ(std::filesystem::file_size(target("empty.csv")), 0u);
}

TEST_F(ExportTest, OnlyLowerCasePdfCsvOrJsonExtensionsAreWritten) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Only the text after the last dot counts and its case must match, so "a.b.csv" passes while
  // "report.csv.exe" and "report.CSV" do not.
  const Case cases[] = {
      {"report.pdf", true},  {"report.csv", true},      {"report.json", true}, {"a.b.csv", true},
      {"report.CSV", false}, {"report.Pdf", false},     {"report", false},     {".csv", false},
      {"report.txt", false}, {"report.csv.exe", false}, {"report.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `execute` is used directly because cases may either succeed or fail; "eA==" decodes to the
    // single byte 'x'.
    const Reply reply =
        app_->execute("export.file", token_, export_payload(target(c.name), "eA=="));
    EXPECT_EQ(reply.ok, c.accepted) << reply.error;
    if (!c.accepted) {
      EXPECT_EQ(reply.error, "Export must be PDF, CSV or JSON");
    }
    EXPECT_EQ(std::filesystem::exists(target(c.name)), c.accepted);
  }
}

TEST_F(ExportTest, FieldsAreCheckedInOrder) {
  struct Case {
    json payload;
    const char* message;
  };
  const std::string csv = target("out.csv").string();
  // The order shows in the cases: a blank path counts as missing, and the extension is judged
  // before base64's type, so out.txt with a numeric base64 gets the extension message. A missing
  // parent folder surfaces as the system's own error.
  const Case cases[] = {
      {{{"base64", "eA=="}}, "path is required (maximum 10000 characters)"},
      {{{"path", "   "}, {"base64", "eA=="}}, "path is required (maximum 10000 characters)"},
      {{{"path", target("out.txt").string()}, {"base64", 5}}, "Export must be PDF, CSV or JSON"},
      {{{"path", csv}}, "Export bytes are required"},
      {{{"path", csv}, {"base64", json::array({120})}}, "Export bytes are required"},
      {{{"path", csv}, {"base64", "eA"}}, "Invalid padding"},
      {{{"path", target("missing/out.csv").string()}, {"base64", "eA=="}},
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("export.file", c.payload), c.message);
  }
  // None of the refused payloads may have created out.csv along the way.
  EXPECT_FALSE(std::filesystem::exists(csv));
}

TEST_F(ExportTest, AnExistingPathIsNeverWritten) {
  write_file(target("report.csv"), "keep me");
  EXPECT_EQ(fail("export.file", export_payload(target("report.csv"), "eA==")), "File exists");
  EXPECT_EQ(read_file(target("report.csv")), "keep me");

  // A link in the path's place is refused too, rather than followed to its target.
  std::filesystem::create_symlink(target("elsewhere.csv"), target("link.csv"));
  EXPECT_EQ(fail("export.file", export_payload(target("link.csv"), "eA==")), "File exists");
  EXPECT_FALSE(std::filesystem::exists(target("elsewhere.csv")));

  // A NUL would end the name early at the system call: "x.csv" must not be created.
  const json payload = {{"path", target("x.csv").string() + std::string(1, '\0') + ".pdf"},
                        {"base64", "eA=="}};
  // The embedded NUL is refused before any file is made, so the truncated name never appears.
  EXPECT_EQ(fail("export.file", payload), "Invalid argument");
  EXPECT_FALSE(std::filesystem::exists(target("x.csv")));
}

TEST_F(ExportTest, SizeLimitIsTwentyMillionDecodedBytes) {
  EXPECT_EQ(call("export.file", export_payload(target("limit.pdf"), zeros_base64(kMaxExportBytes))),
            json({{"ok", true}}));
  // The limit is exactly 20000000 decoded bytes; one byte more is refused and no partial file is
  // left.
  EXPECT_EQ(std::filesystem::file_size(target("limit.pdf")), 20000000u);

  EXPECT_EQ(fail("export.file", export_payload(target("over.pdf"), zeros_base64(20000001))),
            "Export too large");
  EXPECT_FALSE(std::filesystem::exists(target("over.pdf")));
}

}  // namespace
}  // namespace korvel::testing
