/*
 * Measures text and writes a one-page PDF through cairo, using the same fonts for both.
 * TextMeasure gets its fonts from text_face and scaled_font, and PdfPage draws with the font its
 * own TextMeasure holds, so a width found during layout also holds in the file. Faces and scaled
 * fonts live in static tables for the whole process, and these tables expect calls from one
 * thread. PdfPage opens its file on construction, streams cairo's output into it through
 * write_to_file, and needs a final finish(), where drawing and writing errors come out.
 */
#include "core/documents/pdf_page.h"

#include "core/documents/text_font.h"

#include <QFileInfo>
#include <QHash>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace mk {

namespace {

// A failed start of FreeType is remembered as null and not tried again; face_of_file then yields
// null and text_face falls back to Helvetica.
FT_Library ft_library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

// The face of one font file, opened once per process and kept for it, so
// that the document embeds exactly that file. Null when FreeType cannot
// open the file.
cairo_font_face_t* face_of_file(const QString& path, bool synthesize_bold) {
    static QHash<QPair<QString, bool>, cairo_font_face_t*> faces;
    const auto key = qMakePair(path, synthesize_bold);
    if (const auto it = faces.constFind(key); it != faces.constEnd()) return *it;
    cairo_font_face_t* face = nullptr;
    FT_Face ft = nullptr;
    if (ft_library() &&
        FT_New_Face(ft_library(), QFile::encodeName(path).constData(), 0, &ft) == 0) {
        // cairo does not take ownership of the FT_Face, which must outlive the cairo face, so it
        // stays open as long as the table does.
        face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        // Each key opens an FT_Face of its own, so the emboldening here does not reach the regular
        // face of the same file.
        if (synthesize_bold) cairo_ft_font_face_set_synthesize(face, CAIRO_FT_SYNTHESIZE_BOLD);
    }
    // A null face is stored too, so a file that cannot be opened is tried once per key.
    faces.insert(key, face);
    return face;
}

// Helvetica as fontconfig resolves that family, as for any other program.
cairo_font_face_t* helvetica_face(bool bold) {
    static cairo_font_face_t* faces[2] = {
        cairo_toy_font_face_create("Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL),
        cairo_toy_font_face_create("Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD),
    };
    return faces[bold ? 1 : 0];
}

// For plfont_name, bold comes from the bold file or, without one, from the regular file
// emboldened. Another name, no regular file or a face that fails to open leads to Helvetica.
cairo_font_face_t* text_face(const QString& font_name, bool bold) {
    if (font_name == plfont_name) {
        const TextFontFiles& files = plfont_files();
        cairo_font_face_t* face = nullptr;
        if (!files.regular.isEmpty()) {
            if (!bold) face = face_of_file(files.regular, false);
            else if (!files.bold.isEmpty()) face = face_of_file(files.bold, false);
            else face = face_of_file(files.regular, true);
        }
        if (face) return face;
    }
    return helvetica_face(bold);
}

// Unhinted outlines and linear advances: what is measured is what prints.
cairo_scaled_font_t* scaled_font(cairo_font_face_t* face, double size) {
    // The table keeps its reference to each font, so the bare pointers copied into TextMeasure
    // stay valid after that object's other fonts change.
    static QHash<QPair<cairo_font_face_t*, double>, cairo_scaled_font_t*> fonts;
    const auto key = qMakePair(face, size);
    if (const auto it = fonts.constFind(key); it != fonts.constEnd()) return *it;
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    fonts.insert(key, font);
    return font;
}

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<QFile*>(closure);
    // A short write becomes a cairo error, which stays with the surface until finish() reads it.
    return file->write(reinterpret_cast<const char*>(data), qint64(length)) == qint64(length)
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

void TextMeasure::set_font(double size_pt, bool bold) {
    if (current_ && current_->size == size_pt && current_->bold == bold) return;
    current_ = nullptr;
    for (const SizedFont& f : fonts_)
        if (f.size == size_pt && f.bold == bold) current_ = &f;
    // A size seen before is reused from fonts_. A new one is appended, and a deque does not move
    // its elements on push_back, so current_ can point into it.
    if (!current_) {
        // The mk:: is needed because the member scaled_font() hides the free function here.
        cairo_scaled_font_t* font = mk::scaled_font(text_face(font_name_, bold), size_pt);
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(font, &extents);
        fonts_.push_back({size_pt, bold, font, extents.ascent, extents.descent});
        current_ = &fonts_.back();
    }
}

double TextMeasure::advance(const QString& text) const {
    if (text.isEmpty()) return 0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(current_->font, text.toUtf8().constData(), &extents);
    // The advance counts spaces at the ends, which the inked width would leave out; wrap_text
    // relies on this to measure a single space.
    return extents.x_advance;
}

PdfPage::PdfPage(const QString& path, const QString& font_name)
    : path_(path), measure_(font_name), file_(path) {
    // Opening truncates a file already at this path, so layout that may be refused has to be done
    // before a PdfPage is made.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DocumentError(QStringLiteral("Nie można otworzyć pliku do zapisu: %1").arg(path));
    surface_ = cairo_pdf_surface_create_for_stream(write_to_file, &file_, media_width, media_height);
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
        throw DocumentError(QStringLiteral("Nie można otworzyć pliku do zapisu: %1").arg(path));
    set_colour(Qt::black);
    set_font(11);
}

// After finish() the context and surface are null and only the image surfaces remain. Without it,
// destroying the surface still writes through file_, which is alive until this body ends. The
// images go last because the PDF surface may still read them.
PdfPage::~PdfPage() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    for (auto& [image, surface] : images_) cairo_surface_destroy(surface);
}

void PdfPage::set_font(double size_pt, bool bold) {
    const _cairo_scaled_font* before = measure_.scaled_font();
    measure_.set_font(size_pt, bold);
    // TextMeasure already starts at 11 points, so the constructor's set_font(11) changes no
    // pointer; font_set_ makes sure that first font still reaches cairo.
    if (measure_.scaled_font() != before || !font_set_) cairo_set_scaled_font(cr_, measure_.scaled_font());
    font_set_ = true;
}

void PdfPage::set_colour(const QColor& colour) {
    if (colour_set_ && colour_ == colour.rgb()) return;
    colour_ = colour.rgb();
    colour_set_ = true;
    cairo_set_source_rgb(cr_, colour.redF(), colour.greenF(), colour.blueF());
}

void PdfPage::draw_text(double x, double baseline, const QString& text) {
    if (text.isEmpty()) return;
    set_colour(Qt::black);
    cairo_move_to(cr_, x, to_cairo_y(baseline));
    // The UTF-8 text goes with the glyphs, so each glyph extracts as drawn.
    cairo_show_text(cr_, text.toUtf8().constData());
}

void PdfPage::draw_line(double x1, double y1, double x2, double y2, double width) {
    set_colour(Qt::black);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr_, x1, to_cairo_y(y1));
    cairo_line_to(cr_, x2, to_cairo_y(y2));
    cairo_stroke(cr_);
}

void PdfPage::fill_rect(double x, double y, double w, double h, const QColor& colour) {
    set_colour(colour);
    // cairo counts y downwards and wants the top-left corner: a rectangle at y 700 with height 18
    // starts at 842 - 718 = 124 and reaches down to 142.
    cairo_rectangle(cr_, x, to_cairo_y(y + h), w, h);
    cairo_fill(cr_);
}

void PdfPage::draw_image(double x, double y, double w, double h, const QImage& image) {
    if (image.isNull()) return;
    // cairo's two 32-bit formats are Qt's RGB32 and premultiplied ARGB32.
    QImage pixels = image.format() == QImage::Format_RGB32 ||
                            image.format() == QImage::Format_ARGB32_Premultiplied
                        ? image
                        : image.convertToFormat(image.hasAlphaChannel()
                                                    ? QImage::Format_ARGB32_Premultiplied
                                                    : QImage::Format_RGB32);
    const cairo_format_t format =
        pixels.format() == QImage::Format_RGB32 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // cairo only reads the pixels; constBits keeps the shared image unchanged.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        const_cast<uchar*>(pixels.constBits()), format, pixels.width(), pixels.height(),
        int(pixels.bytesPerLine()));
    // The stored QImage shares its pixel buffer with `pixels`, so the address given to cairo stays
    // valid after this function returns.
    images_.emplace_back(pixels, source);
    cairo_save(cr_);
    // The move comes before the scaling so that it is in points. An image 200 pixels wide drawn 50
    // points wide is then scaled by 0.25.
    cairo_translate(cr_, x, to_cairo_y(y + h));
    cairo_scale(cr_, w / pixels.width(), h / pixels.height());
    cairo_set_source_surface(cr_, source, 0, 0);
    // No /Interpolate: a small seal enlarged keeps its sharp edges.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_FAST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    colour_set_ = false;  // the source was replaced
}

void PdfPage::finish() {
    if (finished_) return;
    // Set before the work, so a second call does nothing even when the first one threw.
    finished_ = true;
    // A drawing error (a font that cannot be loaded, say) shows in the
    // context; a writing error in the surface.
    cairo_status_t status = cairo_status(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    // Finishing sends the rest of the PDF through write_to_file, so file_ must still be open here
    // and the surface's status is complete only afterwards. An earlier error from the context
    // takes precedence over it.
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    // QFile buffers its writes, so a full disk may show only at this flush.
    const bool flushed = file_.flush();
    file_.close();
    if (status != CAIRO_STATUS_SUCCESS || !flushed || file_.error() != QFileDevice::NoError ||
        QFileInfo(path_).size() == 0) {
        // Only cairo's errors add a reason in brackets; a failed flush, a file error or an empty
        // file gives the plain message.
        const QString reason = status != CAIRO_STATUS_SUCCESS
                                   ? QStringLiteral(" (%1)").arg(QString::fromUtf8(cairo_status_to_string(status)))
                                   : QString();
        throw DocumentError(QStringLiteral("Nie można zapisać pliku: %1").arg(path_) + reason);
    }
}

}  // namespace mk
