#include "exchange/csv.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace mk {

namespace {

constexpr quint64 byte_ones = 0x0101010101010101ull;
constexpr quint64 byte_highs = 0x8080808080808080ull;

// Whether one of the eight bytes of `word` is `c` (the usual zero-byte
// test on word ^ c...c).
constexpr bool has_byte(quint64 word, char c) {
    const quint64 x = word ^ (byte_ones * quint8(c));
    return ((x - byte_ones) & ~x & byte_highs) != 0;
}

constexpr bool is_special(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// Whether the field needs quotes. Eight bytes at a time: this test runs
// over every byte of an export.
bool needs_quotes(const char* p, qsizetype n) {
    if (n < 8) {
        for (qsizetype i = 0; i < n; ++i)
            if (is_special(p[i])) return true;
        return false;
    }
    auto special_in = [](const char* at) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        return has_byte(word, ',') || has_byte(word, '"') || has_byte(word, '\r') || has_byte(word, '\n');
    };
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        if (special_in(p + i)) return true;
    // The last bytes as one word that overlaps the ones already seen.
    return i < n && special_in(p + n - 8);
}

}  // namespace

void append_csv_record_utf8(QByteArray& out, const std::vector<QByteArrayView>& fields) {
    // Room for the worst case (every byte a quote, doubled), then filled
    // through a pointer: no growth check per byte or per field.
    qsizetype room = 2;
    for (const QByteArrayView f : fields) room += 2 * f.size() + 3;
    const qsizetype old_size = out.size();
    out.resize(old_size + room);
    char* dst = out.data() + old_size;
    bool first = true;
    for (const QByteArrayView f : fields) {
        if (!first) *dst++ = ',';
        first = false;
        const char* src = f.data();
        const qsizetype n = f.size();
        if (!needs_quotes(src, n)) {
            if (n) std::memcpy(dst, src, size_t(n));
            dst += n;
            continue;
        }
        *dst++ = '"';
        for (const char* end = src + n; src < end; ++src) {
            if (*src == '"') *dst++ = '"';
            *dst++ = *src;
        }
        *dst++ = '"';
    }
    *dst++ = '\r';
    *dst++ = '\n';
    out.resize(dst - out.constData());
}

void append_csv_record(QByteArray& out, const QStringList& fields) {
    // Stateless, so that a lone surrogate at a field's end becomes U+FFFD
    // there instead of being held back for the next field.
    QStringEncoder to_utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(fields.size()));
    for (const QString& f : fields) utf8.push_back(to_utf8(f));
    append_csv_record_utf8(out, std::vector<QByteArrayView>(utf8.begin(), utf8.end()));
}

namespace {

[[noreturn]] void too_many_rows() {
    throw ReadError(QStringLiteral("Plik ma zbyt wiele wierszy (więcej niż %1).")
                        .arg(read_limits::max_rows));
}

[[noreturn]] void too_many_cells() {
    throw ReadError(QStringLiteral("Plik ma zbyt wiele pól (więcej niż %1).")
                        .arg(read_limits::max_cells));
}

}  // namespace

SheetRows parse_csv(const QByteArray& data) {
    // The byte order mark is kept, so that it stays in the first field.
    // Stateless, so that a multi-byte sequence cut off at the end of the
    // file counts as an error instead of being dropped silently.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    auto decoded = std::make_shared<QString>(decoder(data));
    if (decoder.hasError())
        throw ReadError(QStringLiteral(
            "Plik nie jest zapisany w kodowaniu UTF-8 (zawiera bajty, które nie są poprawnym "
            "tekstem UTF-8). Zapisz go ponownie jako CSV w kodowaniu UTF-8."));
    const std::shared_ptr<const QString> text = std::move(decoded);

    SheetRows rows;
    CellRow record;
    record.reserve(27);
    // A field is a view into `text` from `view_start` on; only a field with
    // a doubled quote or text after its closing quote is copied to `field`.
    bool copied = false;
    QString field;
    qsizetype view_start = 0;
    qint64 cells = 0;
    const QChar* p = text->constData();
    const qsizetype n = text->size();
    qsizetype i = 0;
    qsizetype record_start_line = 1;
    qsizetype line = 1;

    // Ends the field that runs from the field's start (or the copy) to `end`.
    auto end_field = [&](qsizetype end) {
        if (++cells > read_limits::max_cells) too_many_cells();
        if (copied) {
            record.emplace_back(CellText{field});
            field.clear();
            copied = false;
        } else if (end > view_start) {
            record.emplace_back(CellText{QString::fromRawData(p + view_start, end - view_start), text});
        } else {
            record.emplace_back(CellText{});
        }
    };
    auto end_record = [&](qsizetype end) {
        end_field(end);
        if (qint64(rows.size()) >= read_limits::max_rows) too_many_rows();
        rows.push_back(std::move(record));
        record = CellRow();
        record.reserve(27);
    };

    while (i < n) {
        view_start = i;
        qsizetype view_end;
        if (p[i] == u'"') {
            // Quoted field.
            view_start = ++i;
            for (;;) {
                if (i >= n)
                    throw ReadError(QStringLiteral(
                        "Plik CSV jest uszkodzony: pole otwarte cudzysłowem w wierszu %1 "
                        "nie zostało zamknięte do końca pliku.")
                                        .arg(record_start_line));
                const QChar ch = p[i];
                if (ch == u'"') {
                    if (i + 1 < n && p[i + 1] == u'"') {
                        if (!copied) field.append(p + view_start, i - view_start);
                        copied = true;
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (ch == u'\n' || (ch == u'\r' && !(i + 1 < n && p[i + 1] == u'\n'))) ++line;
                if (copied) field += ch;
                ++i;
            }
            view_end = i++;  // the closing quote
            // Text after the closing quote is kept as written.
            const qsizetype tail = i;
            while (i < n && p[i] != u',' && p[i] != u'\r' && p[i] != u'\n') ++i;
            if (i > tail) {
                if (!copied) field.append(p + view_start, view_end - view_start);
                copied = true;
                field.append(p + tail, i - tail);
            }
        } else {
            while (i < n && p[i] != u',' && p[i] != u'\r' && p[i] != u'\n') ++i;
            view_end = i;
        }
        if (i >= n) {
            end_record(view_end);  // the last record had no line end
            return rows;
        }
        if (p[i] == u',') {
            end_field(view_end);
            ++i;
            if (i >= n) {
                // A trailing separator leaves one more empty field.
                view_start = i;
                end_record(i);
                return rows;
            }
            continue;
        }
        // Record end: CR LF, LF or CR.
        end_record(view_end);
        if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
        ++i;
        ++line;
        record_start_line = line;
    }
    return rows;
}

SheetRows read_csv_file(const QString& path) {
    QFile file(path);
    open_exchange_file(file);
    const QByteArray data = file.read(read_limits::max_file_bytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("Odczyt pliku „%1” nie powiódł się.").arg(path));
    if (data.size() > read_limits::max_file_bytes)
        throw ReadError(QStringLiteral("Plik jest zbyt duży (więcej niż %1 MB).")
                            .arg(read_limits::max_file_bytes / (1024 * 1024)));
    return parse_csv(data);
}

}  // namespace mk
