// Reports and customer statements printed as plain lists: one wrapped paragraph per record, every
// field spelled out, so any list the desk shows prints without a column layout of its own.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "documents/pdf_canvas.h"
#include "storage/context.h"

namespace korvel {

struct RowReport {
  std::string title;                 // the business name
  std::string subtitle;              // what the list is, and its period
  std::string generated_at;          // the desk's local "YYYY-MM-DD HH:MM" when it was printed
  json rows = json::array();         // flat records
  std::vector<std::string> columns;  // field order; a row's fields not named here follow sorted
};

// One record as "field name: value" pairs joined by "   |   "; an empty value shows as "—".
std::string row_text(const json& row, const std::vector<std::string>& columns);

// The report as a PDF: title at the top, subtitle and the time it was printed, then the rows.
PdfFile row_report_pdf(const RowReport& report);

// document.rows {title, subtitle, rows: [objects], generated_at, columns?} -> {"base64", "pages"}
json document_rows(Context& ctx, const json& payload);

}  // namespace korvel
