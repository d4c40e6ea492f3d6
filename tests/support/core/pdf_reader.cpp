/*
 * Reads a PDF back through Poppler and measures it against expected places. Loading collects the
 * first page's words; find turns a phrase into a word index, from which check_expect takes the
 * ends, baseline and size. Word boxes count down from the top edge and baselines up from the
 * bottom, with media_h linking the two.
 */
#include "support/core/pdf_reader.h"

#include "core/documents/text_font.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QStringList>
#include <QTest>

namespace mk::test {

ReadPdf::ReadPdf(const QString& path) {
    doc = Poppler::Document::load(path);
    // An unreadable file leaves pages at 0 and words empty, so find then gives -1 for a phrase.
    if (!doc || doc->numPages() < 1) return;
    pages = doc->numPages();
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    size = page->pageSizeF();
    for (const auto& box : page->textList()) words.append({box->text(), box->boundingBox()});
}

int ReadPdf::find(const QString& phrase, int from) const {
    const QStringList parts = phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = from; i + parts.size() <= words.size(); ++i) {
        bool ok = true;
        for (int k = 0; k < parts.size() && ok; ++k) ok = words[i + k].text == parts[k];
        if (ok) return i;
    }
    return -1;
}

QString ReadPdf::text() const {
    QStringList all;
    for (const Word& w : words) all << w.text;
    return all.join(QLatin1Char(' '));
}

FontShape text_font_shape() {
    QFont font = text_font(plfont_name, 10);
    // Measured large and divided by the same 100, the metrics become ratios that hold at any size.
    font.setPixelSize(100);
    QRawFont raw = QRawFont::fromFont(font);
    return {raw.ascent() / 100, raw.descent() / 100};
}

double baseline_of(const QRectF& box) {
    const FontShape s = text_font_shape();
    // With ascent 0.9 and descent 0.3, a box 12 high means size 10; if its bottom is at 142, the
    // baseline is 842 - 142 + 3 = 703.
    const double size = box.height() / (s.ascent + s.descent);
    return media_h - box.bottom() + s.descent * size;
}

double size_of(const QRectF& box) {
    const FontShape s = text_font_shape();
    return box.height() / (s.ascent + s.descent);
}

void check_expect(const ReadPdf& pdf, const Expect& e) {
    const int i = pdf.find(e.phrase);
    QVERIFY2(i >= 0, qPrintable("missing: " + e.phrase + " in " + pdf.text()));
    // Right and centre alignment need the phrase's last word: three words found at 4 end at 6.
    const int last = i + int(e.phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()) - 1;
    const double left = pdf.words[i].box.left();
    const double right = pdf.words[last].box.right();
    const double x = e.align == Expect::Left ? left
                     : e.align == Expect::Right ? right
                                                : (left + right) / 2;
    const QString where = QStringLiteral("%1: x %2 baseline %3 size %4")
                              .arg(e.phrase)
                              .arg(x)
                              .arg(baseline_of(pdf.words[i].box))
                              .arg(size_of(pdf.words[i].box));
    QVERIFY2(qAbs(x - e.x) <= tol, qPrintable(where));
    QVERIFY2(qAbs(baseline_of(pdf.words[i].box) - e.baseline) <= tol, qPrintable(where));
    QVERIFY2(qAbs(size_of(pdf.words[i].box) - e.size) <= 0.1, qPrintable(where));
}

QRectF red_box(const ReadPdf& pdf) {
    std::unique_ptr<Poppler::Page> page = pdf.doc->page(0);
    const QImage img = page->renderToImage(144, 144).convertToFormat(QImage::Format_RGB32);
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgb(line[x]);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                x0 = qMin(x0, x), y0 = qMin(y0, y), x1 = qMax(x1, x), y1 = qMax(y1, y);
            }
        }
    }
    // At 144 dpi a point is two pixels, and both end pixels count: columns 20 to 59 give left 10
    // and width 20.
    if (x1 < 0) return {};
    return QRectF(x0 / 2.0, y0 / 2.0, (x1 - x0 + 1) / 2.0, (y1 - y0 + 1) / 2.0);
}

}  // namespace mk::test
