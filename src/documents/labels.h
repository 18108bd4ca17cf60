// Barcode labels for stock: each label carries one scannable code twice, as Code 128 bars (for
// line scanners) and as a QR code (for cameras), with the product's name and the business's name.
// An asset's code is its tag; a quantity product's is its SKU, so a label scanned back finds its
// record through the same lookup as any typed code.
//
// Labels go on A4 sheets of 24 (3 columns × 8 rows, filled row by row from a chosen position so a
// half-used sheet can be finished) or one label per page for a label printer. Read-only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// One dark part of a symbol (a bar, or a run of QR modules in one row), in modules from the
// symbol's top-left corner.
struct ModuleRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A symbol's dark parts without its quiet zone, which whoever places it leaves around it.
struct Symbol {
  double width = 0;   // modules
  double height = 0;  // modules; 1 for bars, which are stretched to the height they are given
  std::vector<ModuleRect> dark;
};

// The Code 128 bars of `text` (Zint chooses the code sets); nullopt when Code 128 cannot carry it:
// a letter outside ISO 8859-1, or more than Zint's limit.
std::optional<Symbol> code128_symbol(std::string_view text);

// The QR code of `text` (error correction level M, UTF-8 bytes) from libqrencode; nullopt when
// the text holds a NUL or is too long for any QR version.
std::optional<Symbol> qr_symbol(std::string_view text);

// labels.render {asset_ids?, product_ids?, layout: "sheet"|"single", start?, width_mm?,
// height_mm?} -> {base64, count, pages}. An asset id gives that asset's label; a product id gives
// one label per asset of a serialized product (by tag) and one SKU label for a quantity product.
// A unit named twice (directly and through its product) gets one label. Unknown ids fail with
// "Asset not found" or "Product not found".
json labels_render(Context& ctx, const json& payload);

}  // namespace korvel
