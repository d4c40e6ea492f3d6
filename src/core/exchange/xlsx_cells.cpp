/*
 * Gives the raw cells of a workbook their typed values. read_cell_rules runs first and gathers
 * what cells refer to: the shared strings, the kind of number format behind each cell style, and
 * the date system. cell_of then takes one stored cell at a time and picks text, number, boolean,
 * error or date from its type, value and style index. Formats are classified once per style, so a
 * numeric cell needs only a lookup to learn whether it is a date. A reference to a missing shared
 * string, or a size over the limits, ends the reading through fail.
 */
#include "core/exchange/xlsx_cells.h"

#include "core/exchange/xlsx_package.h"
#include "core/exchange/xlsx_scanner.h"

#include <QDate>
#include <QHash>

#include <cmath>

namespace mk {

NumberFormatKind classify_number_format(int id, const QString& code) {
    // Without a code of its own the format is judged by its built-in ID: 14 is a date, 20 a time,
    // 2 a plain number. ID 22 shows both date and time and counts as a date.
    if (code.isEmpty()) {
        if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 ||
            (id >= 50 && id <= 58) || (id >= 71 && id <= 74))
            return NumberFormatKind::date;
        if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) ||
            (id >= 75 && id <= 81))
            return NumberFormatKind::time;
        return NumberFormatKind::number;
    }
    // An m can mean month or minutes, so it is only noted here and weighed after the scan.
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].toLower().unicode();
        if (c == u';') break;  // first section only
        // Quoted text is literal; without the jump, the d in "days" would make a number format a
        // date.
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0) break;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after these three is a literal, a width or a fill, not a format
            // letter.
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0) break;
            // Only a run of one letter, as in [h] or [mm], is a duration. Colours and locales such
            // as [Red] are passed over, or their letters would count as date parts.
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && (inner.count(inner[0]) == inner.size()) &&
                (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
                time = true;  // elapsed duration
            i = close;
        } else if (c == u'd' || c == u'y') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            month = true;
        }
    }
    // The order settles mixed codes: "yyyy-mm-dd hh:mm" is a date, "mm:ss" a time because of its
    // s, and "mmm" alone a date.
    if (date) return NumberFormatKind::date;
    if (time) return NumberFormatKind::time;
    if (month) return NumberFormatKind::date;
    return NumberFormatKind::number;
}

// Only the day survives: 45000.75 gives 2023-03-15, the same as 45000. An empty result means the
// serial is no usable date.
QString date_of_serial(double serial, bool date1904) {
    if (!std::isfinite(serial)) return QString();
    // Round to the millisecond first, as spreadsheet programs do.
    const double day = std::floor(serial + 0.5 / 86400000.0);
    // Days before the first four-digit year or after 9999 are no dates.
    if (date1904) {
        if (day < -695055 || day > 2957003) return QString();
        return QDate(1904, 1, 1).addDays(qint64(day)).toString(QStringLiteral("yyyy-MM-dd"));
    }
    // These limits are 0001-01-01 and 9999-12-31, the same span as in the 1904 system, whose
    // numbers are 1462 lower.
    if (day < -693593 || day > 2958465) return QString();
    // LibreOffice writes days before 1900 as negative numbers counted from
    // its own day 0, 1899-12-30 (a parish register reaches back that far);
    // from day 1 on the serials are Excel's, with the invented 1900-02-29.
    if (day == 60) return QStringLiteral("1900-02-29");
    // The base shifts by a day around the invented date: 59 gives 1900-02-28 from the later base,
    // and 61 gives 1900-03-01 from the earlier one.
    const QDate base = day >= 1 && day < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return base.addDays(qint64(day)).toString(QStringLiteral("yyyy-MM-dd"));
}

QString iso_date_prefix(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 10) return QString();
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? t[i] != u'-' : (t[i] < u'0' || t[i] > u'9')) return QString();
    }
    // A time may follow after T or a blank and is ignored; "2020-01-015" is refused.
    if (t.size() > 10 && t[10] != u'T' && t[10] != u' ') return QString();
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    // The digits alone do not make a date: 2021-02-30 has the right shape but is not in the
    // calendar.
    return d.isValid() ? t.left(10) : QString();
}

