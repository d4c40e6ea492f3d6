#include "exchange/xlsx_reader.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <memory>

namespace mk {

namespace {

[[noreturn]] void fail(const QString& message) { throw ReadError(message); }

QString not_a_workbook() {
    return QStringLiteral("Plik nie jest poprawnym skoroszytem XLSX (to nie jest archiwum ZIP "
                          "albo archiwum jest uszkodzone).");
}

// The ZIP package of a workbook. Parts are read whole, with their real
// decompressed size bounded while reading.
class Package {
public:
    explicit Package(QIODevice* device) : zip_(device) {
        if (!zip_.open(QuaZip::mdUnzip)) fail(not_a_workbook());
    }

    // The part's bytes; a null array when the package has no such part.
    QByteArray read(const QString& part_name) {
        QString name = part_name;
        while (name.startsWith(u'/')) name.remove(0, 1);
        if (!zip_.setCurrentFile(name, QuaZip::csInsensitive)) return QByteArray();
        QuaZipFileInfo64 info;
        if (zip_.getCurrentFileInfo(&info) && qint64(info.uncompressedSize) > read_limits::max_part_bytes)
            too_big(name);
        QuaZipFile file(&zip_);
        if (!file.open(QIODevice::ReadOnly)) fail(damaged(name));
        QByteArray data;
        char buffer[64 * 1024];
        for (;;) {
            const qint64 got = file.read(buffer, sizeof buffer);
            if (got < 0) fail(damaged(name));
            if (got == 0) break;
            if (qint64(data.size()) + got > read_limits::max_part_bytes) too_big(name);
            data.append(buffer, got);
        }
        file.close();
        if (file.getZipError() != UNZ_OK) fail(damaged(name));
        if (data.isNull()) data = QByteArray("");
        return data;
    }

private:
    [[noreturn]] static void too_big(const QString& name) {
        fail(QStringLiteral("Plik jest zbyt duży: część „%1” po rozpakowaniu przekracza %2 MB.")
                 .arg(name)
                 .arg(read_limits::max_part_bytes / (1024 * 1024)));
    }
    static QString damaged(const QString& name) {
        return QStringLiteral("Archiwum XLSX jest uszkodzone: nie można rozpakować części „%1”.").arg(name);
    }

    QuaZip zip_;
};

// A pull parser over one part that refuses DTDs (and so any entity
// declarations) and reports malformed XML with the part's name.
class Xml {
public:
    Xml(const QByteArray& data, QString part) : reader_(data), part_(std::move(part)) {
        reader_.setNamespaceProcessing(true);
    }

    // Next start or end element; false at the end of the document.
    bool next() {
        while (!reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::DTD)
                fail(QStringLiteral("Część „%1” skoroszytu zawiera deklarację DTD, której program "
                                    "nie przyjmuje.")
                         .arg(part_));
            if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement)
                return true;
        }
        check();
        return false;
    }
    bool at_start() const { return reader_.isStartElement(); }
    bool is_start(QStringView local) const { return reader_.isStartElement() && reader_.name() == local; }
    bool is_end(QStringView local) const { return reader_.isEndElement() && reader_.name() == local; }
    QXmlStreamAttributes attributes() const { return reader_.attributes(); }
    QString attribute(QStringView local) const {
        const auto attrs = reader_.attributes();
        for (const auto& a : attrs)
            if (a.name() == local && a.prefix().isEmpty()) return a.value().toString();
        return QString();
    }
    bool has_attribute(QStringView local) const {
        const auto attrs = reader_.attributes();
        for (const auto& a : attrs)
            if (a.name() == local && a.prefix().isEmpty()) return true;
        return false;
    }
    // Text of the current element, which must hold text only.
    QString text() {
        QString t;
        while (!reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)
                t += reader_.text();
            else if (token == QXmlStreamReader::EndElement)
                return t;
            else if (token == QXmlStreamReader::StartElement)
                skip();
        }
        check();
        return t;
    }
    // Skips the current element with everything inside it.
    void skip() {
        int depth = 1;
        while (depth > 0 && !reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::StartElement) ++depth;
            else if (token == QXmlStreamReader::EndElement) --depth;
        }
        check();
    }
    void check() const {
        if (reader_.hasError())
            fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny XML w wierszu %2: %3).")
                     .arg(part_)
                     .arg(reader_.lineNumber())
                     .arg(reader_.errorString()));
    }

