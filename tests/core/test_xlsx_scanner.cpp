/*
 * Checks the pull scanner for worksheet XML by turning its tokens into short strings and comparing
 * the lists. The same input goes through two constructors, one over a buffer in memory and one
 * over a callback that hands out chunks, and both must give the same tokens. Malformed input must
 * end in a ReadError that names the part, and for some cases the byte. The last tests cover long
 * runs of skipped constructs and the limit on the length of a single token.
 */
#include "core/exchange/exchange_file.h"
#include "core/exchange/xlsx_scanner.h"

#include <QTest>

#include <algorithm>
#include <cstring>

using namespace mk;
using xlsx::SheetScanner;

namespace {

// The tokens of `xml` as short texts: <name k=v> for a start tag (with a
// slash when self-closing), </name> for an end, 'text' for text.
QStringList tokens_of(SheetScanner& scanner) {
    // The scanner's fields describe the token that next() has just returned, so they are copied
    // into strings before the following call. The loop ends at done or with an exception from
    // next().
    QStringList out;
    for (;;) {
        switch (scanner.next()) {
        case SheetScanner::Token::done:
            return out;
        case SheetScanner::Token::text:
            out << u'\'' + QString::fromUtf8(scanner.text) + u'\'';
            break;
        case SheetScanner::Token::end:
            out << QStringLiteral("</%1>").arg(QString::fromUtf8(scanner.name));
            break;
        case SheetScanner::Token::start: {
            QString tag = u'<' + QString::fromUtf8(scanner.name);
            // Attributes keep the order of the source and are joined without quotes, so <c r="A1">
            // becomes <c r=A1>.
            for (const auto& [key, value] : scanner.attributes)
                tag += u' ' + QString::fromUtf8(key) + u'=' + QString::fromUtf8(value);
            out << tag + (scanner.self_closing ? QStringLiteral("/>") : QStringLiteral(">"));
            break;
        }
        }
    }
}

QStringList tokens_of(const QByteArray& xml) {
    // The name given here is the one that error messages must quote; malformed_xml checks for it.
    SheetScanner scanner(xml, QStringLiteral("xl/worksheets/sheet1.xml"));
    return tokens_of(scanner);
}

// The same part read in chunks of `chunk` bytes, as the reader streams it.
QStringList tokens_of(const QByteArray& xml, qint64 chunk) {
    // The read position is captured by reference and so moves on between calls. Asked for 7 bytes
    // at a time, the 9 bytes of <v>12</v> come as 7, then 2, then 0, and 0 marks the end.
    qsizetype at = 0;
    auto source = [&](char* to, qint64 max) -> qint64 {
        const qint64 n = std::min<qint64>(max, xml.size() - at);
        std::memcpy(to, xml.constData() + at, size_t(n));
        at += qsizetype(n);
        return n;
    };
    SheetScanner scanner(source, QStringLiteral("xl/worksheets/sheet1.xml"), chunk);
    return tokens_of(scanner);
}

// Chunks small enough to cut every token somewhere.
const qint64 chunk_sizes[] = {1, 2, 3, 7, 64};

}  // namespace

