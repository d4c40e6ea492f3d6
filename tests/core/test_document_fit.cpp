// Values of every length on the page: a value that fits stays where it is,
// one a little too wide is set smaller on its baseline, a long one wraps and
// moves what follows down, and one no page can hold is refused before any
// file is written. Read back with Poppler (positions) and pdfminer (text).
#include "core/documents/document_pdf.h"
#include "core/documents/text_font.h"
#include "core/records/record_columns.h"
#include "core/store/schema.h"
#include "support/core/pdf_reader.h"
#include "support/core/sample_record.h"
#include "support/core/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

const QString system_dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const double left = mm(25);
const double right = mm(185);

const QString sentence = QStringLiteral(
    "Parafia pw. Najświętszego Serca Pana Jezusa w Bielsku-Białej – Złote Łany, dekanat "
    "Bielsko-Biała Śródmieście, diecezja bielsko-żywiecka, ");
const QString unbreakable = QStringLiteral("biuro.parafii.najswietszego.serca.pana.jezusa@");

// The shortest head of `source` repeated that is wider than `width` at
// `size` (or, with `fits`, the longest that is not), ending in no space.
QString head_of_width(const QString& source, double size, double width, bool fits) {
    TextMeasure m(plfont_name);
    m.set_font(size);
    const QString all = source.repeated(20);
    qsizetype n = 1;
    while (n < all.size() && m.advance(all.left(n + 1).trimmed()) <= width) ++n;
    if (fits) return all.left(n).trimmed();
    while (n < all.size() && (all[n - 1].isSpace() || m.advance(all.left(n)) <= width)) ++n;
    return all.left(n);
}

// A place on the page where a value goes, as it is when the value fits.
struct Place {
    const char* name;
    QString kind;
    QString field;     // a record column or a letterhead key
    QString source;    // what the values are made of
    QString prefix;    // drawn before the value on the same line
    double x, baseline, size, width;
    double min_size;   // set smaller down to this before wrapping
    double leading;    // of wrapped lines
    QString next;      // the text below that moves down by the extra lines
    double next_baseline;
    QString label;     // in the refusal
};

enum Length { Fitting, JustOver, Far, Absurd };

QList<Place> places() {
    const FontShape s = text_font_shape();
    const double table_top = mm(207);
    auto row_baseline = [&](int row) {
        return table_top - row * 18.0 - 9 - (s.ascent - s.descent) * 10 / 2;
    };
    const double wedding = table_top - 8 * 18.0 - mm(16);
    const double value_width = right - mm(85);
    const double head_x = left + 5;
    const double head_width = right - head_x;
    return {
        {"baptism, place of birth", "chrzest", "miejsce_urodzenia", sentence, "", mm(85),
         mm(177.4), 10, value_width, 8, 10, "Imię ojca:", mm(169.4), "Miejsce urodzenia"},
        {"confirmation, place", "bierzmowanie", "miejsce_bierzmowania", sentence, "", mm(85),
         mm(131.8), 10, value_width, 8, 10, "Imiona do bierzmowania:", mm(123.8), "Miejsce bierzmowania"},
        {"marriage, place of wedding", "slub", "miejsce_slubu", sentence, "", mm(85),
         wedding - mm(13.6), 10, value_width, 8, 10, "Duchowny asystujący:", wedding - mm(21.6),
         "Miejsce ślubu"},
        {"marriage, spouse's birthplace", "slub", "miejsce_urodzenia", sentence, "",
         left + mm(53) + 6, row_baseline(6), 10, mm(53) - 12, 10, 12, "Wyznanie", row_baseline(7),
         "Miejsce urodzenia"},
        {"marriage, spouse's surname", "slub", "nazwisko", QStringLiteral("Grzegorzewska-Brzęczyszczykiewicz"),
         "", left + mm(53) + 6, row_baseline(1), 10, mm(53) - 12, 10, 12, "Imiona", row_baseline(2),
         "Nazwisko"},
        {"letterhead, parish name", "chrzest", "parafia_name", sentence, "", head_x, mm(272) - 10, 11,
         head_width, 8, 10, "ul. Warszawska", mm(272) - 22, "Nazwa parafii"},
        {"letterhead, e-mail", "zezwolenie-slub", "parafia_email", unbreakable, "E-mail: ", head_x,
         mm(272) - 46, 11, head_width, 8, 10, "", 0, "E-mail"},
    };
}

// Runs pdfminer (Debian's python3-pdfminer) for the text it extracts.
QString extracted_text(const QString& pdf) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(METRYKANT_SOURCE_DIR "/tests/support/core/pdf_read_back.py"), pdf});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object()["text"].toString();
}

