#pragma once

#include <poppler-qt6.h>

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace mk::test {

constexpr double tol = 0.5;  // points
constexpr double media_h = 842;  // the written media box

// A PDF read back with Poppler: words with boxes in points from the top-left.
struct ReadPdf {
    struct Word {
        QString text;
        QRectF box;
    };
    std::unique_ptr<Poppler::Document> doc;
    int pages = 0;
    QSizeF size;
    QList<Word> words;

    explicit ReadPdf(const QString& path);

    // Index of the first word of `phrase` (words split on spaces), from `from`; -1 if absent.
    int find(const QString& phrase, int from = 0) const;
    QString text() const;
};

// Ascent and descent of the text font per point of size. Poppler's word box
// spans baseline - ascent to baseline + descent, so the baseline and the size
// follow from the box alone.
struct FontShape {
    double ascent = 0, descent = 0;
};
FontShape text_font_shape();

// Baseline (from the bottom edge) and size of a word box.
double baseline_of(const QRectF& box);
double size_of(const QRectF& box);

// A text expected on the page: its left end (or centre / right end), baseline and size.
struct Expect {
    QString phrase;
    double x;
    double baseline;
    double size;
    enum Align { Left, Centre, Right } align = Left;
};

// Fails the current test when the phrase is missing or off its place.
void check_expect(const ReadPdf& pdf, const Expect& e);

// The bounding box, in points, of the reddish pixels of the page rendered at 144 dpi.
QRectF red_box(const ReadPdf& pdf);

}  // namespace mk::test

Q_DECLARE_METATYPE(mk::test::Expect)
