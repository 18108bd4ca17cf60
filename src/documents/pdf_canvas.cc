/*
 * Draws PDF pages in millimetres and collects the output in an in-memory string through a cairo
 * stream callback. Text goes through a Pango context with hinting turned off: line_layout makes a
 * layout with the current font size and cleaned-up text, and draw_layout places it by its
 * baseline. The layout-based methods (text, text_right, text_width, wrap) share this path for
 * drawing, measuring and line breaking. Images are sized from their PNG or JPEG headers and
 * bounded before anything is decoded. Call finish once, after all drawing, to take the bytes.
 * PageCursor keeps a y position on a canvas and starts a new page when the next block would pass a
 * limit.
 */
#include "documents/pdf_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/text.h"

namespace korvel {
namespace {

// 72 points per inch divided by 25.4 mm per inch, about 2.835 points per millimetre.
constexpr double kPointsPerMm = 72.0 / 25.4;

// A logo is a few hundred pixels; anything near this would take hundreds of megabytes to decode.
constexpr long kMaxImagePixels = 40'000'000;
constexpr int kMaxImageSide = 32767;  // cairo's own limit

// Pango's integer units to millimetres at the canvas's 72-dpi resolution (1 unit = 1 point).
double pango_mm(int units) { return static_cast<double>(units) / PANGO_SCALE / kPointsPerMm; }

// Reads `count` bytes with the most significant first, for example 01 F4 gives 500; the caller
// must make sure at + count is within the bytes, and a count of up to 4 fits an unsigned.
unsigned big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Only the fixed leading signature of each format is compared, the PNG's eight bytes and the
// JPEG's start-of-image marker.
bool is_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }
bool is_jpeg(std::string_view bytes) { return bytes.starts_with("\xff\xd8"); }

// The size in a PNG's IHDR chunk, which must come first.
std::optional<ImageSize> png_size(std::string_view bytes) {
  // The layout is an 8-byte signature, a 4-byte chunk length, the chunk type at 12, the width at
  // 16 and the height at 20, which is why at least 24 bytes are needed.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  const unsigned width = big_endian(bytes, 16, 4);
  const unsigned height = big_endian(bytes, 20, 4);
  // The side limit also keeps the later cast to int in range.
  if (width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;
  return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

// The size in a JPEG's start-of-frame segment, walking the segments before it.
std::optional<ImageSize> jpeg_size(std::string_view bytes) {
  // Starts just past the 2-byte start-of-image marker.
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    // Every segment begins with 0xff; any other byte means the bytes are not a JPEG this walk can
    // follow.
    if (static_cast<unsigned char>(bytes[at]) != 0xff) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    // TEM and the RST0–RST7 markers are bare two-byte markers with no length field.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, so anything under 2 is malformed and
    // the next segment starts at at + 2 + length.
    const std::size_t length = big_endian(bytes, at + 2, 2);
    if (length < 2) return std::nullopt;
    const bool is_frame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (is_frame) {
      // The frame header is the marker (2), the length (2), the precision (1), the height at at+5
      // and the width at at+7, so 9 bytes must be present.
      if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
      return ImageSize{static_cast<int>(big_endian(bytes, at + 7, 2)),
                       static_cast<int>(big_endian(bytes, at + 5, 2))};
    }
    // Start-of-scan or end-of-image before a frame means no size can be found.
    if (marker == 0xda || marker == 0xd9) return std::nullopt;  // image data before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

// The cairo write callback appends each chunk of PDF output to bytes_ and never reports an error.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t read_from_view(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  // The read callback for PNG decoding fails when cairo asks for more bytes than remain.
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

// A surface to paint the image from, or nullptr when the bytes cannot be decoded. A JPEG keeps its
// own bytes, which cairo copies into the PDF instead of the (blank) pixels.
cairo_surface_t* image_surface(std::string_view bytes, ImageSize size) {
  if (is_png(bytes)) {
    std::string_view rest = bytes;
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_from_view, &rest);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // For a JPEG, a blank surface of the header's size is created and the JPEG bytes are attached as
  // its MIME data; cairo owns the malloc'd copy and releases it with std::free.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
  if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
  if (copy == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free,
                                  copy) != CAIRO_STATUS_SUCCESS) {
    std::free(copy);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// Pango takes only valid UTF-8 without NUL characters; stored text may hold either fault.
std::string shapeable(std::string_view text) {
  // Invalid sequences are replaced first, then each NUL becomes U+FFFD, so Pango never sees a byte
  // it refuses.
  std::string valid = is_valid_utf8(text) ? std::string(text) : replace_invalid_utf8(text);
  for (std::size_t at; (at = valid.find('\0')) != std::string::npos;) {
    valid.replace(at, 1, "\uFFFD");
  }
  return valid;
}

// Whatever remains after the last letter of a wrapped line (the space it broke at, a paragraph's
// line feed) is not part of what is drawn.
std::string without_trailing_space(std::string_view line) {
  // Example: "Hire terms \n" gives "Hire terms".
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return std::string(line);
}

}  // namespace

PdfCanvas::PdfCanvas(double page_width_mm, double page_height_mm) {
  // The page size goes to cairo in points; the cairo_scale that follows makes every later
  // coordinate a millimetre.
  surface_ = cairo_pdf_surface_create_for_stream(
      append_to_string, &bytes_, page_width_mm * kPointsPerMm, page_height_mm * kPointsPerMm);
  cairo_ = cairo_create(surface_);
  // cairo_create on a failed surface returns a context in the same error state, so this one check
  // covers both calls.
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(cairo_status_to_string(cairo_status(cairo_)));
  }
  cairo_scale(cairo_, kPointsPerMm, kPointsPerMm);

  // The calling thread's own font map: Pango objects are not shared between threads.
  pango_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // At 72 dpi one Pango point is one device unit, which draw_layout relies on when it undoes the
  // millimetre scale.
  pango_cairo_context_set_resolution(pango_, 72);
  // A PDF is scaled by whoever views it: outlines and advances exactly as the font designs them,
  // never snapped to a screen's pixel grid (a snapped advance would misplace right-aligned text).
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(pango_, FALSE);
}

PdfCanvas::~PdfCanvas() {
  // The Pango context and the cairo context go first, then the surface they draw on.
  g_object_unref(pango_);
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
}

// The font size and text colour are stored here and apply only to layouts made or drawn after the
// call.
void PdfCanvas::set_font_size(double points) { font_points_ = points; }

void PdfCanvas::set_text_colour(Rgb colour) { text_colour_ = colour; }

PangoLayout* PdfCanvas::line_layout(std::string_view text) {
  PangoLayout* layout = pango_layout_new(pango_);
  PangoFontDescription* font = pango_font_description_from_string(kDocumentFontFamilies);
  // Pango sizes are in 1/1024 points, rounded to the nearest unit: 9.5 pt becomes 9728.
  pango_font_description_set_size(font, static_cast<int>(font_points_ * PANGO_SCALE + 0.5));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  const std::string valid = shapeable(text);
  pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
  return layout;
}

void PdfCanvas::draw_layout(PangoLayout* layout, double left_mm, double baseline_mm) {
  // Pango reports the baseline's distance from the layout's top; converting it to mm lets callers
  // give y as the baseline.
  const double baseline_from_top = pango_mm(pango_layout_get_baseline(layout));
  cairo_save(cairo_);
  cairo_set_source_rgb(cairo_, text_colour_.red / 255.0, text_colour_.green / 255.0,
                       text_colour_.blue / 255.0);
  // The layout's top goes baseline_from_top above the baseline; the scale is then undone because
  // Pango draws in points.
  cairo_translate(cairo_, left_mm, baseline_mm - baseline_from_top);
  cairo_scale(cairo_, 1 / kPointsPerMm, 1 / kPointsPerMm);
  pango_cairo_show_layout(cairo_, layout);
  cairo_restore(cairo_);
}

void PdfCanvas::text(std::string_view text, double x_mm, double y_mm) {
  PangoLayout* layout = line_layout(text);
  // Single-paragraph mode keeps line feeds from starting new lines, so the text always stays on
  // one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  // Subtracting logical.x puts the logical left edge exactly at x, even when the layout starts at
  // an offset.
  draw_layout(layout, x_mm - pango_mm(logical.x), y_mm);
  g_object_unref(layout);
}

void PdfCanvas::text_right(std::string_view text, double x_mm, double y_mm) {
  PangoLayout* layout = line_layout(text);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  // The logical right edge lands on x: text 20 mm wide at x = 190 starts at 170.
  draw_layout(layout, x_mm - pango_mm(logical.x + logical.width), y_mm);
  g_object_unref(layout);
}

double PdfCanvas::text_width(std::string_view text) {
  PangoLayout* layout = line_layout(text);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  // The settings match text(), so the width measured here is the width text() draws.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return pango_mm(logical.width);
}

std::vector<std::string> PdfCanvas::wrap(std::string_view text, double width_mm) {
  PangoLayout* layout = line_layout(text);
  // Example: 50 mm is 50 × 2.835 × 1024 Pango units.
  pango_layout_set_width(layout, static_cast<int>(width_mm * kPointsPerMm * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // Line offsets are byte indices into the layout's own cleaned-up copy, so that copy is sliced
  // and not the input.
  const char* start = pango_layout_get_text(layout);
  std::vector<std::string> lines;
  for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
    const auto* layout_line = static_cast<const PangoLayoutLine*>(line->data);
    // Without single-paragraph mode each "\n" ends a line, so a blank paragraph gives an empty
    // string.
    lines.push_back(without_trailing_space(
        std::string_view(start + layout_line->start_index, layout_line->length)));
  }
  g_object_unref(layout);
  return lines;
}

void PdfCanvas::fill_rect(double x_mm, double y_mm, double width_mm, double height_mm, Rgb colour) {
  cairo_save(cairo_);
  cairo_set_source_rgb(cairo_, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  cairo_rectangle(cairo_, x_mm, y_mm, width_mm, height_mm);
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

std::optional<ImageSize> PdfCanvas::image_size(std::string_view bytes) {
  std::optional<ImageSize> size;
  // A byte string cannot start with both signatures, so at most one of the parsers runs.
  if (is_png(bytes)) size = png_size(bytes);
  if (is_jpeg(bytes)) size = jpeg_size(bytes);
  if (!size || size->width <= 0 || size->height <= 0 ||
      static_cast<long>(size->width) * size->height > kMaxImagePixels) {
    return std::nullopt;
  }
  return size;
}

bool PdfCanvas::image(std::string_view bytes, double x_mm, double y_mm, double width_mm,
                      double height_mm) {
  const std::optional<ImageSize> size = image_size(bytes);
  // An unknown format, an oversized image or an undecodable image returns false and draws nothing.
  if (!size) return false;
  cairo_surface_t* surface = image_surface(bytes, *size);
  if (surface == nullptr) return false;
  cairo_save(cairo_);
  cairo_translate(cairo_, x_mm, y_mm);
  // The scale maps the image's pixels onto the box without keeping the aspect: 400 × 200 px into
  // 40 × 10 mm scales by 0.1 and 0.05.
  cairo_scale(cairo_, width_mm / size->width, height_mm / size->height);
  cairo_set_source_surface(cairo_, surface, 0, 0);
  cairo_paint(cairo_);
  cairo_restore(cairo_);
  cairo_surface_destroy(surface);
  return true;
}

void PdfCanvas::add_page() {
  cairo_show_page(cairo_);
  ++page_count_;
}

std::string PdfCanvas::finish() {
  // The surface is finished only once, and the PDF bytes are complete only after that, so a write
  // failure shows up in the status check below.
  if (!is_finished_) {
    cairo_surface_finish(surface_);
    is_finished_ = true;
  }
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(cairo_status_to_string(cairo_surface_status(surface_)));
  }
  return std::move(bytes_);
}

void PageCursor::ensure_room(double height_mm, double limit_mm) {
  // Example: with y at 270, a 10 mm block and a limit of 275, a new page starts and y resets to
  // page_top_.
  if (y_ + height_mm > limit_mm) {
    canvas_.add_page();
    y_ = page_top_;
  }
}

void PageCursor::write_lines(const std::vector<std::string>& lines, double x_mm, double pitch_mm,
                             std::optional<double> break_after_mm) {
  for (const std::string& line : lines) {
    // A zero height breaks only when y is already past the limit, so each line is checked before
    // it is drawn and a list can run across pages.
    if (break_after_mm) ensure_room(0, *break_after_mm);
    canvas_.text(line, x_mm, y_);
    y_ += pitch_mm;
  }
}

}  // namespace korvel
