#include "core/exchange/csv.h"

#include "core/exchange/csv_special_bytes_swar.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace mk {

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
        if (!has_csv_special_byte(src, n)) {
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

[[noreturn]] void not_utf8() {
    throw ReadError(QStringLiteral(
        "Plik nie jest zapisany w kodowaniu UTF-8 (zawiera bajty, które nie są poprawnym "
        "tekstem UTF-8). Zapisz go ponownie jako CSV w kodowaniu UTF-8."));
}

[[noreturn]] void too_large_file() {
    throw ReadError(QStringLiteral("Plik jest zbyt duży (więcej niż %1 MB).")
                        .arg(read_limits::max_file_bytes / (1024 * 1024)));
}

// Where the last complete UTF-8 sequence of `bytes` ends: a sequence cut
// by the end of a chunk waits for the rest of it in the next one.
qsizetype complete_utf8_end(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const quint8 c = quint8(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;  // not UTF-8 anyway; the decoder says so
}

}  // namespace

CsvReader::CsvReader(std::unique_ptr<QIODevice> device, qint64 chunk_bytes)
    : device_(std::move(device)), chunk_bytes_(std::max<qint64>(chunk_bytes, 1)) {}

namespace {

// UTF-16 units of UTF-8 bytes: the record limit counts characters as
// the rest of the program does.
qsizetype utf16_length(const char* p, qsizetype n) {
    qsizetype units = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 c = quint8(p[i]);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;  // a surrogate pair
    }
    return units;
}

}  // namespace

void CsvReader::read_more() {
    const qsizetype left = bytes_.size() - pos_;
    if (left > read_limits::max_record_chars && utf16_length(bytes_.constData() + pos_, left) > read_limits::max_record_chars)
        throw ReadError(QStringLiteral("Rekord pliku CSV zaczynający się w wierszu %1 jest zbyt długi "
                                       "(więcej niż %2 znaków).")
                            .arg(line_)
                            .arg(read_limits::max_record_chars));
    QByteArray bytes = cut_sequence_;
    cut_sequence_.clear();
    const QByteArray chunk = device_->read(chunk_bytes_);
    if (const auto* file = qobject_cast<QFileDevice*>(device_.get()); file && file->error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("Odczyt pliku „%1” nie powiódł się.").arg(file->fileName()));
    if (chunk.isEmpty()) at_end_ = true;
    if (device_->pos() > read_limits::max_file_bytes) too_large_file();
    bytes += chunk;
    if (!at_end_) {
        const qsizetype complete = complete_utf8_end(bytes);
        cut_sequence_ = bytes.mid(complete);
        bytes.truncate(complete);
    }
    // The text stays UTF-8 all the way to the database; it is only checked
    // here. A sequence cut off at the end of the file is an error. The byte
    // order mark is kept, so that it stays in the first field.
    if (!QByteArrayView(bytes).isValidUtf8()) not_utf8();
    QByteArray text;
    text.reserve(left + bytes.size());
    text.append(bytes_.constData() + pos_, left);
    text.append(bytes);
    bytes_ = std::move(text);
    pos_ = 0;
}

