// A PDF page writer for the shop's documents: cairo's PDF surface with text shaped by Pango, so
// every script the shop's customers write in (Sinhala, Tamil, Devanagari, Arabic, CJK, Latin, in
// any mix) prints as real letters in Debian's Noto faces, embedded and subset into the file.
//
// Coordinates are millimetres from the top-left corner of the page; a text's y is its first
// line's baseline. Each paragraph takes its direction from its first strong letter, so Arabic runs
// right to left with its numbers in order.
//
// Threads: one canvas belongs to one thread at a time. Canvases on different threads may draw at
// the same time: each thread shapes with its own Pango font map (fontconfig and cairo's font
// caches are themselves thread-safe).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace korvel {

// Noto Sans first; then the Noto sans face of each script the shop's languages write in, named so
// that fontconfig's own fallback (which prefers Noto Serif for some scripts) never picks the
// face. Devanagari comes before Sinhala: both faces carry the danda that ends a Hindi sentence.
// Any other script still finds a face through fontconfig.
inline constexpr const char* kDocumentFontFamilies =
    "Noto Sans, Noto Sans Devanagari, Noto Sans Sinhala, Noto Sans Tamil, Noto Sans Bengali, "
    "Noto Sans Arabic, Noto Sans Thai, Noto Sans CJK SC, Noto Sans CJK JP";

// Red, green and blue, 0-255 each.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// An image's size in pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
};

// A finished PDF file and how many pages it has.
struct PdfFile {
  std::string bytes;
  int pages = 0;
};

class PdfCanvas {
 public:
  // A blank first page, black 10-point text.
  explicit PdfCanvas(double page_width_mm = 210, double page_height_mm = 297);
  ~PdfCanvas();
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  void set_font_size(double points);
  void set_text_colour(Rgb colour);

  // One line of text starting at x (its visual left edge, whatever its direction).
  void text(std::string_view text, double x_mm, double y_mm);
  // One line of text ending at x, for amount columns.
  void text_right(std::string_view text, double x_mm, double y_mm);
  // The advance width of one line of text at the current font size.
  double text_width(std::string_view text);
  // `text` broken into lines no wider than `width_mm` at the current font size: at spaces where it
  // can, inside a word only when one word is wider than the line; "\n" always starts a line.
  // Empty text is one empty line.
  std::vector<std::string> wrap(std::string_view text, double width_mm);

  void fill_rect(double x_mm, double y_mm, double width_mm, double height_mm, Rgb colour);

  // The pixel size of a PNG or JPEG file's bytes, read from its header; nullopt when the bytes are
  // neither, or claim a size too large to place.
  static std::optional<ImageSize> image_size(std::string_view bytes);
  // Places a PNG or JPEG (a JPEG is embedded as it is) in the box; false, drawing nothing, when the
  // bytes cannot be read.
  [[nodiscard]] bool image(std::string_view bytes, double x_mm, double y_mm, double width_mm,
                           double height_mm);

  void add_page();
  int page_count() const { return page_count_; }

  // Ends the document and answers the PDF file's bytes. Nothing may be drawn afterwards.
  std::string finish();

  // The page's drawing context in millimetres (origin top-left), for shapes such as barcodes.
  // Leave it as found (cairo_save/cairo_restore around changes).
  cairo_t* cairo() { return cairo_; }

 private:
  // A one-line layout of `text` at the current font size; the caller unreferences it.
  PangoLayout* line_layout(std::string_view text);
  void draw_layout(PangoLayout* layout, double left_mm, double baseline_mm);

  std::string bytes_;  // what the surface has written so far
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  PangoContext* pango_ = nullptr;
  double font_points_ = 10;
  Rgb text_colour_{};
  int page_count_ = 1;
  bool is_finished_ = false;
};

// The running baseline of a document laid out top to bottom. Every page break goes through
// ensure_room, so the rule "start a fresh page when the next block would pass the limit" lives in
// one place.
class PageCursor {
 public:
  PageCursor(PdfCanvas& canvas, double y_mm, double page_top_mm)
      : canvas_(canvas), y_(y_mm), page_top_(page_top_mm) {}

  double y() const { return y_; }
  void advance(double mm) { y_ += mm; }
  // Starts a new page (at the page top) when a block `height_mm` tall from here would pass
  // `limit_mm`.
  void ensure_room(double height_mm, double limit_mm);
  // Draws the lines at x, `pitch_mm` apart, leaving the cursor below the last one. With
  // `break_after_mm`, each line first moves to a new page once the cursor has passed that y.
  void write_lines(const std::vector<std::string>& lines, double x_mm, double pitch_mm,
                   std::optional<double> break_after_mm = std::nullopt);

 private:
  PdfCanvas& canvas_;
  double y_;
  double page_top_;
};

}  // namespace korvel