private:
    QXmlStreamReader reader_;
    QString part_;
};

QString part_folder(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship target: relative to the source part's folder, or absolute
// from the package root when it starts with "/".
QString resolve_target(const QString& source_part, const QString& target) {
    QString path = target.startsWith(u'/') ? target.mid(1) : part_folder(source_part) + u'/' + target;
    path = QDir::cleanPath(path);
    while (path.startsWith(u'/')) path.remove(0, 1);
    return path;
}

QString rels_of(const QString& part) {
    const QString folder = part_folder(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

struct Relationship {
    QString target;  // resolved part name
    QString type;
};

QHash<QString, Relationship> read_relationships(Package& package, const QString& source_part) {
    QHash<QString, Relationship> rels;
    const QString name = rels_of(source_part);
    const QByteArray data = package.read(name);
    if (data.isNull()) return rels;
    Xml xml(data, name);
    while (xml.next()) {
        if (!xml.is_start(u"Relationship")) continue;
        if (xml.attribute(u"TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        rels.insert(xml.attribute(u"Id"),
                    Relationship{resolve_target(source_part, xml.attribute(u"Target")), xml.attribute(u"Type")});
    }
    return rels;
}

QString first_of_type(const QHash<QString, Relationship>& rels, QLatin1String type_suffix) {
    for (const auto& r : rels)
        if (r.type.endsWith(type_suffix)) return r.target;
    return QString();
}

struct SheetEntry {
    QString name;
    QString part;
};

struct Workbook {
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    QString shared_strings;
    QString styles;
};

Workbook read_workbook(Package& package) {
    QString workbook_part = first_of_type(read_relationships(package, QString()),
                                          QLatin1String("/officeDocument"));
    if (workbook_part.isEmpty()) workbook_part = QStringLiteral("xl/workbook.xml");
    const QByteArray data = package.read(workbook_part);
    if (data.isNull())
        fail(QStringLiteral("Plik nie jest skoroszytem XLSX: brak części „%1”.").arg(workbook_part));
    const auto rels = read_relationships(package, workbook_part);

    Workbook wb;
    Xml xml(data, workbook_part);
    while (xml.next()) {
        if (xml.is_start(u"workbookPr")) {
            const QString v = xml.attribute(u"date1904").trimmed().toLower();
            wb.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.is_start(u"sheet")) {
            QString rid;
            const auto attrs = xml.attributes();
            for (const auto& a : attrs)
                if (a.name() == u"id" && !a.namespaceUri().isEmpty()) rid = a.value().toString();
            const auto it = rels.constFind(rid);
            if (it != rels.constEnd() && (it->type.endsWith(QLatin1String("/chartsheet")) ||
                                          it->type.endsWith(QLatin1String("/dialogsheet"))))
                continue;  // not a worksheet
            wb.sheets.push_back({xml.attribute(u"name"), it == rels.constEnd() ? QString() : it->target});
        }
    }
    wb.shared_strings = first_of_type(rels, QLatin1String("/sharedStrings"));
    if (wb.shared_strings.isEmpty()) wb.shared_strings = QStringLiteral("xl/sharedStrings.xml");
    wb.styles = first_of_type(rels, QLatin1String("/styles"));
    if (wb.styles.isEmpty()) wb.styles = QStringLiteral("xl/styles.xml");
    return wb;
}

bool is_hex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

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
                out += text[i];
                continue;
            }
            out += QChar(code);
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text of a rich or plain string element (<si>, <is>): the <t> texts
// joined, phonetic runs left out. The reader stands on the start element.
QString read_string_item(Xml& xml, QStringView end_name) {
    QString text;
    while (xml.next()) {
        if (xml.is_end(end_name)) break;
        if (xml.is_start(u"rPh")) xml.skip();
        else if (xml.is_start(u"t")) text += xml.text();
    }
    return unescape_ooxml(text);
}

std::vector<QString> read_shared_strings(Package& package, const QString& part) {
    std::vector<QString> strings;
    const QByteArray data = package.read(part);
    if (data.isNull()) return strings;
    Xml xml(data, part);
    while (xml.next()) {
        if (!xml.is_start(u"si")) continue;
        if (qint64(strings.size()) >= read_limits::max_cells)
            fail(QStringLiteral("Skoroszyt zawiera zbyt wiele tekstów (więcej niż %1).").arg(read_limits::max_cells));
        strings.push_back(read_string_item(xml, u"si"));
    }
    return strings;
}

// Kind of number format of every cell style (index = the cell's s).
std::vector<NumberFormatKind> read_styles(Package& package, const QString& part) {
    std::vector<NumberFormatKind> kinds;
    const QByteArray data = package.read(part);
    if (data.isNull()) return kinds;
    QHash<int, QString> codes;
    std::vector<int> xf_formats;
    Xml xml(data, part);
    bool in_cell_xfs = false;
    while (xml.next()) {
        if (xml.is_start(u"numFmt")) {
            codes.insert(xml.attribute(u"numFmtId").toInt(), xml.attribute(u"formatCode"));
        } else if (xml.is_start(u"cellXfs")) {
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
    for (int id : xf_formats) kinds.push_back(classify_number_format(id, codes.value(id)));
    return kinds;
}

// Column (from 1) and row (from 1, 0 when absent) of a reference like "AB12".
// Read from the bytes: any byte outside ASCII ends the reference as invalid.
bool parse_reference(QByteArrayView ref, qint64& column, qint64& row) {
    column = 0;
    row = 0;
    qsizetype i = 0;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < ref.size() && letter(ref[i])) {
        const char u = ref[i] >= 'a' ? char(ref[i] - ('a' - 'A')) : ref[i];
        column = column * 26 + (u - 'A' + 1);
        if (column > read_limits::max_columns) return false;
        ++i;
    }
    if (column == 0) return false;
    while (i < ref.size() && digit(ref[i])) {
        row = row * 10 + (ref[i] - '0');
        if (row > read_limits::max_rows) return false;
        ++i;
    }
    return i == ref.size();
}

[[noreturn]] void too_large_sheet() {
    fail(QStringLiteral("Arkusz jest zbyt duży: program przyjmuje najwyżej %1 wierszy, %2 kolumn "
                        "i %3 komórek.")
             .arg(read_limits::max_rows)
             .arg(read_limits::max_columns)
             .arg(read_limits::max_cells));
}

QString iso_date_prefix(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 10) return QString();
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? t[i] != u'-' : (t[i] < u'0' || t[i] > u'9')) return QString();
    }
    if (t.size() > 10 && t[10] != u'T' && t[10] != u' ') return QString();
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? t.left(10) : QString();
}

// Names, keys and cell types are compared several times for every cell and
// are a few bytes long: sizes first, then a plain loop, no library call.
bool same_bytes(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The worksheet is by far the largest part (tens of megabytes for a large
// register) and a general XML parser spends seconds on it, so it is read by
// this small scanner of the few constructs a worksheet uses: tags with
// attributes, text with the predefined and numeric character references,
// CDATA, comments and processing instructions. DTDs are refused.
class SheetScanner {
public:
    SheetScanner(const QByteArray& data, QString part) : data_(data), part_(std::move(part)) {
        p_ = data_.constData();
        end_ = p_ + data_.size();
    }

    enum class Token { start, end, text, done };

    // Next token; a self-closing tag gives `start` with self_closing set and
    // then `end`.
    Token next() {
        if (pending_end_) {
            pending_end_ = false;
            self_closing = false;
            return Token::end;
        }
        self_closing = false;
        if (p_ >= end_) {
            if (depth_ != 0) broken();  // elements left open
            return Token::done;
        }
        if (*p_ != '<') {
            const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
            const char* stop = lt ? lt : end_;
            decode(p_, stop, text);
            p_ = stop;
            return Token::text;
        }
        if (starts_with("<?")) {
            skip_past("?>");
            return next();
        }
        if (starts_with("<!--")) {
            skip_past("-->");
            return next();
        }
        if (starts_with("<![CDATA[")) {
            const char* from = p_ + 9;
            const char* close = find(from, "]]>");
            text = QByteArray(from, close - from);
            p_ = close + 3;
            return Token::text;
        }
        if (starts_with("<!"))
            fail(QStringLiteral("Część „%1” skoroszytu zawiera deklarację DTD, której program nie przyjmuje.").arg(part_));
        const bool closing = p_ + 1 < end_ && p_[1] == '/';
        p_ += closing ? 2 : 1;
        const char* name_start = p_;
        while (p_ < end_ && !is_space(*p_) && *p_ != '>' && *p_ != '/') ++p_;
        read_name(name_start, p_);
        attributes.clear();
        for (;;) {
            while (p_ < end_ && is_space(*p_)) ++p_;
            if (p_ >= end_) broken();
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '>') {
                p_ += 2;
                if (closing) broken();
                self_closing = true;
                pending_end_ = true;
                break;
            }
            if (closing) broken();
            const char* an = p_;
            while (p_ < end_ && *p_ != '=' && !is_space(*p_) && *p_ != '>' && *p_ != '/') ++p_;
            const char* an_end = p_;
            while (p_ < end_ && is_space(*p_)) ++p_;
            if (p_ >= end_ || *p_ != '=') broken();
            ++p_;
            while (p_ < end_ && is_space(*p_)) ++p_;
            if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) broken();
            const char quote = *p_++;
            const char* v = p_;
            const char* close = static_cast<const char*>(std::memchr(p_, quote, size_t(end_ - p_)));
            if (!close) broken();
            p_ = close + 1;
            // Only unprefixed attributes matter here (r, t, s).
            if (std::memchr(an, ':', size_t(an_end - an))) continue;
            QByteArray value;
            decode(v, close, value);
            attributes.push_back({QByteArray::fromRawData(an, an_end - an), value});
        }
        if (closing) {
            if (--depth_ < 0) broken();
            return Token::end;
        }
        if (!self_closing) ++depth_;
        return Token::start;
    }

    bool name_is(QByteArrayView local) const { return same_bytes(name, local); }
    QByteArray attribute(QByteArrayView key) const {
        for (const auto& [k, v] : attributes)
            if (same_bytes(k, key)) return v;
        return QByteArray();
    }

    QByteArray name;  // local name of the current tag
    QByteArray text;  // decoded text of a text token
    std::vector<std::pair<QByteArray, QByteArray>> attributes;
    bool self_closing = false;

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool starts_with(const char* s) const {
        const size_t n = std::strlen(s);
        return size_t(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }
    const char* find(const char* from, const char* s) const {
        const size_t n = std::strlen(s);
        for (const char* q = from; q + n <= end_; ++q) {
            q = static_cast<const char*>(std::memchr(q, s[0], size_t(end_ - q)));
            if (!q || q + n > end_) break;
            if (std::memcmp(q, s, n) == 0) return q;
        }
        broken();
    }
    void skip_past(const char* s) { p_ = find(p_ + 2, s) + std::strlen(s); }
    void read_name(const char* from, const char* to) {
        if (from == to) broken();
        const char* colon = static_cast<const char*>(std::memchr(from, ':', size_t(to - from)));
        if (colon) from = colon + 1;
        name = QByteArray::fromRawData(from, to - from);
    }
    // The text between from and to with references resolved; a view into
    // the part's bytes when it holds none.
    void decode(const char* from, const char* to, QByteArray& out) {
        if (!std::memchr(from, '&', size_t(to - from))) {
            out = QByteArray::fromRawData(from, to - from);
            return;
        }
        QByteArray& saved = text;
        QByteArray scratch;
        std::swap(saved, scratch);
        append_decoded(from, to);
        std::swap(saved, scratch);
        out = scratch;
    }
    void append_decoded(const char* from, const char* to) {
        while (from < to) {
            const char* amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from)));
            if (!amp) {
                text.append(from, to - from);
                return;
            }
            text.append(from, amp - from);
            const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(to - amp)));
            if (!semi || semi - amp > 12) broken();
            const QByteArray ref(amp + 1, semi - amp - 1);
            if (ref == "lt") text += '<';
            else if (ref == "gt") text += '>';
            else if (ref == "amp") text += '&';
            else if (ref == "quot") text += '"';
            else if (ref == "apos") text += '\'';
            else if (ref.startsWith('#')) {
                bool ok = false;
                const uint code = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) broken();
                const char32_t c32 = char32_t(code);
                text += QString::fromUcs4(&c32, 1).toUtf8();
            } else {
                broken();  // no other entity can be declared without a DTD
            }
            from = semi + 1;
        }
    }
    [[noreturn]] void broken() const {
        const qsizetype offset = qsizetype(std::min(p_, end_) - data_.constData());
        fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny XML w pobliżu bajtu %2).")
                 .arg(part_)
                 .arg(offset));
    }

    const QByteArray& data_;
    QString part_;
    const char* p_;
    const char* end_;
    bool pending_end_ = false;
    qint64 depth_ = 0;
};