class TestXlsxScanner : public QObject {
    Q_OBJECT
private slots:
    void tokens_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("element with text") << QByteArray("<v>12</v>") << QStringList{"<v>", "'12'", "</v>"};
        // A self-closing tag gives an end token too, so code that pairs starts with ends needs no
        // special case for it.
        QTest::newRow("self-closing: start then end, both quotes, blanks around =")
            << QByteArray("<c r=\"A1\"  s = '3' />") << QStringList{"<c r=A1 s=3/>", "</c>"};
        QTest::newRow("prefixes dropped from names, prefixed attributes left out")
            << QByteArray("<x:row x:spans=\"1:2\" r=\"2\"></x:row>") << QStringList{"<row r=2>", "</row>"};
        // &#65; is A and &#x141; is Ł. &#x1F642; lies beyond the 16-bit range, so it takes four
        // bytes in UTF-8. The inner apostrophe in the expected text comes from &apos;, not from
        // the quoting done by tokens_of.
        QTest::newRow("references in text and attributes")
            << QByteArray("<t a=\"&lt;&amp;\">&quot;&apos;&gt;&#65;&#x141;&#x1F642;</t>")
            << QStringList{"<t a=<&>", "'\"'>AŁ🙂'", "</t>"};
        QTest::newRow("CDATA taken as written") << QByteArray("<t><![CDATA[<b>&amp;]]></t>")
                                                << QStringList{"<t>", "'<b>&amp;'", "</t>"};
        // A skipped construct splits the text around it: b and c arrive as two tokens, so whoever
        // wants the whole text has to join them. The <c> inside the comment is no tag.
        QTest::newRow("declaration, comments and instructions skipped")
            << QByteArray("<?xml version=\"1.0\"?><!-- <c> --><a><?pi x?>b<!---->c</a>")
            << QStringList{"<a>", "'b'", "'c'", "</a>"};
        QTest::newRow("blanks between tags are text") << QByteArray("<a>\r\n <b/></a>")
                                                      << QStringList{"<a>", "'\n '", "<b/>", "</b>", "</a>"};
        // Line ends are normalised in the source, not in the result of a reference: a CR LF b CR c
        // becomes a LF b LF c, while the CR from &#13; stays. In chunks of one byte the CR and its
        // LF arrive apart and must still give a single LF.
        QTest::newRow("CR LF and lone CR become LF, a referenced CR stays")
            << QByteArray("<t>a\r\nb\rc&#13;&amp;\r</t><t><![CDATA[x\r\ny]]></t>")
            << QStringList{"<t>", "'a\nb\nc\r&\n'", "</t>", "<t>", "'x\ny'", "</t>"};
        QTest::newRow("Polish text passes as UTF-8") << QByteArray("<t>Żółć</t>") << QStringList{"<t>", "'Żółć'", "</t>"};
        QTest::newRow("empty part") << QByteArray() << QStringList{};
    }
    void tokens() {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, tokens);
        // The whole buffer goes first, then each chunk size, all against the same list.
        QCOMPARE(tokens_of(xml), tokens);
        for (const qint64 chunk : chunk_sizes) QCOMPARE(tokens_of(xml, chunk), tokens);
    }

    // The searches stop at the NUL after the bytes read; one within them
    // ends no name, value or text.
    void nul_bytes_within_the_part() {
        // The length is given because a QByteArray built from a bare literal would stop at the
        // first NUL. The tag takes 13 bytes, the text 3 and the end tag 6, which makes 22; the
        // expected strings below are counted the same way.
        const QByteArray xml("<a\0b c=\"x\0y\">t\0u</a\0b>", 22);
        const QStringList tokens{QString::fromUtf8(QByteArray("<a\0b c=x\0y>", 11)),
                                 QString::fromUtf8(QByteArray("'t\0u'", 5)), QString::fromUtf8(QByteArray("</a\0b>", 6))};
        QCOMPARE(tokens_of(xml), tokens);
        for (const qint64 chunk : chunk_sizes) QCOMPARE(tokens_of(xml, chunk), tokens);
    }

    // Skipped constructs cost no stack: 50 000 of them in a row once
    // overflowed it in the debug build.
    void long_runs_of_comments_and_instructions() {
        // No token lies between <a> and </a>, so a single call of next() has to pass 100 000
        // constructs. The run after </a> does the same on the way to done.
        const QByteArray run = QByteArray("<!---->").repeated(50000) + QByteArray("<?pi?>").repeated(50000);
        QCOMPARE(tokens_of("<a>" + run + "</a>" + run), (QStringList{"<a>", "</a>"}));
    }

    void malformed_xml_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        // Matched as a fragment, hence the parenthesis left open: the rest of the message may
        // differ from case to case.
        const QString broken = QStringLiteral("jest uszkodzona (błędny XML");
        // The declaration itself is refused, with a message of its own, so &a; is never expanded.
        QTest::newRow("DTD") << QByteArray("<!DOCTYPE w [<!ENTITY a \"aaaa\">]><a>&a;</a>")
                             << QStringLiteral("deklarację DTD");
        QTest::newRow("declared entity") << QByteArray("<a>&nbsp;</a>") << broken;
        QTest::newRow("reference without ;") << QByteArray("<a>&amp</a>") << broken;
        QTest::newRow("reference to NUL") << QByteArray("<a>&#0;</a>") << broken;
        // D800 is half of a surrogate pair and no character by itself. The next row is one past
        // 10FFFF, the last code point of Unicode.
        QTest::newRow("reference to a surrogate") << QByteArray("<a>&#xD800;</a>") << broken;
        QTest::newRow("reference beyond Unicode") << QByteArray("<a>&#x110000;</a>") << broken;
        QTest::newRow("element left open") << QByteArray("<a><b></b>") << broken;
        QTest::newRow("end without start") << QByteArray("</a>") << broken;
        QTest::newRow("unquoted attribute") << QByteArray("<a b=c/>") << broken;
        QTest::newRow("attribute without value") << QByteArray("<a b/>") << broken;
        QTest::newRow("unclosed attribute value") << QByteArray("<a b=\"c/>") << broken;
        QTest::newRow("attribute on an end tag") << QByteArray("<a></a b=\"1\">") << broken;
        QTest::newRow("self-closing end tag") << QByteArray("<a></a/>") << broken;
        QTest::newRow("tag cut off") << QByteArray("<a") << broken;
        QTest::newRow("empty tag name") << QByteArray("<>") << broken;
        QTest::newRow("unterminated comment") << QByteArray("<a><!-- x</a>") << broken;
        QTest::newRow("unterminated CDATA") << QByteArray("<a><![CDATA[x</a>") << broken;
        QTest::newRow("unterminated instruction") << QByteArray("<?xml") << broken;
        // When </a> arrives, b is the innermost open element, so counting open elements would not
        // be enough; the names must match.
        QTest::newRow("crossed end tags") << QByteArray("<a><b></a></b>") << broken;
        QTest::newRow("end tag of another element") << QByteArray("<a></b>") << broken;
        // Tokens drop the prefix, but the match of end to start must include it: x:a and y:a would
        // look the same in the token list.
        QTest::newRow("end tag with another prefix") << QByteArray("<x:a></y:a>") << broken;
        // C5 opens a two-byte sequence, yet < follows. In the next row the input ends before the
        // second byte; in the last, C0 AF spells the slash, 2F, in two bytes where one is
        // required.
        QTest::newRow("bytes that are not UTF-8") << QByteArray("<a>\xC5</a>") << QStringLiteral("UTF-8");
        QTest::newRow("UTF-8 cut off at the end") << QByteArray("<a/>\xC5") << QStringLiteral("UTF-8");
        QTest::newRow("overlong UTF-8") << QByteArray("<a>\xC0\xAF</a>") << QStringLiteral("UTF-8");
    }
    void malformed_xml() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        for (const qint64 chunk : chunk_sizes) {
            try {
                // The pass for 64 uses the in-memory overload instead, so both constructors are
                // held to the same errors.
                if (chunk == 64) tokens_of(xml);
                else tokens_of(xml, chunk);
                QFAIL("no error");
            } catch (const ReadError& e) {
                QVERIFY2(e.message().contains(message), qPrintable(e.message()));
                QVERIFY(e.message().contains(QStringLiteral("„xl/worksheets/sheet1.xml”")));
            }
        }
    }

    void error_names_the_byte() {
        for (const qint64 chunk : chunk_sizes) {
            try {
                // Counting from 0, the unquoted c stands at byte 12. The number is a position in
                // the part, not in the current chunk, and so must not change with the chunk size.
                tokens_of("<r><a/><a b=c/></r>", chunk);
                QFAIL("no error");
            } catch (const ReadError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("w pobliżu bajtu 12")), qPrintable(e.message()));
            }
        }
    }

    // Streamed, the scanner holds a chunk and the token at hand, not the
    // part; a token far beyond the bound is refused.
    void streamed_token_bound() {
        // Text without a tag is one token, here three times the permitted piece, so it must be
        // refused instead of gathered in full.
        const QByteArray run = "<r>" + QByteArray(int(3 * read_limits::max_piece_bytes), 'x') + "</r>";
        try {
            tokens_of(run, 64 * 1024);
            QFAIL("no error");
        } catch (const ReadError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("zbyt długi")), qPrintable(e.message()));
        }
        // About 1.6 MB in all, but each token is tiny: the limit applies to a token, not to the
        // part. Each c gives a start, a text and an end, and r adds 2, so 600 002 tokens are due.
        const QByteArray many = "<r>" + QByteArray("<c>x</c>").repeated(200000) + "</r>";
        QCOMPARE(tokens_of(many, 1024).size(), 2 + 3 * 200000);
    }
};

// The scanner needs no widgets, so a main without a GUI will do.
QTEST_GUILESS_MAIN(TestXlsxScanner)
#include "test_xlsx_scanner.moc"