namespace xlsx {

namespace {

bool is_hex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

// Undoes the _xHHHH_ escapes with which writers keep characters that XML
// cannot carry as such (a CR becomes _x000D_), and _x005F_, the escaped
// underscore. Other sequences stay as written, as spreadsheet programs show
// them: writers do not escape a literal "_x0041_" in a text.
QString unescape_ooxml(const QString& text) {
    // Most texts hold no underscore at all; a search for one character is
    // far cheaper than one for the pair.
    const qsizetype first = text.indexOf(u'_');
    if (first < 0 || text.indexOf(QLatin1String("_x"), first) < 0) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && is_hex(text[i + 2]) &&
            is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == u'_') {
            const char16_t code = char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16));
            if (code >= 0x20 && code != 0x5F && code != 0xFFFE && code != 0xFFFF) {
                // Only the underscore is copied; the rest of the sequence follows as ordinary
                // characters in the next rounds.
                out += text[i];
                continue;
            }
            out += QChar(code);
            // With the loop's own step this passes all seven characters, and the result is not
            // scanned again: "_x005F_x000D_" becomes the literal "_x000D_", not a CR.
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

[[noreturn]] void too_much_text() {
    fail(QStringLiteral("Skoroszyt zawiera zbyt wiele tekstów: program przyjmuje najwyżej %1 tekstów wspólnych "
                        "o łącznej długości %2 MB.")
             .arg(SharedStrings::max_count)
             .arg(SharedStrings::max_text_bytes / (1024 * 1024)));
}

// The shared strings part, streamed: each <si> is the <t> texts inside it
// joined, phonetic runs (<rPh>) left out.
SharedStrings read_shared_strings(Package& package, const QString& part) {
    SharedStrings strings;
    // A workbook without this part simply has no shared strings; a cell that refers to one then
    // fails in cell_of.
    if (part.isEmpty()) return strings;
    ByteSource source = package.stream(part);
    if (!source) return strings;
    SheetScanner xml(utf8_of(std::move(source), part), part);
    using Token = SheetScanner::Token;
    // Text counts only while in_text is above zero and in_phonetic is zero. Each end tag is
    // checked against its depth first, so a stray one cannot push a count below zero.
    int in_item = 0, in_text = 0, in_phonetic = 0;  // depths
    QByteArray item;
    for (Token token = xml.next(); token != Token::done; token = xml.next()) {
        if (token == Token::start) {
            if (xml.name_is("si")) {
                if (in_item++ == 0) item.clear();
            } else if (in_item && xml.name_is("rPh")) {
                ++in_phonetic;
            } else if (in_item && xml.name_is("t")) {
                ++in_text;
            }
        } else if (token == Token::end) {
            if (xml.name_is("si") && in_item && --in_item == 0) {
                // Escapes are rare: only a text holding "_x" goes the long way.
                if (item.contains("_x")) strings.append(unescape_ooxml(QString::fromUtf8(item)).toUtf8());
                else strings.append(item);
                // An empty item is finished too: cells refer to strings by position, and leaving
                // one out would shift all later ones.
                strings.finish();
                item.clear();
            } else if (in_item && xml.name_is("rPh") && in_phonetic) {
                --in_phonetic;
            } else if (in_item && xml.name_is("t") && in_text) {
                --in_text;
            }
        } else if (token == Token::text && in_text && !in_phonetic) {
            // The item is checked while it grows, so one huge text is stopped before it is held
            // whole; append checks the total of all texts.
            if (item.size() + xml.text.size() > SharedStrings::max_text_bytes) too_much_text();
            item.append(xml.text);
        }
    }
    return strings;
}

}  // namespace

void SharedStrings::append(QByteArrayView utf8) {
    if (qint64(text_.size()) + utf8.size() > max_text_bytes) too_much_text();
    text_.append(utf8.data(), utf8.size());
}

// Closes the text built by the append calls since the last finish by recording its end offset in
// text_.
void SharedStrings::finish() {
    if (size() >= max_count) too_much_text();
    ends_.push_back(quint32(text_.size()));
}

