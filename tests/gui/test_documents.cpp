/*
 * Draws real PDF documents and reads them back with Poppler to check positions, fonts, logo, text
 * and error handling. The first tests call DocumentDrawer directly on a prepared register and
 * record; the later ones go through the App command, with its selection, temporary file, viewer
 * and messages. Expected places are computed in points from millimetres, baselines counted from
 * the bottom edge of the page. Poppler's boxes and rendered images count from the top, so those
 * values are turned over with media_h. The text font is registered once before all tests, because
 * the expected positions use its measurements.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "core/documents/document_kinds.h"
#include "core/documents/document_pdf.h"
#include "core/documents/text_font.h"
#include "core/records/record_columns.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "support/core/hostile_logo.h"
#include "support/core/pdf_reader.h"
#include "support/core/sample_record.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace mk;
using namespace mk::test;

namespace {

// Column 0 is the ID and is not among the fields, so column i is stored in fields[i - 1]. A name
// that matches no column changes nothing.
void set_field(RecordMap& r, const char* column, const QString& value) {
    for (int i = 1; i < record_column_count; ++i)
        if (qstrcmp(record_columns[size_t(i)].name, column) == 0) r.fields[i - 1] = value;
}

// Inserts an entry with the given ID and field texts ('' and NULL kept apart).
void insert_entry(const QString& db, qint64 id, const RecordMap& r) {
    std::vector<DbValue> values{DbValue(id)};
    for (int i = 0; i < record_field_count; ++i) {
        const QString v = r.fields.value(i);
        // Only the last column turns an empty text into NULL; an empty text in any other column is
        // stored as ''.
        values.push_back(i == record_field_count - 1 && v.isEmpty() ? DbValue() : DbValue(v));
    }
    insert_values(db, values);
}

void set_letterhead(const QString& db, const QString& name, const QString& address,
                    const QString& phone, const QString& email) {
    // Stores all four values, empty ones too, so a line missing from the letterhead comes from an
    // empty value and not from an absent setting.
    store_setting(db, "parafia_name", name);
    store_setting(db, "parafia_address", address);
    store_setting(db, "parafia_phone", phone);
    store_setting(db, "parafia_email", email);
}

// A logo: opaque red except the right quarter, which is fully transparent.
QString make_logo(const QString& path, int w, int h) {
    // The format needs an alpha channel, and the fill must come first because a new QImage holds
    // undefined pixels.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Integer division: 200 pixels give 50 transparent and 150 red, 16 give 4 and 12. When the
    // logo is drawn 50 pt wide, its red part is therefore 37.5 pt.
    p.fillRect(QRect(0, 0, w - w / 4, h), Qt::red);
    // The painter must let go of the image before it is saved.
    p.end();
    image.save(path);
    return path;
}

// Bypasses the App command, so an error reaches the test as an exception and not as a message box.
// The name parameter lets one test draw several documents side by side.
QString draw(const TestEnv& env, const QString& db, const QString& doc_type, const RecordMap& r,
             const QString& name = QStringLiteral("out.pdf")) {
    const QString out = env.path(name);
    DocumentDrawer(db, plfont_name)._create_pdf(out, doc_type, r);
    return out;
}

QStringList pdfs_in(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// The left margin of the page, in points; text, rule and logo are all measured from it.
const double left = mm(25);

// Compares position and size separately, each within tol, so several small deviations do not add
// up to a failure.
bool near(const QRectF& a, const QRectF& b) {
    return qAbs(a.left() - b.left()) <= tol && qAbs(a.top() - b.top()) <= tol &&
           qAbs(a.width() - b.width()) <= tol && qAbs(a.height() - b.height()) <= tol;
}

}  // namespace

// The tests share the registered font and nothing else: each builds its own environment and
// register.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before any other slot and runs none of them if it fails, so a missing
    // font shows up here and not as dozens of misplaced words.
    void initTestCase() {
        QCOMPARE(register_text_font_once().name, plfont_name);
    }

    // Every kind: one A4 page, the title, the closing parts and its body at their places.
    void page_frame_and_body_data() {
        QTest::addColumn<QString>("doc_type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<Expect>>("body");
        // Expected label and value pairs under a block heading. Rows are 8 mm high and the first
        // baseline lies 0.7 of a row below the heading: for a heading at 207 mm the baselines are
        // 201.4, 193.4, 185.4 mm and so on.
        auto pair_rows = [](double heading_mm, QList<QPair<QString, QString>> pairs) {
            QList<Expect> out;
            double y = mm(heading_mm) - 0.7 * mm(8);
            for (const auto& [label, value] : pairs) {
                out << Expect{label + ":", left, y, 10};
                // An empty value leaves its label standing alone but still takes up the row.
                if (!value.isEmpty()) out << Expect{value, mm(85), y, 10};
                y -= mm(8);
            }
            return out;
        };
        const QList<QPair<QString, QString>> basic = {
            {"Nazwisko", "Kowalski"}, {"Imiona", "Jan Paweł"},
            {"Data urodzenia", "1990-05-17"}, {"Miejsce urodzenia", "Kraków"},
            {"Imię ojca", "Józef"}, {"Imię matki", "Zofia"}};
        // Headings are set at 12 pt and their rows at 10; the second block starts at 145.4 mm,
        // below the six rows of the first.
        QList<Expect> chrzest = {{"Dane podstawowe", left, mm(207), 12},
                                 {"Informacje o chrzcie", left, mm(145.4), 12}};
        chrzest << pair_rows(207, basic)
                << pair_rows(145.4, {{"Data chrztu", "1990-06-10"},
                                     {"Miejsce chrztu", "Parafia św. Floriana"},
                                     {"Rok i numer księgi chrztów", "1990/123"}});
        QTest::newRow("chrzest") << "chrzest" << "ODPIS AKTU CHRZTU" << chrzest;

        QList<Expect> bierz = {{"Dane podstawowe", left, mm(207), 12},
                               {"Informacje o bierzmowaniu", left, mm(145.4), 12}};
        bierz << pair_rows(207, basic)
              << pair_rows(145.4, {{"Data bierzmowania", "2005-05-20"},
                                   {"Miejsce bierzmowania", "Katedra Wawelska"},
                                   {"Imiona do bierzmowania", "Piotr"},
                                   {"Imię i nazwisko świadka", "Adam Wiśniewski"}});
        QTest::newRow("bierzmowanie") << "bierzmowanie" << "ZAŚWIADCZENIE O BIERZMOWANIU" << bierz;

        // Table: top on 207 mm, eight 18 pt rows, block heading 16 mm below its bottom.
        const double top = mm(207);
        // In points: 586.8 for the table's top, less 144 for the rows, less 45.4 for 16 mm, gives
        // about 397.4.
        const double after = top - 8 * table_row_height - mm(8) - mm(8);
        // The header spans all three 53 mm columns and is centred on their middle. Its baseline is
        // a placeholder 0, filled in once row_baseline exists.
        QList<Expect> slub = {{"MAŁŻONKOWIE", left + 3 * mm(53) / 2, 0, 10, Expect::Centre},
                              {"Informacje o ślubie", left, after, 12}};
        const QStringList labels = {"Nazwisko", "Imiona", "Imię ojca", "Imię matki",
                                    "Data urodzenia", "Miejsce urodzenia", "Wyznanie"};
        const QStringList values = {"Kowalski", "Jan Paweł", "Józef", "Zofia",
                                    "1990-05-17", "Kraków", "rzymskokatolickie"};
        const FontShape s = text_font_shape();
        // Row 0 is the header. Text reaches from its descent below the baseline to its ascent
        // above it, so half of (ascent - descent) at 10 pt is taken off the row's middle to centre
        // it vertically.
        auto row_baseline = [&](int row) {
            return top - row * table_row_height - table_row_height / 2 - (s.ascent - s.descent) * 10 / 2;
        };
        slub[0].baseline = row_baseline(0);
        // Covers the label column and the first spouse's column. The third column depends on
        // id_malzonka and is checked by spouse_lookup.
        for (int i = 0; i < labels.size(); ++i) {
            slub << Expect{labels[i], left + table_cell_padding, row_baseline(i + 1), 10};
            slub << Expect{values[i], left + mm(53) + table_cell_padding, row_baseline(i + 1), 10};
        }
        // pair_rows takes millimetres, so the heading's position in points is converted back.
        slub << pair_rows(after / pt_per_mm, {{"Data ślubu", "2015-09-12"},
                                              {"Miejsce ślubu", "Kościół Mariacki"},
                                              {"Duchowny asystujący", "ks. Tomasz Gąsior"},
                                              {"Świadek 1", "Anna Zięba"},
                                              {"Świadek 2", "Łukasz Żak"}});
        QTest::newRow("slub") << "slub" << "ŚWIADECTWO ŚLUBU KOŚCIELNEGO" << slub;

        // The empty bodies here and below mean that this test checks the frame alone; the running
        // text of these kinds is measured in attestation_paragraph.
        QTest::newRow("swiadectwo") << "swiadectwo" << "ZAŚWIADCZENIE RODZICA CHRZESTNEGO"
                                    << QList<Expect>{};
        QTest::newRow("zezwolenie-chrzest") << "zezwolenie-chrzest"
                                            << "ZEZWOLENIE NA CHRZEST POZA PARAFIĄ" << QList<Expect>{};
        QTest::newRow("zezwolenie-slub") << "zezwolenie-slub" << "ZEZWOLENIE NA ŚLUB POZA PARAFIĄ"
                                         << QList<Expect>{};
        // An unknown kind is no error: it gives a page with a general title, the closing parts and
        // no body.
        QTest::newRow("fallback") << "nieznany" << "DOKUMENT" << QList<Expect>{};
    }

    void page_frame_and_body() {
        QFETCH(QString, doc_type);
        QFETCH(QString, title);
        QFETCH(QList<Expect>, body);
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        // ID 12 comes back in the footer line expected below.
        const ReadPdf pdf(draw(env, db, doc_type, full_record(12)));
        QCOMPARE(pdf.pages, 1);
        QCOMPARE(pdf.size, QSizeF(595, 842));
        for (const Poppler::FontInfo& font : pdf.doc->fonts()) {
            // Embedded fonts make the page look the same on a computer that does not have them.
            QVERIFY2(font.isEmbedded(), qPrintable(font.name()));
            QVERIFY(font.name().contains("DejaVuSans"));
        }

        const double w = mm(210);
        QList<Expect> frame = {
            {title, w / 2, mm(227), 16, Expect::Centre},
            {QString(36, '.'), left, mm(60), 11},
            {"Podpis", left, mm(55), 11},
            {"[ Miejsce na pieczęć ]", w - mm(70), mm(60), 11},
            {"Wystawiono dnia: " + QDate::currentDate().toString("yyyy-MM-dd"), left, mm(45), 11},
            {"Wygenerowano z programu Metrykant • ID rekordu: 12", left, mm(15), 9},
            {"Strona 1 z 1", w - mm(20), mm(15), 9, Expect::Right},
        };
        for (const Expect& e : frame + body) check_expect(pdf, e);

        // Nothing the bodies must leave out.
        for (const char* absent : {"Nowak", "2005/44", "Szkodoń"})
            QVERIFY2(!pdf.text().contains(QString::fromUtf8(absent)), absent);
        if (doc_type == "nieznany") {
            // No body: nothing between the title and the signature places.
            for (const auto& word : pdf.words) {
                const double b = baseline_of(word.box);
                // The title stands at 227 mm and the signature dots at 60 mm; one millimetre of
                // slack is left on each side of the empty zone.
                QVERIFY2(b <= mm(61) || b >= mm(226), qPrintable(word.text));
            }
        }
        // The rule: a dark 0.5 pt line 237 mm above the bottom edge, 25 to 185 mm.
        std::unique_ptr<Poppler::Page> page = pdf.doc->page(0);
        // 144 dpi gives two pixels per point, hence the factor 2 in the coordinates below.
        const QImage img = page->renderToImage(144, 144).convertToFormat(QImage::Format_Grayscale8);
        // Image rows run downwards while the rule is given from the bottom edge, so its height is
        // subtracted from the page's.
        const int ry = qRound((media_h - mm(237)) * 2);
        auto dark = [&](double x_pt, int y) { return qGray(img.pixel(int(x_pt * 2), y)) < 160; };
        // The line is 0.5 pt, or one pixel, thick and may fall into either of two neighbouring
        // rows, so both are tried.
        QVERIFY(dark(mm(26), ry) || dark(mm(26), ry - 1));
        QVERIFY(dark(mm(184), ry) || dark(mm(184), ry - 1));
        // One millimetre beyond either end the row must be light, which fixes the length of the
        // rule as well as its height.
        QVERIFY(!dark(mm(24), ry) && !dark(mm(186), ry));
    }

    // Logo and letterhead lines.
    void letterhead_data() {
        QTest::addColumn<QString>("logo");     // "", "wide", "large", "strip", "small", "broken", "default"
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QRectF>("logo_box");  // expected red box (points, top-left); null: none
        QTest::addColumn<double>("text_x");
        QTest::addColumn<QStringList>("lines");
        const QStringList all = {"Parafia św. Floriana", "ul. Warszawska 1, Kraków", "12 345 67 89",
                                 "biuro@parafia.pl"};
        const QStringList all_lines = {"Parafia św. Floriana", "ul. Warszawska 1, Kraków",
                                       "Tel: 12 345 67 89", "E-mail: biuro@parafia.pl"};
        // The logo hangs 25 mm below the top edge; measured from the top, as the rendered box is,
        // that is mm(25) when media_h is the page height.
        const double top = media_h - (mm(297) - mm(25));
        // Without a logo the lines start 5 pt from the margin, with one 65 pt, so text_x also
        // shows whether room was kept for a picture.
        QTest::newRow("no logo") << "" << all << QRectF() << left + 5 << all_lines;
        // Logos are fitted into 50 x 50 pt with their proportions kept: 200x100 becomes 50 x 25,
        // of which the red three quarters are 37.5 x 25.
        QTest::newRow("200x100 logo") << "wide" << all << QRectF(left, top, 37.5, 25) << left + 65
                                      << all_lines;
        // The same 2:1 shape at four times the size must land in the same box.
        QTest::newRow("800x400 logo") << "large" << all << QRectF(left, top, 37.5, 25) << left + 65
                                      << all_lines;
        // 0.1 pt tall, which the renderer widens to two pixels (1 pt).
        QTest::newRow("1000x2 logo") << "strip" << all << QRectF(left, top, 37.5, 1) << left + 65
                                     << all_lines;
        // A small picture is scaled up to the full 50 x 50 pt and not left at its own size.
        QTest::newRow("16x16 logo enlarged") << "small" << all << QRectF(left, top, 37.5, 50)
                                             << left + 65 << all_lines;
        QTest::newRow("not an image") << "broken" << all << QRectF() << left + 5 << all_lines;
        // An empty logo_path is not the same as no logo: logo.png from the environment's folder is
        // used in its place.
        QTest::newRow("empty path uses logo.png") << "default" << QStringList{"", "", "500", ""}
                                                  << QRectF(left, top, 37.5, 25) << left + 65
                                                  << QStringList{"Tel: 500"};
        QTest::newRow("only phone") << "" << QStringList{"", "", "500", ""} << QRectF() << left + 5
                                    << QStringList{"Tel: 500"};
        // Missing lines leave no gap: the e-mail moves up to directly below the name.
        QTest::newRow("name and e-mail") << "" << QStringList{"Parafia", "", "", "a@b.pl"}
                                         << QRectF() << left + 5
                                         << QStringList{"Parafia", "E-mail: a@b.pl"};
        QTest::newRow("none") << "" << QStringList{"", "", "", ""} << QRectF() << left + 5
                              << QStringList{};
    }

    void letterhead() {
        QFETCH(QString, logo);
        QFETCH(QStringList, values);
        QFETCH(QRectF, logo_box);
        QFETCH(double, text_x);
        QFETCH(QStringList, lines);
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        set_letterhead(db, values[0], values[1], values[2], values[3]);
        if (logo == "wide") store_setting(db, "logo_path", make_logo(env.path("herb.png"), 200, 100));
        if (logo == "large") store_setting(db, "logo_path", make_logo(env.path("herb.png"), 800, 400));
        if (logo == "strip") store_setting(db, "logo_path", make_logo(env.path("herb.png"), 1000, 2));
        if (logo == "small") store_setting(db, "logo_path", make_logo(env.path("herb.png"), 16, 16));
        // The file exists and has an image's name but cannot be decoded. The document must come
        // out as if there were no logo, with its text back at the margin.
        if (logo == "broken") {
            QFile f(env.path("herb.png"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("to nie jest obraz");
            f.close();
            store_setting(db, "logo_path", env.path("herb.png"));
        }
        if (logo == "default") {
            make_logo(env.path("logo.png"), 200, 100);
            store_setting(db, "logo_path", "");
        }
        const ReadPdf pdf(draw(env, db, "chrzest", full_record()));
        QCOMPARE(pdf.pages, 1);

        // The bounding box of the red pixels in the rendered page; null when there are none, which
        // is how a missing logo is recognised.
        const QRectF red = red_box(pdf);
        if (logo_box.isNull()) {
            QVERIFY(red.isNull());
        } else {
            QVERIFY(qAbs(red.left() - logo_box.left()) <= tol);
            QVERIFY(qAbs(red.top() - logo_box.top()) <= tol);
            QVERIFY2(qAbs(red.width() - logo_box.width()) <= tol, qPrintable(QString::number(red.width())));
            QVERIFY(qAbs(red.height() - logo_box.height()) <= tol);
        }
        // The first baseline is 10 pt below the 272 mm mark, and the following ones are 12 pt
        // apart.
        double y = mm(272) - 10;
        for (const QString& line : lines) {
            check_expect(pdf, {line, text_x, y, 11});
            y -= 12;
        }
        // Nothing else above the rule.
        int above = 0;
        // Each comparison adds 0 or 1, which counts the words lying wholly above the rule at 237
        // mm.
        for (const auto& w : pdf.words) above += w.box.bottom() < media_h - mm(237);
        int expected = 0;
        // With all four lines set this comes to 3 + 4 + 5 + 2 = 14 words; a stray extra line or a
        // repeated one would raise the count.
        for (const QString& line : lines) expected += int(line.split(' ', Qt::SkipEmptyParts).size());
        QCOMPARE(above, expected);
    }

    // The logo path comes from the register: whatever stands there, the
    // document is drawn, without a logo unless it is a regular image file of
    // at most 20 MB; a 16-bit RGB PNG with a transparent colour shows its
    // opaque half only.
    void unusual_logos_data() {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QRectF>("logo_box");
        const double top = media_h - (mm(297) - mm(25));
        QTest::newRow("a FIFO") << "fifo" << QRectF();
        QTest::newRow("/dev/zero") << "/dev/zero" << QRectF();
        QTest::newRow("an image file over 20 MB") << "huge" << QRectF();
        // The picture is fitted as 50 x 25 pt and only its left half is opaque, so the visible red
        // box is 25 x 25.
        QTest::newRow("16-bit RGB with a transparent colour") << "rgb16" << QRectF(left, top, 25, 25);
    }
    void unusual_logos() {
        QFETCH(QString, logo);
        QFETCH(QRectF, logo_box);
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        QString path = env.path("herb.png");
        // Held in an optional declared out here so that the FIFO's helper outlives the drawing and
        // can still be asked about it afterwards.
        std::optional<FifoLogo> fifo;
        if (logo == "fifo") fifo.emplace(path);
        if (logo == "/dev/zero") path = logo;
        // The file begins with a good image, so decoding would succeed; it must be turned away for
        // its size alone.
        if (logo == "huge") {
            make_logo(path, 200, 100);
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(QByteArray(20 * 1024 * 1024, '\0')) > 0);  // after the image's end
        }
        if (logo == "rgb16") write_file(path, rgb16_png_with_key());
        store_setting(db, "logo_path", path);

        const ReadPdf pdf(draw(env, db, "chrzest", full_record()));
        // Opening a FIFO for reading waits until a writer comes. If the helper had to step in, the
        // drawer did open it.
        if (fifo) QVERIFY(!fifo->had_to_unblock());
        const QRectF red = red_box(pdf);
        if (logo_box.isNull()) {
            QVERIFY(red.isNull());
            return;
        }
        QVERIFY2(near(red, logo_box), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(red.left()).arg(red.top())
                                                     .arg(red.width()).arg(red.height())));
        // The transparent half leaves the page white.
        std::unique_ptr<Poppler::Page> page = pdf.doc->page(0);
        // Again two pixels per point, this time in colour.
        const QImage img = page->renderToImage(144, 144).convertToFormat(QImage::Format_RGB32);
        // Scans the 25 pt to the right of the red half, 2 pixels in from each edge so that
        // smoothing at the border does not count.
        for (int y = int(logo_box.top() * 2) + 2; y < int(logo_box.bottom() * 2) - 2; ++y)
            for (int x = int(logo_box.right() * 2) + 2; x < int((logo_box.left() + 50) * 2) - 2; ++x)
                QVERIFY2(qGray(img.pixel(x, y)) > 245, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // "Parafia" stays searchable (no fi ligature) and Polish letters read back.
    void text_reads_as_drawn() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        // Phone and e-mail stay empty, so the words searched for come from the name, the address
        // and the fixed text of the document.
        set_letterhead(db, "Parafia Wniebowzięcia NMP", "ul. Źródlana 3", "", "");
        const ReadPdf pdf(draw(env, db, "zezwolenie-slub", full_record()));
        std::unique_ptr<Poppler::Page> page = pdf.doc->page(0);
        QVERIFY(!page->search("Parafia").isEmpty());
        QVERIFY(!page->search("Wniebowzięcia").isEmpty());
        QVERIFY(!page->search("Źródlana").isEmpty());
        QVERIFY(!page->search("ŚLUB POZA PARAFIĄ").isEmpty());
        QVERIFY(!page->search("przyjął/-jęła").isEmpty());
    }

    // The logo is read for every document: a rewritten, replaced or removed
    // file and a new logo_path all reach the very next document.
    void logo_changes_reach_the_next_document() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        // A single letterhead line, whose starting place at the end tells whether the drawer still
        // keeps room for a logo.
        set_letterhead(db, "", "", "12 345 67 89", "");
        const double top = media_h - (mm(297) - mm(25));
        const QString herb = make_logo(env.path("herb.png"), 200, 100);
        store_setting(db, "logo_path", herb);
        // Every call writes a PDF of its own name, so a result can never be read from an earlier
        // document.
        auto logo_box = [&](const char* name) { return red_box(ReadPdf(draw(env, db, "chrzest", full_record(), name))); };
        QVERIFY(near(logo_box("1.pdf"), QRectF(left, top, 37.5, 25)));
        // Drawn again with nothing changed, to show that a second document from the same logo
        // comes out alike.
        QVERIFY(near(logo_box("2.pdf"), QRectF(left, top, 37.5, 25)));

        make_logo(herb, 100, 200);  // rewritten in place
        // 100x200 is fitted by its height: 25 x 50 pt, of which the red three quarters are 18.75
        // wide.
        QVERIFY(near(logo_box("3.pdf"), QRectF(left, top, 18.75, 50)));

        // Replaced by another file with the same pixel size and file time.
        const QString other = make_logo(env.path("inny.png"), 100, 200);
        // Blue, because the boxes are found by red: if any remnant of the old logo were used, the
        // next box would not be null.
        QImage blue(100, 200, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(other));
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // With path, pixel size and time all equal, nothing but reading the file again can
            // reveal the change.
            QVERIFY(f.setFileTime(QFileInfo(herb).lastModified(), QFileDevice::FileModificationTime));
        }
        // QFile::rename() does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(herb));
        QVERIFY(QFile::rename(other, herb));
        QVERIFY(logo_box("4.pdf").isNull());

        store_setting(db, "logo_path", make_logo(env.path("drugi.png"), 100, 100));
        // A new path counts at once as well: 100x100 fills 50 x 50 pt, 37.5 of it red.
        QVERIFY(near(logo_box("5.pdf"), QRectF(left, top, 37.5, 50)));

        // The setting still names the file that is now gone; that is treated as having no logo and
        // not as an error.
        QVERIFY(QFile::remove(env.path("drugi.png")));
        QVERIFY(logo_box("6.pdf").isNull());
        // Text then starts beside the left margin again.
        check_expect(ReadPdf(draw(env, db, "chrzest", full_record(), "7.pdf")),
                     {"Tel: 12 345 67 89", left + 5, mm(272) - 10, 11});
    }

    // Spouse lookup by id_malzonka.
    void spouse_lookup_data() {
        QTest::addColumn<QString>("id_malzonka");
        QTest::addColumn<QString>("second_surname");
        QTest::newRow("empty") << "" << "";
        // The text is read as a number, so "007" finds entry 7. The next rows show that anything
        // besides digits, even a leading space, finds nobody.
        QTest::newRow("leading zeros") << "007" << "Nowakowska";
        QTest::newRow("letter after digits") << "7a" << "";
        QTest::newRow("leading space") << " 7" << "";
        QTest::newRow("minus") << "-7" << "";
        QTest::newRow("deleted entry") << "8" << "";
        // An entry naming itself is not filtered out: its own data fill the second spouse's column
        // too.
        QTest::newRow("the entry itself") << "12" << "Kowalski";
    }

    void spouse_lookup() {
        QFETCH(QString, id_malzonka);
        QFETCH(QString, second_surname);
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        RecordMap wife = full_record(7);
        set_field(wife, "nazwisko", "Nowakowska");
        set_field(wife, "imiona", "Maria");
        // Stored as '' here, while wyznanie of the same entry is set to NULL below; both must
        // print as an empty cell.
        set_field(wife, "imie_ojca", "");  // NULL-free empty text
        insert_entry(db, 7, wife);
        // Inserted and then deleted, so that ID 8 is one that was once given out and now leads
        // nowhere.
        insert_entry(db, 8, full_record(8));
        exec_sql(db, "DELETE FROM rekordy WHERE id=8");
        insert_entry(db, 12, full_record(12));
        exec_sql(db, "UPDATE rekordy SET wyznanie=NULL WHERE id=7");

        // The drawer takes the husband from this map and looks up only the spouse in the register,
        // so the stored entry 12 need not carry the link.
        RecordMap husband = full_record(12);
        set_field(husband, "id_malzonka", id_malzonka);
        const ReadPdf pdf(draw(env, db, "slub", husband));

        // Left edge of the text in the third column: two 53 mm columns and the cell's padding from
        // the margin.
        const double third = left + 2 * mm(53) + table_cell_padding;
        // Only words starting exactly at that edge are gathered, so each cell gives its first
        // word: "Jan Paweł" appears as "Jan".
        QStringList in_third;
        for (const auto& w : pdf.words)
            if (qAbs(w.box.left() - third) <= tol) in_third << w.text;
        if (second_surname.isEmpty()) {
            QVERIFY2(in_third.isEmpty(), qPrintable(in_third.join(',')));
        } else if (second_surname == "Kowalski") {
            QCOMPARE(in_third, (QStringList{"Kowalski", "Jan", "Józef", "Zofia", "1990-05-17",
                                            "Kraków", "rzymskokatolickie"}));
        } else {
            // Empty and NULL columns give nothing; the rest by position.
            QCOMPARE(in_third, (QStringList{"Nowakowska", "Maria", "Zofia", "1990-05-17", "Kraków"}));
        }
    }

    // The attestation paragraph: justified to 160 mm, 18 pt apart, centred on 148.5 mm.
    void attestation_paragraph_data() {
        QTest::addColumn<QString>("doc_type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("first_words");
        QTest::addColumn<bool>("bold");
        QTest::newRow("godparent") << "swiadectwo" << "ul. Długa 5" << "Kowalski"
                                   << "Proboszcz w parafii rzymskokatolickiej (Parafia św. Anny)" << false;
        // The characters & and < have a meaning in markup, so this surname shows whether values
        // are printed as they stand.
        QTest::newRow("baptism elsewhere") << "zezwolenie-chrzest" << "ul. Długa 5" << "Kowal&<Syn>"
                                           << "Proboszcz w parafii" << true;
        // Six repeats stretch the paragraph over more lines, to show that it grows evenly around
        // its centre.
        QTest::newRow("marriage elsewhere, long address")
            << "zezwolenie-slub" << QString("ul. Bardzo Długa Ulica Prowadząca Przez Całe Miasto ").repeated(6)
            << "Kowalski" << "Proboszcz w parafii" << true;
    }

    void attestation_paragraph() {
        QFETCH(QString, doc_type);
        QFETCH(QString, address);
        QFETCH(QString, surname);
        QFETCH(QString, first_words);
        QFETCH(bool, bold);
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        // The parish name and address from the letterhead settings are also quoted inside the
        // paragraph, as the first row's opening words show.
        set_letterhead(db, "Parafia św. Anny", "Rynek 1", "", "");
        RecordMap r = full_record();
        set_field(r, "adres", address);
        set_field(r, "nazwisko", surname);
        // An empty given name, to see that only one space is left between the word before it and
        // the surname.
        set_field(r, "imiona", "");
        const ReadPdf pdf(draw(env, db, doc_type, r));

        // Words of the paragraph grouped into lines by baseline.
        const int start = pdf.find(first_words);
        QVERIFY(start >= 0);
        QVERIFY(qAbs(pdf.words[start].box.left() - left) <= tol);
        // QMap sorts its keys upwards, so the baseline is negated to bring the highest line first:
        // 420.9 pt becomes -4209. Rounding to tenths joins words whose baselines differ by a
        // trace.
        QMap<int, QList<ReadPdf::Word>> lines;  // keyed by baseline in 1/10 pt, top first
        for (int i = start; i < pdf.words.size(); ++i) {
            const double b = baseline_of(pdf.words[i].box);
            // The dots for the signature stand at 60 mm, so a baseline below 70 mm is past the
            // paragraph.
            if (b < mm(70)) break;  // signature places
            lines[-qRound(b * 10)].append(pdf.words[i]);
        }
        const QList<int> keys = lines.keys();
        QVERIFY(keys.size() >= 2);
        QList<double> baselines;
        for (int k : keys) baselines << -k / 10.0;
        const bool godparent = doc_type == "swiadectwo";
        // Consecutive lines 18 pt apart, the empty line of the godparent text making one 36 pt gap.
        int gaps36 = 0;
        for (int i = 1; i < baselines.size(); ++i) {
            const double gap = baselines[i - 1] - baselines[i];
            if (qAbs(gap - 36) <= tol) ++gaps36;
            else QVERIFY2(qAbs(gap - 18) <= tol, qPrintable(QString::number(gap)));
        }
        QCOMPARE(gaps36, godparent ? 1 : 0);
        // The empty line holds no words and so has no key; it is added here because it still takes
        // 18 pt of height.
        const int line_count = int(baselines.size()) + gaps36;
        // Middle of the paragraph (its text boxes centred in 18 pt lines) on 148.5 mm.
        const FontShape s = text_font_shape();
        // Goes from the first baseline to the top of its line: half a line, 9 pt, plus half of
        // (ascent - descent) at 12 pt, the same centring as in the table rows.
        const double top = baselines.first() + 9 + (s.ascent - s.descent) * 12 / 2;
        // Half the paragraph's height below its top must be the middle of the page: with 6 lines
        // that is 54 pt down.
        QVERIFY(qAbs(top - line_count * 18 / 2.0 - mm(148.5)) <= tol);
        // Every line starts on the margin; all but the last (and the one before
        // the forced breaks) end on 185 mm.
        for (int i = 0; i < keys.size(); ++i) {
            const auto& words = lines[keys[i]];
            QVERIFY(qAbs(words.first().box.left() - left) <= tol);
            // Justified text stretches each line to the right edge except the last and one ended
            // by a forced break. In the godparent text the latter is the line ending in
            // "katolikiem.".
            const bool stretched = i + 1 < keys.size() &&
                                   !(godparent && words.last().text == "katolikiem.");
            // Stretched lines may miss the edge by 1 pt; the others must stop at least 5 pt short,
            // which proves that they were not stretched.
            if (stretched)
                QVERIFY2(qAbs(words.last().box.right() - mm(185)) <= 1.0,
                         qPrintable(words.last().text + " " + QString::number(words.last().box.right())));
            else
                QVERIFY(words.last().box.right() < mm(185) - 5);
        }
        // An empty given name leaves one word space; values print as plain text.
        QVERIFY2(pdf.find((godparent ? "że " : "aby ") + surname + ",") >= 0 || address.endsWith(" "), qPrintable(pdf.text()));
        QVERIFY(pdf.text().contains(surname));
        // The kinds that give permission use the bold face, the godparent's certificate does not;
        // an unused face is not in the file's font list.
        bool has_bold = false;
        for (const Poppler::FontInfo& f : pdf.doc->fonts()) has_bold |= f.name().contains("Bold");
        QCOMPARE(has_bold, bold);
    }

    void attestation_with_empty_parish_prints_empty_brackets() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        const ReadPdf pdf(draw(env, db, "swiadectwo", full_record()));
        // With no parish data stored the sentence is still printed, with nothing between the
        // brackets and nothing after "przy".
        QVERIFY(pdf.find("rzymskokatolickiej () położonej przy zaświadcza,") >= 0);
    }

    void footer_without_id() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        const ReadPdf pdf(draw(env, db, "chrzest", full_record(std::nullopt)));
        // Without an ID the label remains with nothing after it, so the next words read are those
        // of the page number on the same line.
        const int i = pdf.find("ID rekordu: Strona 1 z 1");
        QVERIFY(i >= 0);
    }

    void helvetica_documents_are_still_written() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        const QString out = env.path("h.pdf");
        // The fallback used when the text font cannot be had. Its documents must be complete and
        // carry their fonts too, though their letters are not measured here.
        DocumentDrawer(db, helvetica_name)._create_pdf(out, "zezwolenie-chrzest", full_record());
        const ReadPdf pdf(out);
        QCOMPARE(pdf.pages, 1);
        QVERIFY(pdf.find("ZEZWOLENIE NA CHRZEST POZA PARAFIĄ") >= 0);
        for (const Poppler::FontInfo& font : pdf.doc->fonts()) QVERIFY(font.isEmbedded());
    }

    void unwritable_output_is_a_document_error() {
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        // The folder "brak" is never made, so the output file cannot be opened; the drawer must
        // throw and neither create the folder nor return quietly.
        QVERIFY_THROWS_EXCEPTION(DocumentError, DocumentDrawer(db, plfont_name)
                                                    ._create_pdf(env.path("brak/out.pdf"), "chrzest",
                                                                 full_record()));
    }

    void font_choice_data() {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("warn");
        const QString system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        // no_font_file is set only here, where no candidate exists at all.
        QTest::newRow("none exists") << QStringList{"DejaVuSans.ttf", "fonts/DejaVuSans.ttf"}
                                     << helvetica_name << true;
        // The relative name is absent from the environment, so the search goes on to the system
        // font, which must be installed for this row.
        QTest::newRow("first existing wins") << QStringList{"DejaVuSans.ttf", system} << plfont_name
                                             << false;
        // The search stops at the first path that exists, even a folder: the good font after it is
        // not tried, and there is no warning because something was found. The next row shows the
        // same for a file with other content.
        QTest::newRow("directory") << QStringList{"fonts", system} << helvetica_name << false;
        QTest::newRow("not a font") << QStringList{"DejaVuSans.ttf", system} << helvetica_name
                                    << false;
    }

    void font_choice() {
        QFETCH(QStringList, candidates);
        QFETCH(QString, name);
        QFETCH(bool, warn);
        TestEnv env;
        // Relative, like the candidates, so both refer to the same working directory.
        if (QString(QTest::currentDataTag()) == "directory") QDir().mkdir("fonts");
        if (QString(QTest::currentDataTag()) == "not a font") {
            QFile f("DejaVuSans.ttf");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("nie font");
        }
        const TextFontChoice choice = choose_text_font(candidates);
        QCOMPARE(choice.name, name);
        QCOMPARE(choice.no_font_file, warn);
    }

    // The command: temporary files, messages, the viewer.
    void command_issues_new_private_files() {
        SignedInApp fx;
        const QString tmp = fx.env.path("tmp");
        QDir().mkpath(tmp);
        // Sends the program's temporary files to a folder of the test's own, so they can be listed
        // and counted; ScopedEnv limits the change to this test.
        const ScopedEnv tmpdir("TMPDIR", tmp.toUtf8());
        // Inserted before the start so that the grid already has the entry as row 0 when it is
        // selected.
        insert_entry(fx.db, 12, full_record(12));
        App& app = fx.start();

        // Nothing selected: a warning and no file.
        app.generate_pdf_for_selected("chrzest");
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("warning"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Brak wyboru"));
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Zaznacz jeden rekord w tabeli."));
        // The selection is checked before a temporary file is made, so a refused command leaves
        // nothing behind.
        QVERIFY(pdfs_in(tmp).isEmpty());
        fx.prompts.clear();

        ui::table(app)->selectRow(0);
        // The same document twice: every call must give a new file, since the viewer may still
        // have the earlier one open.
        app.generate_pdf_for_selected("chrzest");
        app.generate_pdf_for_selected("chrzest");
        // A kind outside the table falls back to the general document, which also has its own file
        // name ending.
        app.generate_pdf_for_selected("poza-tabela");
        QVERIFY(fx.prompts.messages.isEmpty());
        const QStringList files = pdfs_in(tmp);
        QCOMPARE(files.size(), 3);
        QCOMPARE(fx.prompts.opened.size(), 3);
        QVERIFY(fx.prompts.opened[0] != fx.prompts.opened[1]);
        for (const QUrl& url : fx.prompts.opened) {
            const QString path = url.toLocalFile();
            // The file must lie directly in TMPDIR and not in some subfolder.
            QVERIFY(QFileInfo(path).absolutePath() == QFileInfo(tmp).absoluteFilePath());
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            // Readable and writable by the owner alone, as the documents hold personal data and
            // temporary folders are often shared.
            QCOMPARE(int(st.st_mode & 0777), 0600);
            QCOMPARE(ReadPdf(path).pages, 1);
        }
        QVERIFY(fx.prompts.opened[0].toLocalFile().endsWith("_chrzest.pdf"));
        QVERIFY(fx.prompts.opened[1].toLocalFile().endsWith("_chrzest.pdf"));
        const QString fallback = fx.prompts.opened[2].toLocalFile();
        QVERIFY(fallback.endsWith("_dokument.pdf"));
        const ReadPdf first(fx.prompts.opened[0].toLocalFile());
        QVERIFY(first.find("ID rekordu: 12") >= 0 && first.find("Kowalski") >= 0);
        const ReadPdf other(fallback);
        // The fallback has no body, so the surname that the first document contains must be absent
        // here.
        QVERIFY(other.find("DOKUMENT") >= 0 && other.find("Kowalski") < 0);
    }

    // A document that fails is reported and leaves no file behind.
    void a_failed_document_is_a_pdf_error_and_leaves_no_file_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("error");
        // The grid was loaded before the table went, so the command starts normally and meets the
        // failure halfway, when it looks for the spouse.
        QTest::newRow("rekordy gone, met by the spouse lookup") << "rekordy dropped" << "no such table: rekordy";
        QTest::newRow("the register is no database") << "not a database" << "file is not a database";
    }
    void a_failed_document_is_a_pdf_error_and_leaves_no_file() {
        QFETCH(QString, trouble);
        QFETCH(QString, error);
        const bool server = server_register_run();
        // Overwriting bytes makes sense only where the register is a file.
        if (server && trouble == "not a database") QSKIP("file register only: the file's bytes overwritten");
        SignedInApp fx;
        const QString tmp = fx.env.path("tmp");
        QDir().mkpath(tmp);
        const ScopedEnv tmpdir("TMPDIR", tmp.toUtf8());
        RecordMap r = full_record(12);
        // A well-formed ID makes the drawer query the register; entry 7 need not exist, as the
        // query itself is what fails.
        set_field(r, "id_malzonka", "7");
        insert_entry(fx.db, 12, r);
        // The start has to come before the damage, otherwise there would be no row to select.
        App& app = fx.start();
        if (trouble == "rekordy dropped") exec_sql(fx.db, "DROP TABLE rekordy");
        else write_file(fx.db, QByteArray(8192, 'x'));
        ui::table(app)->selectRow(0);
        app.run_command([&] { app.generate_pdf_for_selected("slub"); });
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd PDF"));
        // A server words its errors in its own way, so there the test asks for the opening
        // sentence and the table's name; SQLite's text is compared in full.
        if (server)  // the server's own words name the table
            QVERIFY2(fx.prompts.last().text.startsWith(QStringLiteral("Nie udało się wygenerować pliku:\n")) &&
                         fx.prompts.last().text.contains("rekordy"),
                     qPrintable(fx.prompts.last().text));
        else
            QCOMPARE(fx.prompts.last().text, QStringLiteral("Nie udało się wygenerować pliku:\n") + error);
        // The viewer must not be opened on a failed document, and the temporary file made for it
        // must be removed.
        QVERIFY(fx.prompts.opened.isEmpty());
        QCOMPARE(pdfs_in(tmp), QStringList());
    }

    // A value no page can hold: the box names its field, and the command's
    // temporary file goes too.
    void content_too_long_for_the_page_is_a_pdf_error() {
        SignedInApp fx;
        const QString tmp = fx.env.path("tmp");
        QDir().mkpath(tmp);
        const ScopedEnv tmpdir("TMPDIR", tmp.toUtf8());
        RecordMap r = full_record(12);
        // 44 characters a hundred times, 4400 in all, far more than one page holds at this size.
        set_field(r, "miejsce_chrztu", QString("Parafia pw. Najświętszego Serca Pana Jezusa ").repeated(100));
        insert_entry(fx.db, 12, r);
        App& app = fx.start();
        ui::table(app)->selectRow(0);
        app.generate_pdf_for_selected("chrzest");
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd PDF"));
        // The message names the field by its printed label and not by its column name, so the user
        // knows which value to shorten.
        QCOMPARE(fx.prompts.last().text,
                 QStringLiteral("Nie udało się wygenerować pliku:\n"
                                "Treść nie mieści się na jednej stronie (pole 'Miejsce chrztu')."));
        QVERIFY(fx.prompts.opened.isEmpty());
        QVERIFY(pdfs_in(tmp).isEmpty());
    }

    void unusable_temporary_directory_is_reported() {
        SignedInApp fx;
        // A file where the folder should be.
        QFile blocker(fx.env.path("plik"));
        // Opening for writing creates the file. A path that is a file cannot hold others, so
        // making the temporary file fails whatever rights the user has.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ScopedEnv tmpdir("TMPDIR", blocker.fileName().toUtf8());
        insert_entry(fx.db, 12, full_record(12));
        App& app = fx.start();
        ui::table(app)->selectRow(0);
        app.generate_pdf_for_selected("chrzest");
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        // Only the opening is compared, since the rest may carry details of the system's error.
        QVERIFY(fx.prompts.last().text.startsWith("Nie udało się utworzyć pliku tymczasowego"));
        QVERIFY(fx.prompts.opened.isEmpty());
    }

    // Writes every kind to METRYKANT_DOCUMENTS_OUT (when set) for looking at.
    void write_samples() {
        const QString out_dir = qEnvironmentVariable("METRYKANT_DOCUMENTS_OUT");
        // Skipped in ordinary runs: this slot checks nothing and is there to produce pages to look
        // at.
        if (out_dir.isEmpty()) QSKIP("METRYKANT_DOCUMENTS_OUT not set");
        TestEnv env;
        const QString db = env.register_location("baza.db");
        make_register(db);
        set_letterhead(db, "Parafia Rzymskokatolicka pw. św. Floriana", "ul. Warszawska 1, 31-155 Kraków",
                       "12 345 67 89", "biuro@florian.pl");
        // Drawn on a transparent ground, so the samples also show how see-through corners and
        // smoothed edges come out on the page.
        QImage logo(400, 400, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(150, 20, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10, 10, 380, 380));
        p.setBrush(QColor(240, 200, 60));
        p.drawRect(QRectF(180, 60, 40, 280));
        p.drawRect(QRectF(100, 140, 200, 40));
        p.end();
        // Saved under the name the drawer falls back to when no logo path is given.
        logo.save(env.path("logo.png"));
        RecordMap wife = full_record(7);
        set_field(wife, "nazwisko", "Nowakowska");
        set_field(wife, "imiona", "Maria Józefa");
        // Only the wife goes into the register; the main record is handed to the drawer directly
        // and finds her through ID 7.
        insert_entry(db, 7, wife);
        RecordMap r = full_record(12);
        set_field(r, "id_malzonka", "7");
        // The folder lies outside the test environment, so the samples remain after the
        // environment is gone.
        QDir().mkpath(out_dir);
        // The six known kinds and one unknown name, which gives the general document; each file is
        // named after its kind, so a new run replaces the old samples.
        for (const char* kind : {"chrzest", "bierzmowanie", "slub", "swiadectwo",
                                    "zezwolenie-chrzest", "zezwolenie-slub", "nieznany"})
            DocumentDrawer(db, plfont_name)._create_pdf(out_dir + "/" + kind + ".pdf", QString::fromLatin1(kind), r);
    }
};

QTEST_MAIN(TestDocuments)
#include "test_documents.moc"