SheetRows read_sheet(Package& package, const QString& part, const std::vector<QString>& strings,
                     const std::vector<NumberFormatKind>& styles, bool date1904, int keep_columns) {
    QByteArray data = package.read(part);
    if (data.isNull()) fail(QStringLiteral("Skoroszyt jest uszkodzony: brak części arkusza „%1”.").arg(part));
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // UTF-16 parts are rare; the scanner reads UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf16);
        data = QString(decoder(data)).toUtf8();
        const qsizetype decl = data.indexOf("?>");
        if (data.startsWith("<?xml") && decl > 0) data.remove(0, decl + 2);
    }

    SheetRows rows;
    qint64 last_row = 0;
    qint64 row_counter = 0;
    qint64 col_counter = 0;
    qint64 cells = 0;
    SheetScanner xml(data, part);
    bool in_data = false;

    // The cell being read.
    bool in_cell = false;
    qint64 row = 0, column = 0;
    QByteArray type, style, ref;
    QByteArray value, inline_text;
    bool has_value = false, has_inline = false;
    enum class Capture { none, value, inline_text } capture = Capture::none;
    bool in_inline = false;
    int phonetic_depth = 0;

    auto type_is = [&](QByteArrayView kind) { return same_bytes(type, kind); };
    auto finish_cell = [&] {
        last_row = std::max(last_row, row);
        if (column > keep_columns) return;
        const QString v = has_value ? QString::fromUtf8(value) : QString();
        Cell cell;
        if (type_is("s")) {
            if (has_value) {
                bool ok = false;
                const qint64 index = v.trimmed().toLongLong(&ok);
                if (!ok || index < 0 || index >= qint64(strings.size()))
                    fail(QStringLiteral("Arkusz „%1” jest uszkodzony: komórka %2 odwołuje się do "
                                        "nieistniejącego tekstu.")
                             .arg(part, QString::fromUtf8(ref)));
                cell = CellText{strings[size_t(index)]};
            }
        } else if (type_is("inlineStr")) {
            if (has_inline) cell = CellText{unescape_ooxml(QString::fromUtf8(inline_text))};
            else if (has_value) cell = CellText{unescape_ooxml(v)};
        } else if (type_is("str")) {
            if (has_value) cell = CellText{unescape_ooxml(v)};
        } else if (type_is("b")) {
            if (has_value) {
                const QString b = v.trimmed().toLower();
                if (b == QLatin1String("1") || b == QLatin1String("true")) cell = CellBool{true};
                else if (b == QLatin1String("0") || b == QLatin1String("false")) cell = CellBool{false};
                else cell = CellText{v};
            }
        } else if (type_is("e")) {
            if (has_value) cell = CellError{v};
        } else if (type_is("d")) {
            if (has_value) {
                const QString iso = iso_date_prefix(v);
                if (iso.isEmpty()) cell = CellText{v};
                else cell = CellDate{iso};
            }
        } else if (type.isEmpty() || type_is("n")) {
            const QString stored = v.trimmed();
            if (has_value && !stored.isEmpty()) {
                bool ok = false;
                const double number = stored.toDouble(&ok);
                if (!ok || !std::isfinite(number)) {
                    cell = CellText{v};
                } else {
                    cell = CellNumber{number, stored};
                    bool style_ok = false;
                    const qint64 s = style.toLongLong(&style_ok);
                    if (style_ok && s >= 0 && s < qint64(styles.size()) &&
                        styles[size_t(s)] == NumberFormatKind::date) {
                        const QString iso = date_of_serial(number, date1904);
                        if (!iso.isEmpty()) cell = CellDate{iso};
                    }
                }
            }
        } else if (has_value) {
            cell = CellText{v};
        }
        if (size_t(row) > rows.size()) rows.resize(size_t(row));
        CellRow& target = rows[size_t(row - 1)];
        if (size_t(column) > target.size()) target.resize(size_t(column));
        target[size_t(column - 1)] = std::move(cell);
    };

    for (;;) {
        const auto token = xml.next();
        if (token == SheetScanner::Token::done) break;
        if (token == SheetScanner::Token::text) {
            // Usually one text token: kept as it is (a view into the part,
            // mostly) instead of copied.
            auto take = [&](QByteArray& into) {
                if (into.isEmpty()) into = xml.text;
                else into += xml.text;
            };
            if (capture == Capture::value) take(value);
            else if (capture == Capture::inline_text && phonetic_depth == 0) take(inline_text);
            continue;
        }
        const bool start = token == SheetScanner::Token::start;
        if (xml.name_is("sheetData")) {
            in_data = start;
            continue;
        }
        if (!in_data) continue;
        if (!in_cell) {
            if (start && xml.name_is("row")) {
                const QByteArray r = xml.attribute("r");
                if (r.isEmpty()) {
                    ++row_counter;
                } else {
                    bool ok = false;
                    row_counter = r.trimmed().toLongLong(&ok);
                    if (!ok || row_counter < 1)
                        fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny numer wiersza „%2”.")
                                 .arg(part, QString::fromUtf8(r)));
                }
                if (row_counter > read_limits::max_rows) too_large_sheet();
                col_counter = 0;
            } else if (start && xml.name_is("c")) {
                in_cell = true;
                row = row_counter;
                ref = xml.attribute("r");
                if (ref.isEmpty()) {
                    column = ++col_counter;
                    if (row == 0) row = row_counter = 1;
                } else {
                    qint64 ref_row = 0;
                    if (!parse_reference(ref, column, ref_row)) {
                        if (column > read_limits::max_columns || ref_row > read_limits::max_rows) too_large_sheet();
                        fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny adres komórki „%2”.")
                                 .arg(part, QString::fromUtf8(ref)));
                    }
                    if (ref_row > 0) row = ref_row;
                    else if (row == 0) row = row_counter = 1;
                    col_counter = column;
                }
                if (column > read_limits::max_columns || row > read_limits::max_rows) too_large_sheet();
                if (++cells > read_limits::max_cells) too_large_sheet();
                type = xml.attribute("t");
                style = xml.attribute("s");
                value.clear();
                inline_text.clear();
                has_value = has_inline = in_inline = false;
                phonetic_depth = 0;
                capture = Capture::none;
            }
            continue;
        }
        // Inside a cell.
        if (xml.name_is("c") && !start) {
            in_cell = false;
            capture = Capture::none;
            finish_cell();
        } else if (xml.name_is("v") && !in_inline) {
            capture = start ? Capture::value : Capture::none;
            if (start) {
                value.clear();
                has_value = true;
            }
        } else if (xml.name_is("is")) {
            in_inline = start;
            if (start) has_inline = true;
        } else if (in_inline && xml.name_is("rPh")) {
            phonetic_depth += start ? 1 : -1;
            if (phonetic_depth < 0) phonetic_depth = 0;
        } else if (in_inline && xml.name_is("t")) {
            capture = start ? Capture::inline_text : Capture::none;
        }
    }
    if (in_cell) fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (niedokończona komórka).").arg(part));
    rows.resize(size_t(last_row));
    return rows;
}