namespace {

// Kind of number format of every cell style (index = the cell's s).
std::vector<NumberFormatKind> read_styles(Package& package, const QString& part) {
    std::vector<NumberFormatKind> kinds;
    const QByteArray data = package.read(part);
    // With no styles, numeric cells stay plain numbers in cell_of.
    if (data.isNull()) return kinds;
    QHash<int, QString> codes;
    std::vector<int> xf_formats;
    Xml xml(data, part);
    bool in_cell_xfs = false;
    while (xml.next()) {
        if (xml.is_start(u"numFmts")) {
            // Only the workbook's own formats: differential formats (dxfs,
            // for conditional formatting) define numFmt entries of their own
            // that may reuse an ID.
            while (xml.next() && !xml.is_end(u"numFmts"))
                if (xml.is_start(u"numFmt"))
                    codes.insert(xml.attribute(u"numFmtId").toInt(), xml.attribute(u"formatCode"));
        } else if (xml.is_start(u"dxfs")) {
            xml.skip();
        } else if (xml.is_start(u"cellXfs")) {
            // The flag keeps out xf entries of other lists, such as cellStyleXfs, which a cell's
            // style index does not count.
            in_cell_xfs = true;
        } else if (xml.is_end(u"cellXfs")) {
            in_cell_xfs = false;
        } else if (in_cell_xfs && xml.is_start(u"xf")) {
            if (qint64(xf_formats.size()) >= read_limits::max_cells)
                fail(QStringLiteral("Skoroszyt zawiera zbyt wiele stylów."));
            xf_formats.push_back(xml.attribute(u"numFmtId").toInt());
        }
    }
    kinds.reserve(xf_formats.size());
    // Resolved after the whole part is read, so the order of the lists does not matter. An ID
    // without a code gives an empty text, which selects the built-in ranges.
    for (int id : xf_formats) kinds.push_back(classify_number_format(id, codes.value(id)));
    return kinds;
}

}  // namespace

CellRules read_cell_rules(Package& package, const QString& shared_strings_part, const QString& styles_part,
                          bool date1904) {
    CellRules rules;
    rules.strings = read_shared_strings(package, shared_strings_part);
    rules.styles = read_styles(package, styles_part);
    rules.date1904 = date1904;
    return rules;
}

Cell cell_of(const StoredCell& stored, const CellRules& rules, const QString& part) {
    const bool has_value = stored.has_value;
    const QString v = has_value ? QString::fromUtf8(stored.value) : QString();
    auto type_is = [&](QByteArrayView kind) { return same_bytes(stored.type, kind); };
    if (type_is("s")) {
        if (!has_value) return Cell();
        bool ok = false;
        const qint64 index = v.trimmed().toLongLong(&ok);
        // Valid indexes run from 0 to size() - 1. A bad one stops the reading rather than
        // importing a wrong or empty text.
        if (!ok || index < 0 || index >= rules.strings.size())
            fail(QStringLiteral("Arkusz „%1” jest uszkodzony: komórka %2 odwołuje się do "
                                "nieistniejącego tekstu.")
                     .arg(part, QString::fromUtf8(stored.ref)));
        // Escapes were already undone when the strings were read; a second pass would turn a
        // literal "_x000D_" into a CR.
        return CellText{QString::fromUtf8(rules.strings.at(index))};
    }
    if (type_is("inlineStr")) {
        if (stored.has_inline) return CellText{unescape_ooxml(QString::fromUtf8(stored.inline_text))};
        if (has_value) return CellText{unescape_ooxml(v)};
        return Cell();
    }
    if (type_is("str")) return has_value ? Cell(CellText{unescape_ooxml(v)}) : Cell();
    if (type_is("b")) {
        if (!has_value) return Cell();
        const QString b = v.trimmed().toLower();
        if (b == QLatin1String("1") || b == QLatin1String("true")) return CellBool{true};
        if (b == QLatin1String("0") || b == QLatin1String("false")) return CellBool{false};
        // An unknown boolean keeps its text as written instead of being guessed.
        return CellText{v};
    }
    if (type_is("e")) return has_value ? Cell(CellError{v}) : Cell();
    if (type_is("d")) {
        if (!has_value) return Cell();
        const QString iso = iso_date_prefix(v);
        if (iso.isEmpty()) return CellText{v};
        return CellDate{iso};
    }
    if (stored.type.isEmpty() || type_is("n")) {
        const QString text = v.trimmed();
        if (!has_value || text.isEmpty()) return Cell();
        bool ok = false;
        const double number = text.toDouble(&ok);
        // What does not parse as a finite number is kept as text, so its content is not lost.
        if (!ok || !std::isfinite(number)) return CellText{v};
        bool style_ok = false;
        const qint64 s = stored.style.toLongLong(&style_ok);
        // A missing, malformed or out-of-range style leaves the cell a number. So does a time
        // format: 0.5 shown as 12:00 stays 0.5.
        if (style_ok && s >= 0 && s < qint64(rules.styles.size()) &&
            rules.styles[size_t(s)] == NumberFormatKind::date) {
            const QString iso = date_of_serial(number, rules.date1904);
            // A serial outside the calendar range has no date and falls through to the number
            // below.
            if (!iso.isEmpty()) return CellDate{iso};
        }
        // The stored text travels with the double, so that the exact digits of long whole numbers
        // remain available.
        return CellNumber{number, text};
    }
    // A type not known here still yields its value, as plain text.
    return has_value ? Cell(CellText{v}) : Cell();
}

}  // namespace xlsx

}  // namespace mk
