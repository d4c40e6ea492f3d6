// The documents as readers other than Poppler see them: text extracted
// through the ToUnicode maps (pdfminer), the file the embedded font comes
// from, and how the logo is encoded.
#include "core/documents/document_pdf.h"
#include "core/documents/text_font.h"
#include "core/records/record_columns.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "support/core/test_env.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

// Serves both as a candidate that must be present before the tests run and as the source file of
// the first embedding row, where the path is also the key for looking up that file's hash.
const QString system_dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// What the Python reader reports about one PDF, as plain values. A default-constructed object
// stands for a failed read, so a test that only checks for something absent has to make sure that
// fonts is not empty first.
struct ReadBack {
    QString text;
    struct Font {
        QString name;
        QStringList unicode;
        // Compared as an opaque string with the entry for a font file in files: equal values tie
        // the embedded font to that file.
        QString hinting;
    };
    QList<Font> fonts;
    struct Image {
        QStringList filters, mask_filters;
        int width = 0, height = 0;
        QString colour_space;
        // Decoded samples, row by row: three bytes per pixel in pixels for an RGB image, one alpha
        // byte per pixel in mask, which stays empty when the image has no soft mask.
        QByteArray pixels, mask;
    };
    QList<Image> images;
    QMap<QString, QString> files;  // font file -> hinting hash
};

// Runs pdfminer (Debian's python3-pdfminer, for the system's Python) on a PDF.
ReadBack read_back(const QString& pdf, const QStringList& font_files = {}) {
    ReadBack out;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(METRYKANT_SOURCE_DIR "/tests/support/core/pdf_read_back.py"), pdf} +
                     font_files);
    // A process that does not start, runs past 60 seconds or exits with an error gives an empty
    // result, with its error output in the test log. The calling test then fails on its own
    // checks.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return out;
    }
    // Output that is not valid JSON becomes an empty object here, and missing keys below read as
    // empty strings, zeros or empty arrays, so nothing in the parsing needs its own error path.
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    out.text = json["text"].toString();
    for (const QJsonValue f : json["fonts"].toArray()) {
        ReadBack::Font font{f["name"].toString(), {}, f["hinting"].toString()};
        for (const QJsonValue u : f["unicode"].toArray()) font.unicode << u.toString();
        out.fonts << font;
    }
    for (const QJsonValue i : json["images"].toArray()) {
        ReadBack::Image image;
        for (const QJsonValue v : i["filters"].toArray()) image.filters << v.toString();
        for (const QJsonValue v : i["mask_filters"].toArray()) image.mask_filters << v.toString();
        image.width = i["width"].toInt();
        image.height = i["height"].toInt();
        image.colour_space = i["colour_space"].toString();
        // Image bytes travel as hexadecimal text because JSON strings cannot carry raw binary;
        // "ff8000" becomes the three bytes 255, 128, 0.
        image.pixels = QByteArray::fromHex(i["pixels"].toString().toLatin1());
        image.mask = QByteArray::fromHex(i["mask"].toString().toLatin1());
        out.images << image;
    }
    const QJsonObject files = json["files"].toObject();
    // The keys are font file paths. The embedding test looks its hash up under the very path it
    // passed in, so the script has to return that path unchanged.
    for (auto it = files.begin(); it != files.end(); ++it) out.files[it.key()] = it.value().toString();
    return out;
}

// Every run of white space as one space: line ends of a wrapped paragraph
// read as word spaces.
QString words_of(const QString& text) {
    // Line breaks count as white space, so "Kowalski,\nzamieszkały" becomes "Kowalski,
    // zamieszkały" and a comparison does not depend on where the paragraph wraps. Leading and
    // trailing space goes too.
    return text.simplified();
}

// The one person drawn in every document here. The id and several values recur literally in the
// expected texts, such as "ID rekordu: 12" in the footer line, so a change here has to be made
// there as well.
RecordMap record() {
    RecordMap r;
    r.id = 12;
    // The list is filled to its full length first, because the assignments below index into it and
    // do not append.
    for (int i = 0; i < record_field_count; ++i) r.fields << QString();
    auto set = [&](const char* column, const char* value) {
        // Positions from find_column run one ahead of the field list, the id being held apart in
        // r.id: a column found at position 3 is stored in fields[2].
        r.fields[find_column(column) - 1] = QString::fromUtf8(value);
    };
    set("nazwisko", "Kowalski");
    set("imiona", "Jan Paweł");
    set("adres", "ul. Długa 5, Kraków");
    set("data_urodzenia", "1990-05-17");
    set("miejsce_chrztu", "Parafia św. Floriana");
    return r;
}