SheetRows read_package(QIODevice* device, int keep_columns) {
    Package package(device);
    const Workbook wb = read_workbook(package);
    const SheetEntry* chosen = nullptr;
    if (wb.sheets.empty()) fail(QStringLiteral("Skoroszyt nie zawiera żadnego arkusza."));
    if (wb.sheets.size() == 1) {
        chosen = &wb.sheets.front();
    } else {
        for (const auto& s : wb.sheets)
            if (s.name == QLatin1String("Metrykant")) {
                chosen = &s;
                break;
            }
        if (!chosen)
            fail(QStringLiteral("Skoroszyt ma kilka arkuszy, a żaden z nich nie nosi nazwy „Metrykant”."));
    }
    if (chosen->part.isEmpty())
        fail(QStringLiteral("Skoroszyt jest uszkodzony: nie można odnaleźć arkusza „%1”.").arg(chosen->name));
    const auto strings = read_shared_strings(package, wb.shared_strings);
    const auto styles = read_styles(package, wb.styles);
    return read_sheet(package, chosen->part, strings, styles, wb.date1904, keep_columns);
}

}  // namespace

NumberFormatKind classify_number_format(int id, const QString& code) {
    if (code.isEmpty()) {
        if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 ||
            (id >= 50 && id <= 58) || (id >= 71 && id <= 74))
            return NumberFormatKind::date;
        if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) ||
            (id >= 75 && id <= 81))
            return NumberFormatKind::time;
        return NumberFormatKind::number;
    }
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].toLower().unicode();
        if (c == u';') break;  // first section only
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0) break;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0) break;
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
    if (date) return NumberFormatKind::date;
    if (time) return NumberFormatKind::time;
    if (month) return NumberFormatKind::date;
    return NumberFormatKind::number;
}

QString date_of_serial(double serial, bool date1904) {
    if (!std::isfinite(serial)) return QString();
    // Round to the millisecond first, as spreadsheet programs do.
    const double day = std::floor(serial + 0.5 / 86400000.0);
    if (date1904) {
        if (day < 0 || day > 2957003) return QString();
        return QDate(1904, 1, 1).addDays(qint64(day)).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (day < 1 || day > 2958465) return QString();
    if (day == 60) return QStringLiteral("1900-02-29");  // the day the 1900 system invents
    const QDate base = day < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return base.addDays(qint64(day)).toString(QStringLiteral("yyyy-MM-dd"));
}

SheetRows read_xlsx_data(const QByteArray& data, int keep_columns) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return read_package(&buffer, keep_columns);
}

SheetRows read_xlsx_file(const QString& path, int keep_columns) {
    QFile file(path);
    open_exchange_file(file);
    return read_package(&file, keep_columns);
}

}  // namespace mk
