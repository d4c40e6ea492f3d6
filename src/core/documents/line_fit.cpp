#include "core/documents/line_fit.h"

#include <cmath>

namespace mk {

qsizetype fitting_prefix(TextMeasure& measure, const QString& text, double width,
                         bool at_least_one) {
    // No glyph of a text font is narrower than a tenth of its size: the
    // search never measures more than could fit.
    const qsizetype cap =
        std::min(text.size(), qsizetype(std::max(0.0, width) / (measure.size() * 0.1)) + 2);
    qsizetype lo = 0, hi = cap;  // lo fits, hi + 1 does not
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (measure.advance(text.left(mid)) <= width) lo = mid;
        else hi = mid - 1;
    }
    qsizetype n = lo;
    if (n > 0 && n < text.size() && text[n].isLowSurrogate()) --n;
    if (n > 1 && n < text.size()) {
        const qsizetype hyphen = text.lastIndexOf(QLatin1Char('-'), n - 1);
        if (hyphen > 0 && hyphen + 1 < n) n = hyphen + 1;
    }
    if (n == 0 && at_least_one && !text.isEmpty())
        n = text.size() > 1 && text[0].isHighSurrogate() ? 2 : 1;
    return n;
}

QStringList wrap_text(TextMeasure& measure, const QString& text, double width, int max_lines) {
    QStringList lines;
    QString current;
    double used = 0;
    const double space = measure.advance(QStringLiteral(" "));
    auto push = [&](const QString& line) {
        lines << line;
        return lines.size() > max_lines;
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].isSpace()) ++i;
        qsizetype end = i;
        while (end < n && !text[end].isSpace()) ++end;
        if (end == i) break;
        QString word = text.mid(i, end - i);
        i = end;
        double w = measure.advance(word);
        if (!current.isEmpty() && used + space + w <= width) {
            current += QLatin1Char(' ') + word;
            used += space + w;
            continue;
        }
        // A word wider than a whole line is cut into pieces that fit, the
        // first filling what the open line has left.
        if (w > width && !current.isEmpty()) {
            const qsizetype cut = fitting_prefix(measure, word, width - used - space, false);
            if (cut > 0) {
                current += QLatin1Char(' ') + word.left(cut);
                word = word.mid(cut);
                w = measure.advance(word);
            }
        }
        if (!current.isEmpty() && push(current)) return lines;
        current.clear();
        while (w > width) {
            const qsizetype cut = fitting_prefix(measure, word, width, true);
            if (push(word.left(cut))) return lines;
            word = word.mid(cut);
            w = measure.advance(word);
        }
        current = word;
        used = w;
    }
    if (!current.isEmpty()) lines << current;
    return lines;
}

FittedText fit_text(TextMeasure& measure, const QString& text, double width, double size,
                    double min_size, int max_lines) {
    measure.set_font(size);
    const double natural = measure.advance(text);
    if (natural <= width) return {size, {text}};
    // Widths grow with the size: start at the size that would just fit and
    // step down where rounding leaves it a hair too wide.
    const int floor_tenths = int(std::lround(min_size * 10));
    for (int tenths = int(std::floor(size * 10 * width / natural)); tenths >= floor_tenths; --tenths) {
        measure.set_font(tenths / 10.0);
        if (measure.advance(text) <= width) return {tenths / 10.0, {text}};
    }
    measure.set_font(min_size);
    return {min_size, wrap_text(measure, text, width, max_lines)};
}

}  // namespace mk
