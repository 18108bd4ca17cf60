#include "documents/labels.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <qrencode.h>
#include <zint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/failure.h"
#include "base/payload.h"
#include "base/text.h"
#include "documents/pdf_canvas.h"
#include "storage/settings.h"

namespace korvel {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The common 24-up A4 sheet: 63.5 × 33.9 mm labels in 3 columns 2.5 mm apart, 8 rows touching.
constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
constexpr int kSheetColumns = 3;
constexpr int kLabelsPerSheet = 24;
constexpr double kSheetLabelWidthMm = 63.5;
constexpr double kSheetLabelHeightMm = 33.9;
constexpr double kSheetLeftMm = 7.25;
constexpr double kSheetTopMm = 12.9;
constexpr double kSheetColumnPitchMm = 66.0;

// A label printer's roll: the common 62 mm tape cut at 29 mm unless the person says otherwise.
constexpr double kDefaultLabelWidthMm = 62;
constexpr double kDefaultLabelHeightMm = 29;
constexpr double kMinLabelSideMm = 20;
constexpr double kMaxLabelSideMm = 200;

// A request is drawn under the state lock; a hundred full sheets is plenty for one go.
constexpr std::size_t kMaxLabels = 2400;

// Quiet zones the symbologies ask for, in modules, on each side.
constexpr double kCode128QuietModules = 10;
constexpr double kQrQuietModules = 4;
// Narrower modules than these blur on a 300-dpi label printer; wider bars only waste the label.
constexpr double kMinModuleMm = 0.19;
constexpr double kMaxBarModuleMm = 1.0;

struct Label {
  std::string code;  // an asset's tag or a quantity product's SKU
  std::string name;  // the product's
};

enum class LabelLayout { Sheet, Single };

struct LabelRequest {
  LabelLayout layout = LabelLayout::Sheet;
  int start = 1;  // sheet position of the first label, 1-24, row by row
  double width_mm = kDefaultLabelWidthMm;
  double height_mm = kDefaultLabelHeightMm;
};

// `field` as a list of ids: absent or null is an empty list.
std::vector<std::string> id_list(const json& payload, std::string_view field) {
  const json* sent = sent_member(payload, field);
  if (sent == nullptr) return {};
  const std::string message = std::string(field) + " must be a list of ids";
  if (!sent->is_array()) throw Failure(message);
  std::vector<std::string> ids;
  for (const json& id : *sent) {
    if (!id.is_string() || id.get_ref<const std::string&>().empty()) throw Failure(message);
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

double label_side(const json& payload, std::string_view field, double fallback) {
  const json* sent = sent_member(payload, field);
  if (sent == nullptr) return fallback;
  if (!sent->is_number() || sent->get<double>() < kMinLabelSideMm ||
      sent->get<double>() > kMaxLabelSideMm) {
    throw Failure(std::string(field) + " must be a number from 20 to 200");
  }
  return sent->get<double>();
}

LabelRequest read_request(const json& payload) {
  LabelRequest request;
  const std::string layout = optional_text(payload, "layout");
  if (layout == "single") {
    request.layout = LabelLayout::Single;
    request.width_mm = label_side(payload, "width_mm", kDefaultLabelWidthMm);
    request.height_mm = label_side(payload, "height_mm", kDefaultLabelHeightMm);
  } else if (layout == "sheet") {
    const json* start = sent_member(payload, "start");
    if (start != nullptr) {
      if (!is_integer(*start) || start->get<int64_t>() < 1 ||
          start->get<int64_t>() > kLabelsPerSheet) {
        throw Failure("start must be an integer from 1 to 24");
      }
      request.start = static_cast<int>(start->get<int64_t>());
    }
  } else {
    throw Failure("layout must be \"sheet\" or \"single\"");
  }
  return request;
}

// The labels in the order asked: the assets named, then each product's in turn.
std::vector<Label> read_labels(Database& db, const std::vector<std::string>& asset_ids,
                               const std::vector<std::string>& product_ids) {
  std::vector<Label> labels;
  std::unordered_set<std::string> labelled;  // asset and product ids already on a label
  const auto add = [&](const std::string& id, std::string code, std::string name) {
    if (labelled.insert(id).second) labels.push_back({std::move(code), std::move(name)});
  };
  for (const std::string& id : asset_ids) {
    const json asset = db.query_rows(
        "SELECT a.tag,p.name FROM assets a JOIN products p ON p.id=a.product_id WHERE a.id=?1",
        {id});
    if (asset.empty()) throw Failure("Asset not found");
    add(id, asset[0]["tag"].get<std::string>(), asset[0]["name"].get<std::string>());
  }
  for (const std::string& id : product_ids) {
    const json product = db.query_rows("SELECT sku,name,tracking FROM products WHERE id=?1", {id});
    if (product.empty()) throw Failure("Product not found");
    if (product[0]["tracking"] != "serialized") {
      add(id, product[0]["sku"].get<std::string>(), product[0]["name"].get<std::string>());
      continue;
    }
    for (const json& asset :
         db.query_rows("SELECT id,tag FROM assets WHERE product_id=?1 ORDER BY tag", {id})) {
      add(asset["id"].get<std::string>(), asset["tag"].get<std::string>(),
          product[0]["name"].get<std::string>());
    }
    if (labels.size() > kMaxLabels) break;
  }
  return labels;
}

// `text` cut to at most `max_bytes` where a letter starts, with an ellipsis when cut.
std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// Fills the symbol's dark parts as one path, so touching modules print as one area.
void draw_symbol(cairo_t* cr, const Symbol& symbol, double left_mm, double top_mm,
                 double module_width_mm, double module_height_mm) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const ModuleRect& part : symbol.dark) {
    cairo_rectangle(cr, left_mm + part.x * module_width_mm, top_mm + part.y * module_height_mm,
                    part.width * module_width_mm, part.height * module_height_mm);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

enum class Weight { Regular, Bold };
enum class Align { Start, Centre };

struct TextStyle {
  double points = 8;
  Weight weight = Weight::Regular;
  Align align = Align::Start;
  int max_lines = 1;  // more text ends in an ellipsis
  double grey = 0;    // 0 black to 1 white
};

// Texts shaped by Pango straight onto the page's millimetre grid, so a name in any script shapes
// as it should and is cut with an ellipsis where its box ends instead of running into the codes.
class LabelText {
 public:
  explicit LabelText(cairo_t* cr) : cr_(cr), context_(pango_cairo_create_context(cr)) {
    pango_context_set_round_glyph_positions(context_, FALSE);
  }
  ~LabelText() { g_object_unref(context_); }
  LabelText(const LabelText&) = delete;
  LabelText& operator=(const LabelText&) = delete;

  // Draws `text` from its box's top-left corner; answers the height it took, in mm.
  double draw(std::string_view text, const TextStyle& style, double left_mm, double top_mm,
              double width_mm) {
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_from_string(kDocumentFontFamilies);
    pango_font_description_set_absolute_size(font, style.points / kPointsPerMm * PANGO_SCALE);
    pango_font_description_set_weight(
        font, style.weight == Weight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, static_cast<int>(width_mm * PANGO_SCALE));
    pango_layout_set_height(layout, -style.max_lines);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(
        layout, style.align == Align::Centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int height = 0;
    pango_layout_get_size(layout, nullptr, &height);
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, style.grey, style.grey, style.grey);
    cairo_move_to(cr_, left_mm, top_mm);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
    return static_cast<double>(height) / PANGO_SCALE;
  }

 private:
  cairo_t* cr_;
  PangoContext* context_;
};

// One label in its box: name and business top left, the QR code top right, the bars across the
// bottom with the code written under them.
void draw_label(cairo_t* cr, LabelText& text, const Label& label, std::string_view business,
                double left_mm, double top_mm, double width_mm, double height_mm) {
  const double padding = std::clamp(std::min(width_mm, height_mm) * 0.07, 1.5, 4.0);
  const double x = left_mm + padding;
  const double y = top_mm + padding;
  const double width = width_mm - 2 * padding;
  const double height = height_mm - 2 * padding;
  const double gap = padding / 2;

  const std::optional<Symbol> qr = qr_symbol(label.code);
  const double qr_side = std::min(height / 2, width * 0.45);
  const double qr_module = qr ? qr_side / (qr->width + 2 * kQrQuietModules) : 0;
  if (!qr || qr_module < kMinModuleMm) {
    throw Failure("The code \"" + shortened(label.code, 32) +
                  "\" is too long to print on this label");
  }
  draw_symbol(cr, *qr, x + width - qr_side + kQrQuietModules * qr_module,
              y + kQrQuietModules * qr_module, qr_module, qr_module);

  const double text_width = width - qr_side - gap;
  const double name_height = text.draw(
      label.name,
      {.points = std::clamp(height * 0.3, 6.0, 14.0), .weight = Weight::Bold, .max_lines = 2}, x, y,
      text_width);
  text.draw(business, {.points = std::clamp(height * 0.21, 5.0, 10.0), .grey = 0.35}, x,
            y + name_height + gap / 2, text_width);

  // The code in letters, for a person, along the bottom; the bars fill what is left above it.
  const TextStyle code_style{.points = std::clamp(height * 0.22, 5.0, 10.0),
                             .align = Align::Centre};
  const double code_height = code_style.points / kPointsPerMm * 1.25;
  text.draw(label.code, code_style, x, y + height - code_height, width);

  // Bars too fine to print are left out: the QR code still carries the code.
  const std::optional<Symbol> bars = code128_symbol(label.code);
  if (!bars) return;
  const double bar_module =
      std::min(width / (bars->width + 2 * kCode128QuietModules), kMaxBarModuleMm);
  if (bar_module < kMinModuleMm) return;
  const double bars_top = y + qr_side + gap;
  const double bars_height = y + height - code_height - gap / 2 - bars_top;
  draw_symbol(cr, *bars, x + (width - bars->width * bar_module) / 2, bars_top, bar_module,
              bars_height);
}

struct LabelPdf {
  std::string bytes;
  int pages = 0;
};

LabelPdf render_pdf(const std::vector<Label>& labels, std::string_view business,
                    const LabelRequest& request) {
  const bool is_sheet = request.layout == LabelLayout::Sheet;
  PdfCanvas canvas(is_sheet ? kA4WidthMm : request.width_mm,
                   is_sheet ? kA4HeightMm : request.height_mm);
  LabelText text(canvas.cairo());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!is_sheet) {
      if (i > 0) canvas.add_page();
      draw_label(canvas.cairo(), text, labels[i], business, 0, 0, request.width_mm,
                 request.height_mm);
      continue;
    }
    const std::size_t position = static_cast<std::size_t>(request.start - 1) + i;
    if (i > 0 && position % kLabelsPerSheet == 0) canvas.add_page();
    const std::size_t on_sheet = position % kLabelsPerSheet;
    draw_label(canvas.cairo(), text, labels[i], business,
               kSheetLeftMm + static_cast<double>(on_sheet % kSheetColumns) * kSheetColumnPitchMm,
               kSheetTopMm + static_cast<double>(on_sheet / kSheetColumns) * kSheetLabelHeightMm,
               kSheetLabelWidthMm, kSheetLabelHeightMm);
  }
  const int pages = canvas.page_count();
  return {.bytes = canvas.finish(), .pages = pages};
}

}  // namespace