// Creates the register before writing the parish settings into it, and returns its path for the
// drawer. The expected lines and attestation paragraphs repeat these four values, with "Tel: " and
// "E-mail: " in front of the last two.
QString make_parish(const TestEnv& env) {
    const QString db = env.path("baza.db");
    make_register(db);
    write_setting(db, "parafia_name", "Parafia św. Anny");
    write_setting(db, "parafia_address", "Rynek 1, 31-155 Kraków");
    write_setting(db, "parafia_phone", "12 345 67 89");
    write_setting(db, "parafia_email", "biuro@anna.pl");
    return db;
}

// Draws the sample record as one kind of document and returns the path of the PDF. A test that
// needs two documents at once must give them different names, or the second lands on the path of
// the first.
QString draw(const TestEnv& env, const QString& db, const QString& font, const QString& kind,
             const QString& name = QStringLiteral("out.pdf")) {
    const QString out = env.path(name);
    DocumentDrawer(db, font)._create_pdf(out, kind, record());
    return out;
}

}  // namespace

class TestDocumentText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots and runs none of them if it fails. The later
    // tests pass plfont_name straight to the drawer, so the choice has to resolve to that name
    // first.
    void initTestCase() {
        QVERIFY(QFile::exists(system_dejavu));
        QCOMPARE(choose_text_font({system_dejavu}).name, plfont_name);
    }

    // Each drawn space is U+0020 to a reader of the ToUnicode maps, never a
    // tab, in every kind and with both text fonts.
    void spaces_extract_as_spaces_data() {
        // Two fonts by seven kinds give 14 rows, each drawn and read back separately.
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("kind");
        for (const QString& font : {plfont_name, helvetica_name})
            for (const char* kind : {"chrzest", "bierzmowanie", "slub", "swiadectwo",
                                     "zezwolenie-chrzest", "zezwolenie-slub", "nieznany"})
                QTest::addRow("%s %s", qPrintable(font), kind) << font << QString::fromLatin1(kind);
    }
    void spaces_extract_as_spaces() {
        QFETCH(QString, font);
        QFETCH(QString, kind);
        TestEnv env;
        const ReadBack pdf = read_back(draw(env, make_parish(env), font, kind));
        // An empty result would pass the tab check below without proving anything, so a failed
        // read is caught here.
        QVERIFY2(!pdf.fonts.isEmpty(), "nothing read back");
        QVERIFY2(!pdf.text.contains(QLatin1Char('\t')), qPrintable(pdf.text));
        // Collected over the whole document: one font that maps a glyph to a space is enough,
        // since another embedded font may hold no space at all.
        bool space_mapped = false;
        for (const ReadBack::Font& f : pdf.fonts) {
            for (const QString& u : f.unicode)
                QVERIFY2(!u.contains(QLatin1Char('\t')), qPrintable(f.name));
            space_mapped |= f.unicode.contains(QStringLiteral(" "));
        }
        QVERIFY(space_mapped);
        // Lines are compared whole and without collapsing white space, so a doubled or trailing
        // space, or a line broken in two, makes the lookup below fail.
        const QStringList lines = pdf.text.split(QLatin1Char('\n'));
        for (const QString& expected :
             {QStringLiteral("Parafia św. Anny"), QStringLiteral("Rynek 1, 31-155 Kraków"),
              QStringLiteral("Tel: 12 345 67 89"), QStringLiteral("E-mail: biuro@anna.pl"),
              QStringLiteral("[ Miejsce na pieczęć ]"),
              QStringLiteral("Wystawiono dnia: ") + QDate::currentDate().toString("yyyy-MM-dd"),
              QStringLiteral("Wygenerowano z programu Metrykant • ID rekordu: 12"),
              QStringLiteral("Strona 1 z 1")})
            QVERIFY2(lines.contains(expected), qPrintable(expected + " in:\n" + pdf.text));
        QVERIFY(lines.contains(document_kind(kind).title));
    }

    // The attestations read back whole, exactly as a parish signs them.
    void attestation_texts_read_whole_data() {
        // The expected paragraphs are written out in full, with the parish settings and record
        // values in place: "Jan Paweł" and "Kowalski" come from separate columns and must appear
        // given names first, and the address follows "przy" unchanged.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("godparent")
            << "swiadectwo"
            << "Proboszcz w parafii rzymskokatolickiej (Parafia św. Anny) położonej przy Rynek 1, "
               "31-155 Kraków zaświadcza, że Jan Paweł Kowalski, zamieszkały/-a na terenie naszej "
               "parafii przy ul. Długa 5, Kraków, jest wierzącym i praktykującym katolikiem. "
               "Wyżej wymieniony może być dopuszczony/-a do godności ojca chrzestnego / matki "
               "chrzestnej.";
        QTest::newRow("baptism elsewhere")
            << "zezwolenie-chrzest"
            << "Proboszcz w parafii rzymskokatolickiej (Parafia św. Anny) położonej przy Rynek 1, "
               "31-155 Kraków wyraża zgodę, aby Jan Paweł Kowalski, zamieszkały/-a na terenie "
               "naszej parafii przy ul. Długa 5, Kraków, przyjął/-jęła sakrament chrztu i "
               "został/-a do niego przygotowany/-a w innej parafii.";
        QTest::newRow("marriage elsewhere")
            << "zezwolenie-slub"
            << "Proboszcz w parafii rzymskokatolickiej (Parafia św. Anny) położonej przy Rynek 1, "
               "31-155 Kraków wyraża zgodę, aby Jan Paweł Kowalski, zamieszkały/-a na terenie "
               "naszej parafii przy ul. Długa 5, Kraków, przyjął/-jęła sakrament ślubu i "
               "został/-a do niego przygotowany/-a w innej parafii.";
    }
    void attestation_texts_read_whole() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        TestEnv env;
        const ReadBack pdf = read_back(draw(env, make_parish(env), plfont_name, kind));
        const QString title = document_kind(kind).title;
        // Title, paragraph and the first dots after it are matched as one run, so text slipped in
        // between or a word lost at a line end fails the test.
        const QString page = words_of(pdf.text);
        // The paragraph follows the title and precedes the signature places.
        QVERIFY2(page.contains(title + QLatin1Char(' ') + text + QStringLiteral(" ....")),
                 qPrintable(page));
    }

    // The file chosen is the file embedded, even where fontconfig knows
    // another face of the same family; without a bold face beside it the
    // bold span is synthesized from it and still reads as text.
    void embedded_font_is_the_chosen_file_data() {
        // The second and third rows put a different face under the usual file name. An embedding
        // that went by family or file name would report DejaVuSans there, so the face name read
        // from the PDF tells the cases apart.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("face");
        QTest::newRow("system DejaVu Sans") << system_dejavu << "DejaVuSans";
        QTest::newRow("ExtraLight copied in as DejaVuSans.ttf")
            << "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf"
            << "DejaVuSans-ExtraLight";
        QTest::newRow("DejaVu Serif copied in as DejaVuSans.ttf")
            << "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf" << "DejaVuSerif";
    }
    void embedded_font_is_the_chosen_file() {
        QFETCH(QString, source);
        QFETCH(QString, face);
        if (!QFile::exists(source)) QSKIP("font file not installed");
        TestEnv env;
        QVERIFY(QFile::copy(source, env.path("DejaVuSans.ttf")));
        // The candidates have to include the copy just placed in the test environment, and it has
        // to win over the installed fonts; the path check below confirms both.
        const TextFontChoice choice = choose_text_font(text_font_candidates());
        QCOMPARE(choice.name, plfont_name);
        QCOMPARE(choice.path, env.path("DejaVuSans.ttf"));
        const QString db = make_parish(env);
        // Both documents are drawn while the copied file is the chosen one. Drawing after the
        // choice is put back below would test the system font instead.
        const QString regular = draw(env, db, plfont_name, "chrzest", "regular.pdf");
        const QString with_bold = draw(env, db, plfont_name, "zezwolenie-chrzest", "bold.pdf");
        QCOMPARE(choose_text_font({system_dejavu}).name, plfont_name);  // as before, for the rest

        const ReadBack pdf = read_back(regular, {source});
        QVERIFY(!pdf.fonts.isEmpty());
        for (const ReadBack::Font& f : pdf.fonts) {
            // An embedded subset carries a tag before its name, as in "ABCDEF+DejaVuSans"; the
            // part after the last plus sign is the face. A name without a plus sign is compared
            // whole.
            QCOMPARE(f.name.section(QLatin1Char('+'), -1), face);
            QCOMPARE(f.hinting, pdf.files.value(source));
        }
        const QString text = words_of(read_back(with_bold).text);
        QVERIFY2(text.contains("Proboszcz w parafii rzymskokatolickiej (Parafia św. Anny)"),
                 qPrintable(text));
    }

    // The logo is embedded losslessly (Flate) at no more than 4 pixels per
    // drawn point, never enlarged, its alpha channel a soft mask.
    void logo_is_embedded_losslessly_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("alpha");
        // Both reduced rows have a 2:1 shape and end at 200x100, which at 4 pixels per point is a
        // drawn size of 50 by 25 points. The 16x16 logo is below that limit and keeps its pixels.
        QTest::addColumn<QSize>("embedded");
        QTest::newRow("16x16 with alpha, kept") << QSize(16, 16) << true << QSize(16, 16);
        QTest::newRow("800x400 with alpha, reduced") << QSize(800, 400) << true << QSize(200, 100);
        QTest::newRow("300x150 opaque, reduced") << QSize(300, 150) << false << QSize(200, 100);
    }
    void logo_is_embedded_losslessly() {
        QFETCH(QSize, source);
        QFETCH(bool, alpha);
        QFETCH(QSize, embedded);
        TestEnv env;
        const QString db = make_parish(env);
        // Hard-edged pixels, as a seal has: any lossy coding changes them.
        QImage logo(source, QImage::Format_ARGB32);
        // The masks keep each channel within 0 to 255 while neighbouring pixels differ sharply.
        // Pixel (1, 0) is red 37, green 0, blue 29 and opaque; with alpha on, pixel (2, 1) is
        // transparent because its coordinates add up to 3.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                logo.setPixel(x, y, qRgba((x * 37) & 255, (y * 53) & 255, ((x ^ y) * 29) & 255,
                                          alpha && (x + y) % 3 == 0 ? 0 : 255));
        // PNG is lossless, so the image in memory can serve as the reference for the pixels read
        // back from the PDF.
        QVERIFY(logo.save(env.path("herb.png")));
        write_setting(db, "logo_path", env.path("herb.png"));
        const ReadBack pdf = read_back(draw(env, db, plfont_name, "chrzest"));

        QCOMPARE(pdf.images.size(), 1);
        const ReadBack::Image& image = pdf.images.first();
        QCOMPARE(image.filters, QStringList{"FlateDecode"});
        QCOMPARE(QSize(image.width, image.height), embedded);
        QCOMPARE(image.colour_space, QStringLiteral("DeviceRGB"));
        // The source is ARGB32 in every row, so an opaque logo has an alpha channel too, with 255
        // throughout; it must still be embedded without a mask.
        QCOMPARE(image.mask_filters, alpha ? QStringList{"FlateDecode"} : QStringList{});
        const int pixels = embedded.width() * embedded.height();
        // One byte per channel: 200x100 gives 20000 pixels, so 60000 colour bytes and, with alpha,
        // 20000 mask bytes.
        QCOMPARE(image.pixels.size(), 3 * pixels);
        QCOMPARE(image.mask.size(), alpha ? pixels : 0);
        // Reduced pixels are blends with no single source pixel to compare with. Only the 16x16
        // row goes on, and it has alpha, so the mask can be indexed below.
        if (embedded != source) return;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                // Rows follow each other without padding: in the 16-pixel-wide logo, pixel (3, 2)
                // has index 35 and its colour bytes start at 105.
                const int i = y * source.width() + x;
                const QRgb p = logo.pixel(x, y);
                // QByteArray holds char, which may be signed; without the cast an alpha of 255
                // could compare as -1.
                QCOMPARE(uchar(image.mask[i]), uchar(qAlpha(p)));
                if (qAlpha(p) == 0) continue;  // no colour to keep
                QCOMPARE(uchar(image.pixels[3 * i]), uchar(qRed(p)));
                QCOMPARE(uchar(image.pixels[3 * i + 1]), uchar(qGreen(p)));
                QCOMPARE(uchar(image.pixels[3 * i + 2]), uchar(qBlue(p)));
            }
    }

    // A device that takes no bytes: the document fails rather than being
    // reported as written.
    void a_full_disk_is_a_document_error() {
        // On Linux this device opens normally and refuses each write with "no space left", so the
        // error can surface only once data is written out.
        if (!QFile::exists("/dev/full")) QSKIP("no /dev/full");
        TestEnv env;
        const QString db = make_parish(env);
        QVERIFY_THROWS_EXCEPTION(DocumentError, DocumentDrawer(db, plfont_name)
                                                    ._create_pdf("/dev/full", "slub", record()));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the code moc generates for it has to be
// included below, after the definition.
QTEST_MAIN(TestDocumentText)
#include "test_document_text.moc"