// One record from pos_ on, as views into bytes_ and copied_. Needs more
// text when the record, or what ends it, may go on past the bytes read.
CsvReader::Step CsvReader::parse_record() {
    const char* p = bytes_.constData();
    const qsizetype n = bytes_.size();
    qsizetype i = pos_;
    if (i >= n) return at_end_ ? Step::end : Step::need_more;
    pieces_.clear();
    copied_.clear();
    // A field views the bytes; only a field with a doubled quote or text
    // after its closing quote is copied to `copied_`.
    bool copied = false;
    qsizetype copy_from = 0;
    qsizetype line = line_;
    qsizetype view_start = i;
    auto end_field = [&](qsizetype end) {
        if (copied) {
            pieces_.push_back({true, copy_from, copied_.size() - copy_from});
            copied = false;
        } else {
            pieces_.push_back({false, view_start, std::max<qsizetype>(end - view_start, 0)});
        }
    };
    auto start_copy = [&](qsizetype from, qsizetype to) {
        if (copied) return;
        copy_from = copied_.size();
        copied_.append(p + from, to - from);
        copied = true;
    };
    auto plain_end = [&](qsizetype from) {
        while (from < n && p[from] != ',' && p[from] != '\r' && p[from] != '\n') ++from;
        return from;
    };

    for (;;) {
        view_start = i;
        qsizetype view_end;
        if (i < n && p[i] == '"') {
            // Quoted field.
            view_start = ++i;
            for (;;) {
                if (i >= n) {
                    if (!at_end_) return Step::need_more;
                    throw ReadError(QStringLiteral(
                        "Plik CSV jest uszkodzony: pole otwarte cudzysłowem w wierszu %1 "
                        "nie zostało zamknięte do końca pliku.")
                                        .arg(line_));
                }
                const char ch = p[i];
                if (ch == '"') {
                    if (i + 1 >= n && !at_end_) return Step::need_more;  // maybe a doubled quote
                    if (i + 1 < n && p[i + 1] == '"') {
                        start_copy(view_start, i);
                        copied_ += '"';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (ch == '\r' && i + 1 >= n && !at_end_) return Step::need_more;
                if (ch == '\n' || (ch == '\r' && !(i + 1 < n && p[i + 1] == '\n'))) ++line;
                if (copied) copied_ += ch;
                ++i;
            }
            view_end = i++;  // the closing quote
            // Text after the closing quote is kept as written.
            const qsizetype tail = i;
            i = plain_end(i);
            if (i >= n && !at_end_) return Step::need_more;
            if (i > tail) {
                start_copy(view_start, view_end);
                copied_.append(p + tail, i - tail);
            }
        } else {
            i = plain_end(i);
            if (i >= n && !at_end_) return Step::need_more;
            view_end = i;
        }
        if (i >= n) {
            end_field(view_end);  // the last record had no line end
            pos_ = i;
            return Step::record;
        }
        if (p[i] == ',') {
            end_field(view_end);
            ++i;
            if (i >= n) {
                if (!at_end_) return Step::need_more;
                // A trailing separator leaves one more empty field.
                view_start = i;
                end_field(i);
                pos_ = i;
                return Step::record;
            }
            continue;
        }
        // Record end: CR LF, LF or CR.
        if (p[i] == '\r' && i + 1 >= n && !at_end_) return Step::need_more;
        end_field(view_end);
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        pos_ = i + 1;
        line_ = line + 1;
        return Step::record;
    }
}

bool CsvReader::next_record(qint64& number) {
    for (;;) {
        switch (parse_record()) {
        case Step::record:
            cells_ += qint64(pieces_.size());
            if (cells_ > read_limits::max_cells) too_many_cells();
            if (records_ >= read_limits::max_rows) too_many_rows();
            number = ++records_;
            return true;
        case Step::end:
            return false;
        case Step::need_more:
            read_more();
            break;
        }
    }
}

QByteArrayView CsvReader::piece(const Piece& f) const {
    return QByteArrayView((f.copied ? copied_.constData() : bytes_.constData()) + f.from, f.size);
}

bool CsvReader::next_utf8_row(std::vector<QByteArrayView>& fields, qint64& number) {
    if (!next_record(number)) return false;
    fields.clear();
    for (const Piece& f : pieces_) fields.push_back(piece(f));
    return true;
}

namespace {

// fromUtf8 drops a leading byte order mark; this keeps it.
QString text_of(QByteArrayView utf8) {
    if (!starts_with_bom(utf8)) return QString::fromUtf8(utf8);
    return QChar(0xFEFF) + QString::fromUtf8(utf8.sliced(3));
}

}  // namespace

bool CsvReader::next_row(CellRow& row, qint64& number) {
    if (!next_record(number)) return false;
    row.clear();
    for (const Piece& f : pieces_) {
        if (f.size == 0)
            row.emplace_back(CellText{});
        else
            row.emplace_back(CellText{text_of(piece(f))});
    }
    return true;
}

std::unique_ptr<RowReader> open_csv_file(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    open_exchange_file(*file);
    return std::make_unique<CsvReader>(std::move(file));
}

std::unique_ptr<RowReader> open_csv_data(const QByteArray& data, qint64 chunk_bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return std::make_unique<CsvReader>(std::move(buffer), chunk_bytes);
}

SheetRows parse_csv(const QByteArray& data, qint64 chunk_bytes) {
    const auto reader = open_csv_data(data, chunk_bytes);
    return read_all_rows(*reader);
}

SheetRows read_csv_file(const QString& path) {
    const auto reader = open_csv_file(path);
    return read_all_rows(*reader);
}

}  // namespace mk
