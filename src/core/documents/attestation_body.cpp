// The three attestations: one justified paragraph centred on the page.
#include "core/documents/attestation_body.h"

#include "core/documents/document_pdf.h"
#include "core/documents/line_fit.h"

#include <cmath>

namespace mk {

// Both permissions put "Proboszcz" in a bold run of its own. The space that opens the next run is
// needed, because split_words joins runs that meet without one.
std::vector<TextRun> attestation_runs(DocumentBody body, const QString& parish_name,
                                      const QString& parish_address, const RecordMap& record) {
    const QString imiona = record.value("imiona");
    const QString nazwisko = record.value("nazwisko");
    const QString adres = record.value("adres");
    // Plain concatenation: the values never pass through any mark-up.
    const QString parish = QStringLiteral("w parafii rzymskokatolickiej (") + parish_name +
                           QStringLiteral(") położonej przy ") + parish_address;
    // An empty imiona leaves two spaces in a row, which split_words treats as one gap.
    const QString person = imiona + QLatin1Char(' ') + nazwisko +
                           QStringLiteral(", zamieszkały/-a na terenie naszej parafii przy ") + adres;
    switch (body) {
    case DocumentBody::Godparent:
        // The first break ends the sentence's line and the second closes a line with no words,
        // which gives the blank line between the sentences.
        return {
            {QStringLiteral("Proboszcz ") + parish + QStringLiteral(" zaświadcza, że ") + person +
                 QStringLiteral(", jest wierzącym i praktykującym katolikiem."),
             false, false},
            {QString(), false, true},
            {QString(), false, true},
            {QStringLiteral("Wyżej wymieniony może być dopuszczony/-a do godności ojca chrzestnego / "
                            "matki chrzestnej."),
             false, false},
        };
    case DocumentBody::BaptismPermission:
        return {
            {QStringLiteral("Proboszcz"), true, false},
            {QStringLiteral(" ") + parish + QStringLiteral(" wyraża zgodę, aby ") + person +
                 QStringLiteral(", przyjął/-jęła sakrament chrztu i został/-a do niego "
                                "przygotowany/-a w innej parafii."),
             false, false},
        };
    case DocumentBody::MarriagePermission:
        return {
            {QStringLiteral("Proboszcz"), true, false},
            {QStringLiteral(" ") + parish + QStringLiteral(" wyraża zgodę, aby ") + person +
                 QStringLiteral(", przyjął/-jęła sakrament ślubu i został/-a do niego "
                                "przygotowany/-a w innej parafii."),
             false, false},
        };
    // No runs: lay_out_paragraph turns this into a single empty line.
    default:
        return {};
    }
}

// Returns the label of the field, not its value, for the overflow error. Length is counted in
// UTF-16 units, not in drawn width.
QString longest_attestation_value(const QString& parish_name, const QString& parish_address,
                                  const RecordMap& record) {
    const std::pair<const char*, QString> values[] = {
        {"Nazwa parafii", parish_name},           {"Adres parafii", parish_address},
        {"Imiona", record.value("imiona")},       {"Nazwisko", record.value("nazwisko")},
        {"Adres", record.value("adres")},
    };
    // The comparison is strict, so the earlier entry wins a tie, and five empty values give "Nazwa
    // parafii".
    const auto* longest = &values[0];
    for (const auto& v : values)
        if (v.second.size() > longest->second.size()) longest = &v;
    return QString::fromUtf8(longest->first);
}

namespace {

// A word: one or more pieces of differing weight with no space between.
struct Word {
    std::vector<std::pair<QString, bool>> pieces;
    bool line_break = false;  // a forced break, not a word
};

// Splits at any white space, a no-break space included, and drops it; the layout puts its own gaps
// back. A word may run on across runs, so bold "ab" followed by regular "c" is one word of two
// pieces.
std::vector<Word> split_words(const std::vector<TextRun>& runs) {
    std::vector<Word> words;
    bool open = false;  // the last word may still grow
    for (const TextRun& run : runs) {
        if (run.line_break) {
            Word br;
            br.line_break = true;
            words.push_back(br);
            open = false;
            continue;
        }
        QString current;
        auto flush = [&] {
            if (current.isEmpty()) return;
            if (!open) {
                words.emplace_back();
                open = true;
            }
            words.back().pieces.emplace_back(current, run.bold);
            current.clear();
        };
        for (QChar c : run.text) {
            if (c.isSpace()) {
                flush();
                open = false;
            } else {
                current += c;
            }
        }
        // The piece ends with its run because the weight may change, but the word stays open for
        // the next run.
        flush();
    }
    return words;
}

// Cuts from `word` the longest head that fits into `width` (at least one
// character) and returns it; `word` keeps the rest.
Word cut_head(TextMeasure& measure, Word& word, double size, double width) {
    Word head;
    double used = 0;
    while (!word.pieces.empty()) {
        auto& [text, bold] = word.pieces.front();
        measure.set_font(size, bold);
        const double w = measure.advance(text);
        if (used + w <= width) {
            used += w;
            head.pieces.push_back(word.pieces.front());
            word.pieces.erase(word.pieces.begin());
            continue;
        }
        // A head that is still empty must take a character, or the caller's loop would not
        // advance. Once it holds a piece, taking nothing more is allowed.
        const qsizetype n = fitting_prefix(measure, text, width - used, head.pieces.empty());
        if (n > 0) {
            head.pieces.emplace_back(text.left(n), bold);
            text = text.mid(n);
        }
        break;
    }
    return head;
}

}  // namespace

// Fills lines greedily and justifies those that end by wrapping between words. It gives up as soon
// as there are more than max_lines lines, so a layout of max_lines + 1 lines may be cut short and
// serves only to show that the text is too long.
ParagraphLayout lay_out_paragraph(TextMeasure& measure, const std::vector<TextRun>& runs,
                                  double width, double size, double leading, int max_lines) {
    measure.set_font(size);
    const double space = measure.advance(QStringLiteral(" "));
    auto word_width = [&](const Word& w) {
        double total = 0;
        for (const auto& [text, bold] : w.pieces) {
            measure.set_font(size, bold);
            total += measure.advance(text);
        }
        return total;
    };

    ParagraphLayout layout;
    layout.leading = leading;
    std::vector<std::pair<Word, double>> line;  // words of the open line with widths
    // Places the words of the open line and empties it; the caller resets `used`. Returns true
    // once the line limit is passed.
    auto close_line = [&](bool stretch) {
        ParagraphLayout::Line out;
        double natural = 0;
        for (const auto& [w, ww] : line) natural += ww;
        const double gaps = line.size() > 1 ? double(line.size() - 1) : 0;
        // Words of 100, 120 and 150 in a width of 400 leave 30 for two gaps, 15 each. A single
        // word has no gap to stretch, and the test also avoids dividing by zero.
        const double gap = stretch && gaps > 0 ? (width - natural) / gaps : space;
        double x = 0;
        for (const auto& [w, ww] : line) {
            double px = x;
            for (const auto& [text, bold] : w.pieces) {
                out.pieces.push_back({text, bold, px});
                measure.set_font(size, bold);
                px += measure.advance(text);
            }
            x += ww + gap;
        }
        layout.lines.push_back(std::move(out));
        line.clear();
        return int(layout.lines.size()) > max_lines;
    };

    std::vector<Word> words = split_words(runs);
    double used = 0;
    for (Word& w : words) {
        if (w.line_break) {
            if (close_line(false)) return layout;
            used = 0;
            continue;
        }
        double ww = word_width(w);
        // A word wider than a line has lines of its own, cut where it fills them.
        if (ww > width) {
            if (!line.empty() && close_line(true)) return layout;
            while (ww > width) {
                Word head = cut_head(measure, w, size, width);
                // The width may be 0 because the head is alone on its line, where nothing is
                // placed after it.
                line.emplace_back(std::move(head), 0.0);
                if (close_line(false)) return layout;
                ww = word_width(w);
            }
            // The rest of the word opens a normal line that later words may join.
            line.emplace_back(std::move(w), ww);
            used = ww;
            continue;
        }
        // With 300 used and a space of 5, a word of 90 fits into 400 (395) and one of 100 does not
        // (405). Counting a full space for each gap keeps stretched gaps from becoming narrower
        // than a space.
        const double needed = line.empty() ? ww : used + space + ww;
        if (!line.empty() && needed > width) {
            if (close_line(true)) return layout;
            line.emplace_back(std::move(w), ww);
            used = ww;
        } else {
            line.emplace_back(std::move(w), ww);
            used = needed;
        }
    }
    // The last line is not stretched, and a final break adds an empty line. The order of the tests
    // matters: without words, lines is empty too, so words.back() is not reached.
    if (!line.empty() || layout.lines.empty() || words.back().line_break) close_line(false);
    measure.set_font(size);
    return layout;
}

// Tries the normal size first, then searches smaller ones in quarter points; drawing starts only
// when a layout fits.
void DocumentDrawer::_draw_attestation(PageContent& page, DocumentBody body,
                                      const QString& parish_name, const QString& parish_address,
                                      const RecordMap& record, double top, double bottom) {
    const auto runs = attestation_runs(body, parish_name, parish_address, record);
    const double width = page_width - 2 * left_margin;
    const double middle = page_height / 2;
    // Centred on the middle, the paragraph may reach as far down as up.
    const double room = 2 * std::min(top - middle, middle - bottom);
    auto lay_out = [&](int quarters) {
        const double size = quarters / 4.0;
        const double leading = attestation_leading * size / attestation_size;
        // With room 100 and leading 18 the limit is 6, so the layout stops at 7 lines, already 126
        // high.
        return lay_out_paragraph(page.measure(), runs, width, size, leading,
                                 int(room / leading) + 1);
    };
    auto fits = [&](const ParagraphLayout& layout) { return layout.height() <= room; };

    int quarters = int(attestation_size * 4);
    ParagraphLayout layout = lay_out(quarters);
    if (!fits(layout)) {
        // The largest size that fits: fewer lines of less leading as it shrinks.
        int lo = int(attestation_min_size * 4), hi = quarters - 1;
        layout = lay_out(lo);
        // If even the smallest size is too tall, the error is thrown before any text is drawn.
        if (!fits(layout))
            throw ContentOverflowError(longest_attestation_value(parish_name, parish_address, record));
        quarters = lo;
        // Throughout the search lo is a size that fits, `layout` and `quarters` belong to it, and
        // sizes above hi are ruled out.
        while (lo < hi) {
            // Rounded up: for lo 40 and hi 41 this tries 41, while rounding down would try 40
            // again without end.
            const int mid = (lo + hi + 1) / 2;
            ParagraphLayout candidate = lay_out(mid);
            if (fits(candidate)) {
                lo = mid;
                quarters = mid;
                layout = std::move(candidate);
            } else {
                hi = mid - 1;
            }
        }
    }
    const double size = quarters / 4.0;

    // Each line's text box sits in the middle of its leading.
    page.set_font(size);
    // Taken from the regular weight and used for bold pieces too, so that a line has one baseline.
    const double ascent = page.ascent();
    const double descent = page.descent();
    double line_top = middle + layout.height() / 2;
    for (const ParagraphLayout::Line& line : layout.lines) {
        // With leading 18, ascent 11 and descent 3 the baseline lies 9 + 4 = 13 below the line's
        // top, leaving 2 free above and below the text.
        const double baseline = line_top - layout.leading / 2 - (ascent - descent) / 2;
        for (const auto& piece : line.pieces) {
            page.set_font(size, piece.bold);
            page.draw_text(left_margin + piece.x, baseline, piece.text);
        }
        line_top -= layout.leading;
    }
    page.set_font(size);
}

}  // namespace mk
