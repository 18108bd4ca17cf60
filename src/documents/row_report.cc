#include "documents/row_report.h"

#include <algorithm>

#include "base/failure.h"
#include "base/payload.h"
#include "base/text.h"
#include "documents/document_text.h"

namespace korvel {
namespace {

constexpr double kLeft = 14;
constexpr double kPageTop = 18;
constexpr const char* kFieldSeparator = "   |   ";
constexpr std::size_t kMaxRows = 100000;

std::string field_name(std::string_view key) {
  std::string name(key);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

}  // namespace

std::string row_text(const json& row, const std::vector<std::string>& columns) {
  if (!row.is_object()) return "";
  std::string text;
  const auto add_field = [&](const std::string& key, const json& value) {
    if (!text.empty()) text += kFieldSeparator;
    const std::string shown = value_text(value);
    text += field_name(key) + ": " + (shown.empty() ? "—" : shown);
  };
  for (const std::string& key : columns) {
    const auto found = row.find(key);
    if (found != row.end()) add_field(key, *found);
  }
  for (const auto& [key, value] : row.items()) {
    if (std::find(columns.begin(), columns.end(), key) == columns.end()) add_field(key, value);
  }
  return text;
}

PdfFile row_report_pdf(const RowReport& report) {
  PdfCanvas canvas;
  canvas.set_font_size(20);
  canvas.text(report.title, kLeft, 20);
  canvas.set_font_size(13);
  canvas.text(report.subtitle, kLeft, 32);
  canvas.set_font_size(9);
  canvas.text("Generated " + report.generated_at + " · All amounts in minor units unless formatted",
              kLeft, 41);

  PageCursor cursor(canvas, 53, kPageTop);
  for (const json& row : report.rows) {
    cursor.write_lines(canvas.wrap(row_text(row, report.columns), 180), kLeft, 5, 278);
    cursor.advance(6);
  }
  std::string bytes = canvas.finish();
  return {std::move(bytes), canvas.page_count()};
}

json document_rows(Context&, const json& payload) {
  RowReport report;
  report.title = optional_text(payload, "title");
  report.subtitle = optional_text(payload, "subtitle");
  report.generated_at = optional_text(payload, "generated_at");
  const json* rows = sent_member(payload, "rows");
  if (rows == nullptr || !rows->is_array() || rows->size() > kMaxRows) {
    throw Failure("rows must be a list of at most 100000 records");
  }
  report.rows = *rows;
  if (const json* columns = sent_member(payload, "columns"); columns != nullptr) {
    if (!columns->is_array()) throw Failure("columns must be a list of field names");
    for (const json& column : *columns) {
      if (!column.is_string()) throw Failure("columns must be a list of field names");
      report.columns.push_back(column.get<std::string>());
    }
  }
  const PdfFile pdf = row_report_pdf(report);
  return {{"base64", base64_encode(pdf.bytes)}, {"pages", pdf.pages}};
}

}  // namespace korvel