std::optional<Symbol> code128_symbol(std::string_view text) {
  const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(),
                                                                        ZBarcode_Delete);
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = BARCODE_CODE128;
  symbol->input_mode = UNICODE_MODE;  // UTF-8 in, ISO 8859-1 in the bars
  symbol->show_hrt = 0;               // the label writes the code with its own font
  symbol->output_options |= BARCODE_NO_QUIET_ZONES;
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size())) >= ZINT_ERROR ||
      ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR) {
    return std::nullopt;
  }
  // Zint's vector units are a fixed multiple of the module; the bars span the symbol's height.
  const double unit = symbol->vector->width / symbol->width;
  Symbol bars{.width = static_cast<double>(symbol->width), .height = 1, .dark = {}};
  for (const zint_vector_rect* bar = symbol->vector->rectangles; bar != nullptr; bar = bar->next) {
    bars.dark.push_back({.x = bar->x / unit, .y = 0, .width = bar->width / unit, .height = 1});
  }
  return bars;
}

std::optional<Symbol> qr_symbol(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!code) return std::nullopt;
  Symbol qr{.width = static_cast<double>(code->width),
            .height = static_cast<double>(code->width),
            .dark = {}};
  // One rectangle per run of dark modules in a row.
  for (int row = 0; row < code->width; ++row) {
    const unsigned char* modules = code->data + static_cast<std::ptrdiff_t>(row) * code->width;
    for (int column = 0; column < code->width;) {
      if ((modules[column] & 1) == 0) {
        ++column;
        continue;
      }
      int end = column;
      while (end < code->width && (modules[end] & 1) != 0) ++end;
      qr.dark.push_back({.x = static_cast<double>(column),
                         .y = static_cast<double>(row),
                         .width = static_cast<double>(end - column),
                         .height = 1});
      column = end;
    }
  }
  return qr;
}

json labels_render(Context& ctx, const json& payload) {
  const std::vector<std::string> asset_ids = id_list(payload, "asset_ids");
  const std::vector<std::string> product_ids = id_list(payload, "product_ids");
  if (asset_ids.empty() && product_ids.empty()) {
    throw Failure("Choose at least one asset or product to label");
  }
  const LabelRequest request = read_request(payload);
  const std::vector<Label> labels = read_labels(ctx.db, asset_ids, product_ids);
  if (labels.empty()) throw Failure("The chosen products have no assets to label");
  if (labels.size() > kMaxLabels) throw Failure("Print at most 2400 labels at a time");
  const std::string business = load_settings(ctx.db).value("business_name", "");
  const LabelPdf pdf = render_pdf(labels, business, request);
  return {{"base64", base64_encode(pdf.bytes)}, {"count", labels.size()}, {"pages", pdf.pages}};
}

}  // namespace korvel