QString without_spaces(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Every word within the margins (the page number ends 5 mm further right,
// where the frame puts it) and clear of every other word. Word boxes span
// the font's whole ascent and descent, taller than the letterhead's 12 pt
// lines at 11 pt, so boxes may touch by up to a point.
void check_runs_apart(const ReadPdf& pdf) {
    for (int i = 0; i < pdf.words.size(); ++i) {
        const QRectF& a = pdf.words[i].box;
        const bool page_number = baseline_of(a) < mm(16) && a.left() > mm(150);
        const QString what = pdf.words[i].text + QStringLiteral(" at %1,%2").arg(a.left()).arg(a.top());
        QVERIFY2(a.left() >= left - tol, qPrintable("left of the margin: " + what));
        QVERIFY2(a.right() <= (page_number ? mm(190) : right) + tol, qPrintable("past the margin: " + what));
        QVERIFY2(a.top() >= media_h - mm(272) - tol, qPrintable("above the top line: " + what));
        for (int k = i + 1; k < pdf.words.size(); ++k) {
            const QRectF both = a.intersected(pdf.words[k].box);
            QVERIFY2(both.width() <= 0.5 || both.height() <= 1.0,
                     qPrintable(what + " overlaps " + pdf.words[k].text));
        }
    }
}

// The spouses' table: every word inside one cell, between the grid lines
// found in the rendered page (the left column, 2 pt in, holds only lines).
void check_table_cells(const ReadPdf& pdf) {
    const QImage img = pdf.doc->page(0)->renderToImage(144, 144).convertToFormat(QImage::Format_Grayscale8);
    QList<double> rules;  // from the top, in points
    const int x = int((left + 2) * 2);
    const int border = int(left * 2);
    auto on_border = [&](int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (qGray(img.pixel(border + dx, y)) < 160) return true;
        return false;
    };
    int y = int((media_h - mm(208)) * 2);
    while (y < img.height() && qGray(img.pixel(x, y)) >= 128) ++y;  // the table's top line
    for (; y < img.height() && on_border(y); ++y) {
        if (qGray(img.pixel(x, y)) < 128 && (rules.isEmpty() || y / 2.0 - rules.last() > 2))
            rules << y / 2.0;
    }
    QVERIFY(rules.size() >= 9);
    const double top = rules.first(), bottom = rules.last();
    for (const ReadPdf::Word& w : pdf.words) {
        if (w.box.top() < top + 18 || w.box.bottom() > bottom) continue;  // header and outside
        const int column = int((w.box.left() - left) / mm(53));
        QVERIFY2(w.box.right() <= left + (column + 1) * mm(53), qPrintable("crosses a column: " + w.text));
        int row = 0;
        while (row + 1 < rules.size() && rules[row + 1] < w.box.center().y()) ++row;
        QVERIFY2(w.box.top() >= rules[row] && w.box.bottom() <= rules[row + 1],
                 qPrintable("crosses a row line: " + w.text));
    }
}

struct Parish {
    TestEnv env;
    QString db;
    Parish() : db(env.path("baza.db")) {
        make_register(db);
        write_setting(db, "parafia_name", "Parafia św. Floriana");
        write_setting(db, "parafia_address", "ul. Warszawska 1, 31-155 Kraków");
        write_setting(db, "parafia_phone", "12 345 67 89");
        write_setting(db, "parafia_email", "biuro@florian.pl");
    }
    // Draws the kind with one value replaced; the path of the file.
    QString draw(const QString& kind, const QString& field, const QString& value) {
        RecordMap r = full_record();
        if (field.startsWith("parafia_")) write_setting(db, field, value);
        else r.fields[find_column(field.toStdString()) - 1] = value;
        const QString out = env.path("out.pdf");
        DocumentDrawer(db, plfont_name)._create_pdf(out, kind, r);
        return out;
    }
};

}  // namespace

class TestDocumentFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(system_dejavu));
        QCOMPARE(choose_text_font({system_dejavu}).name, plfont_name);
    }

    void value_in_its_place_data() {
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("length");
        const QList<Place> all = places();
        for (int p = 0; p < all.size(); ++p) {
            const bool single_word = all[p].source == QStringLiteral("Grzegorzewska-Brzęczyszczykiewicz");
            for (auto [length, name] : {std::pair{Fitting, "just fitting"}, {JustOver, "just too long"},
                                        {Far, "far too long"}, {Absurd, "absurd"}}) {
                if (single_word && length != JustOver) continue;  // the name itself, once
                QTest::addRow("%s, %s", all[p].name, name) << p << int(length);
            }
        }
    }

    void value_in_its_place() {
        QFETCH(int, place);
        QFETCH(int, length);
        const Place p = places()[place];
        const double limit = p.width * (length == Far ? 3.2 : length == JustOver && p.min_size < p.size ? 1.02 : 1.0);
        QString drawn;
        if (p.source.size() < 40)
            drawn = p.source;  // one word, wider than its column
        else if (length == Absurd)
            drawn = p.prefix + p.source.repeated(6000 / int(p.source.size()) + 1);
        else
            drawn = head_of_width(p.prefix + p.source, p.size, limit, length == Fitting);
        const QString value = drawn.mid(p.prefix.size());

        Parish parish;
        if (length == Absurd) {
            const QString out = parish.env.path("out.pdf");
            try {
                parish.draw(p.kind, p.field, value);
                QFAIL("drawn");
            } catch (const ContentOverflowError& e) {
                QCOMPARE(e.description(),
                         "Treść nie mieści się na jednej stronie (pole '" + p.label + "').");
            }
            QVERIFY(!QFile::exists(out));
            return;
        }
        const QString path = parish.draw(p.kind, p.field, value);
        const ReadPdf pdf(path);
        QCOMPARE(pdf.pages, 1);

        // The value's first word, on the place's baseline.
        const QString first = drawn.section(QLatin1Char(' '), 0, 0);
        int at = -1;
        for (int i = 0; i < pdf.words.size() && at < 0; ++i)
            if (qAbs(pdf.words[i].box.left() - p.x) <= tol &&
                (pdf.words[i].text == first || first.startsWith(pdf.words[i].text)))
                at = i;
        QVERIFY2(at >= 0, qPrintable(pdf.text()));
        const double size = size_of(pdf.words[at].box);
        const double baseline = baseline_of(pdf.words[at].box);
        QVERIFY2(qAbs(baseline - p.baseline) <= tol, qPrintable(QString::number(baseline)));
        const double next = p.next.isEmpty() ? 0 : baseline_of(pdf.words[pdf.find(p.next)].box);
        // Its lines: at the value's start, from its baseline down to the next text.
        QList<double> lines;
        for (const auto& w : pdf.words) {
            const double b = baseline_of(w.box);
            if (qAbs(w.box.left() - p.x) <= tol && b <= baseline + tol && b > next + 1 &&
                (lines.isEmpty() || lines.last() - b > 1))
                lines << b;
        }
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(qAbs(lines[i - 1] - lines[i] - p.leading) <= tol, qPrintable(QString::number(lines[i])));
        const int extra = int(lines.size()) - 1;

        const bool shrinks = length == JustOver && p.min_size < p.size;
        if (length == Fitting) {
            QVERIFY2(qAbs(size - p.size) <= 0.1, qPrintable(QString::number(size)));
            QCOMPARE(extra, 0);
        } else if (shrinks) {
            QVERIFY2(size < p.size - 0.05 && size >= p.min_size - 0.05, qPrintable(QString::number(size)));
            QCOMPARE(extra, 0);
        } else {
            QVERIFY2(qAbs(size - p.min_size) <= 0.1, qPrintable(QString::number(size)));
            QVERIFY2(extra >= (length == Far ? 2 : 1), qPrintable(QString::number(extra)));
        }
        if (!p.next.isEmpty())
            QVERIFY2(qAbs(next - (p.next_baseline - extra * p.leading)) <= tol,
                     qPrintable(QString::number(next)));

        check_runs_apart(pdf);
        if (p.kind == "slub") check_table_cells(pdf);
        // Every character of the value reads back, in order.
        QVERIFY2(without_spaces(extracted_text(path)).contains(without_spaces(value)),
                 qPrintable(extracted_text(path)));
    }

    // The attestation paragraph: 12 pt until it would reach the title or the
    // signature places, then the largest size down to 9 pt that keeps it
    // between them, always centred on 148.5 mm.
    void attestation_between_title_and_signatures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("length");
        for (const char* kind : {"swiadectwo", "zezwolenie-chrzest", "zezwolenie-slub"})
            for (auto [length, name] : {std::pair{Fitting, "just fitting"}, {JustOver, "just too long"},
                                        {Far, "far too long"}, {Absurd, "absurd"}})
                QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << int(length);
    }

    void attestation_between_title_and_signatures() {
        QFETCH(QString, kind);
        QFETCH(int, length);
        TextMeasure m(plfont_name);
        m.set_font(16);
        const double title_bottom = mm(227) - m.descent();
        m.set_font(11);
        const double closing_top = mm(60) + m.ascent();
        const double room = 2 * std::min(title_bottom - mm(148.5), mm(148.5) - closing_top);
        const DocumentBody body = document_kind(kind).body;
        RecordMap r = full_record();
        const int adres = find_column("adres") - 1;
        // The address whose paragraph at 12 pt is just within `factor` of the room, or just past it.
        auto address = [&](double factor, bool within) {
            int words = 1;
            for (;; ++words) {
                r.fields[adres] = sentence.repeated(20).section(' ', 0, words - 1);
                const double h = lay_out_paragraph(m, attestation_runs(body, "Parafia św. Floriana",
                                                                       "ul. Warszawska 1", r),
                                                   mm(160), 12, 18).height();
                if (h > room * factor) break;
            }
            return sentence.repeated(20).section(' ', 0, words - (within ? 2 : 1));
        };
        const QString value = length == Fitting ? address(1, true)
                              : length == JustOver ? address(1, false)
                              : length == Far      ? address(1.6, false)
                                                   : sentence.repeated(60);
        Parish parish;
        write_setting(parish.db, "parafia_address", "ul. Warszawska 1");
        if (length == Absurd) {
            try {
                parish.draw(kind, "adres", value);
                QFAIL("drawn");
            } catch (const ContentOverflowError& e) {
                QCOMPARE(e.description(), QString("Treść nie mieści się na jednej stronie (pole 'Adres')."));
            }
            QVERIFY(!QFile::exists(parish.env.path("out.pdf")));
            return;
        }
        const ReadPdf pdf(parish.draw(kind, "adres", value));
        const int start = pdf.find("Proboszcz w parafii");
        QVERIFY(start >= 0);
        const double size = size_of(pdf.words[start].box);
        QList<double> baselines;
        double top = 0, bottom = media_h;
        for (int i = start; i < pdf.words.size(); ++i) {
            const double b = baseline_of(pdf.words[i].box);
            if (b < mm(62)) break;  // the signature places
            if (baselines.isEmpty() || baselines.last() - b > 1) baselines << b;
            top = std::max(top, media_h - pdf.words[i].box.top());
            bottom = std::min(bottom, media_h - pdf.words[i].box.bottom());
        }
        if (length == Fitting) QVERIFY2(qAbs(size - 12) <= 0.1, qPrintable(QString::number(size)));
        else if (length == JustOver) QVERIFY2(size < 11.9 && size > 11, qPrintable(QString::number(size)));
        else QVERIFY2(size < 10.5 && size >= 8.95, qPrintable(QString::number(size)));
        // Lines a leading of 1.5 times the size apart (two for the godparent's empty line).
        for (int i = 1; i < baselines.size(); ++i) {
            const double gap = (baselines[i - 1] - baselines[i]) / (1.5 * size);
            QVERIFY2(qAbs(gap - 1) <= 0.05 || qAbs(gap - 2) <= 0.05, qPrintable(QString::number(gap)));
        }
        QVERIFY(top <= title_bottom + tol && bottom >= closing_top - tol);
        // Centred: the text boxes sit in the middle of their leading.
        QVERIFY2(qAbs((top + bottom) / 2 - mm(148.5)) <= 1.0,
                 qPrintable(QString::number((top + bottom) / 2 - mm(148.5))));
        check_runs_apart(pdf);
    }

    // Writes every kind with long values to METRYKANT_DOCUMENTS_OUT (when set) for looking at.
    void write_long_samples() {
        const QString out_dir = qEnvironmentVariable("METRYKANT_DOCUMENTS_OUT");
        if (out_dir.isEmpty()) QSKIP("METRYKANT_DOCUMENTS_OUT not set");
        Parish parish;
        write_setting(parish.db, "parafia_name", sentence.repeated(2).trimmed());
        write_setting(parish.db, "parafia_email", unbreakable.repeated(3) + "pl");
        RecordMap r = full_record();
        for (const char* column : {"miejsce_urodzenia", "miejsce_chrztu", "miejsce_bierzmowania",
                                   "miejsce_slubu", "swiadek_slubu_1"})
            r.fields[find_column(column) - 1] = sentence.section(QLatin1Char(','), 0, 0);
        r.fields[find_column("nazwisko") - 1] = QStringLiteral("Grzegorzewska-Brzęczyszczykiewicz");
        r.fields[find_column("imie_matki") - 1] = head_of_width(sentence, 10, mm(100) * 1.1, false);
        r.fields[find_column("adres") - 1] = sentence.repeated(6).trimmed();
        QDir().mkpath(out_dir);
        for (const char* kind : {"chrzest", "bierzmowanie", "slub", "swiadectwo",
                                 "zezwolenie-chrzest", "zezwolenie-slub"})
            DocumentDrawer(parish.db, plfont_name)
                ._create_pdf(out_dir + "/" + kind + "_long.pdf", QString::fromLatin1(kind), r);
    }
};

QTEST_MAIN(TestDocumentFit)
#include "test_document_fit.moc"
