// Printer output as PDF pages through cairo, in DejaVu Sans Mono: its box-drawing glyphs fill
// the whole cell, so frames join when the line pitch is the font's height.

#include <cairo-pdf.h>
#include <cairo.h>

#include "apps/netprint/print_server.h"
#include "platform/pc/cp437.h"

namespace netprint {
namespace {

// Lays a CP437 print job out as a fixed grid of lines on A4 and writes it to the given file.
// Printable bytes collect in `row` as UTF-8 and are drawn when a control character or the end of
// the job flushes them; `line` and `pageUsed` decide when a page goes out. An empty result means
// success, anything else is the error text.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89;  // A4 in points
constexpr double kMargin = 36;
constexpr int kColumns = 80;

}  // namespace

std::string WritePdf(const std::filesystem::path& file, std::string_view cp437, int pageLines) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kPageWidth, kPageHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return file.string() + ": " + why;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The size that makes one line exactly the pitch, unless 80 columns would not fit then.
  const double pitch = (kPageHeight - 2 * kMargin) / pageLines;
  cairo_set_font_size(cr, 10);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Font height grows in proportion to size, so the measurement at 10 is scaled: 66 lines give a
  // pitch of 769.89 / 66, about 11.67 points.
  double size = 10 * pitch / fe.height;
  const double widthAt10 = fe.max_x_advance;
  // Caps the size so that 80 columns fit into 523.28 points, about 6.54 points each.
  size = std::min(size, 10 * (kPageWidth - 2 * kMargin) / (kColumns * widthAt10));
  cairo_set_font_size(cr, size);
  cairo_font_extents(cr, &fe);
  cairo_set_source_rgb(cr, 0, 0, 0);

  int line = 0;
  std::string row;
  const auto flushRow = [&] {
    if (!row.empty()) {
      cairo_move_to(cr, kMargin, kMargin + line * pitch + fe.ascent);
      cairo_show_text(cr, row.c_str());
      row.clear();
    }
  };
  int column = 0;
  bool pageUsed = false;
  const auto newLine = [&] {
    flushRow();
    column = 0;
    if (++line >= pageLines) {
      cairo_show_page(cr);
      line = 0;
      pageUsed = false;
    }
  };
  for (size_t i = 0; i < cp437.size(); ++i) {
    const auto c = static_cast<uint8_t>(cp437[i]);
    if (c == '\n') {
      newLine();
    } else if (c == '\r') {
      // Draws without moving down, so text after a lone CR is printed over the same line, as on a
      // real printer.
      flushRow();
      column = 0;
    } else if (c == '\f') {
      flushRow();
      cairo_show_page(cr);
      line = 0;
      column = 0;
      pageUsed = false;
    } else if (c == '\t') {
      // Always at least one space: column 3 goes to 8, column 8 to 16.
      do {
        row += ' ';
        ++column;
      } while (column % 8 != 0);
      pageUsed = true;
    } else if (c >= 0x20) {
      pc::AppendUtf8(row, pc::kCp437Glyphs[c]);
      ++column;
      pageUsed = true;
    }
  }
  flushRow();
  // A job that ends in a form feed, or whose last line feed filled the page, gets no blank page
  // after it.
  if (pageUsed || line > 0) cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  // Read after the finish, which writes out what is still pending, and before the destroy that
  // gives up the surface.
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return file.string() + ": " + cairo_status_to_string(status);
  return {};
}

}  // namespace netprint
