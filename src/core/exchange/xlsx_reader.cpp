#include "core/exchange/xlsx_reader.h"

#include "core/exchange/import_cell_rules.h"
#include "core/exchange/xlsx_cells.h"
#include "core/exchange/xlsx_package.h"
#include "core/exchange/xlsx_scanner.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mk {

namespace {

using xlsx::ByteSource;
using xlsx::fail;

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

// A text of the cell being read: a view of the scanner's chunk while it is
// one piece there, else a copy of its own (joined from several pieces,
// decoded by the scanner, or kept when the chunk moves on). Most cells are
// a few views; copying each of their texts cost a tenth of the import.
class CellPiece {
public:
    QByteArrayView view;

    void clear() {
        view = QByteArrayView();
        owned_ = false;
    }
    // `in_chunk`: whether `text` lives until the scanner's next refill.
    void set(QByteArrayView text, bool in_chunk) {
        if (in_chunk) {
            view = text;
            owned_ = false;
        } else {
            copy(text);
        }
    }
    void append(QByteArrayView text, bool in_chunk) {
        if (view.isEmpty()) return set(text, in_chunk);
        keep();
        own_.append(text.data(), size_t(text.size()));
        view = QByteArrayView(own_.data(), qsizetype(own_.size()));
    }
    // Before the chunk's bytes move.
    void keep() {
        if (!owned_) copy(view);
    }

private:
    void copy(QByteArrayView text) {
        if (text.isEmpty()) own_.clear();
        else own_.assign(text.data(), size_t(text.size()));
        owned_ = true;
        view = QByteArrayView(own_.data(), qsizetype(own_.size()));
    }

    std::string own_;
    bool owned_ = false;
};

// The worksheet's rows, one at a time: a state machine over the scanner's
// tokens that tracks the row and cell being read, their positions (given or
// implied) and the bounds, and hands every finished cell to the cell rules.
// Rows come out in order from 1, rows without cells as empty rows; a cell
// of an earlier row than the one being read is a damaged sheet.
class XlsxReader : public RowReader {
public:
    XlsxReader(std::unique_ptr<QIODevice> device, int keep_columns, qint64 chunk_bytes);
    bool next_row(CellRow& row, qint64& number) override;
    bool has_utf8_rows() const override { return true; }
    bool next_utf8_row(std::vector<QByteArrayView>& fields, qint64& number) override;

private:
    // Where the next row comes from: the row just read, a row without cells
    // before it, or nothing (the sheet has ended).
    enum class NextRow { read, empty, none };
    NextRow advance(qint64& number);
    void scan();
    void start_row();
    void start_cell();
    void finish_cell();
    void finish_utf8_cell();
    struct Span;
    void keep_copy_at(Span& span, QByteArrayView text);
    void keep_copy(QByteArrayView text);
    void keep_field(QByteArrayView text);
    void before_refill();

    std::unique_ptr<QIODevice> device_;
    std::unique_ptr<xlsx::Package> package_;
    xlsx::CellRules rules_;
    QString part_;
    int keep_columns_;
    std::unique_ptr<xlsx::SheetScanner> xml_;

    // Rows handed out and being read.
    qint64 emitted_ = 0;  // the last row handed out
    qint64 building_ = 0;  // the row whose cells are in cells_, 0 for none
    qint64 waiting_ = 0;   // a later row whose first cell has begun
    bool done_ = false;
    CellRow cells_;

    // The row being read as the import's UTF-8 texts (next_utf8_row): where
    // each column's text is, either viewed where it lies (the shared
    // strings, which live as long as the reader, or the scanner's chunk,
    // copied out before a refill) or copied into bytes_ (offsets, since
    // bytes_ may grow while the row is read).
    bool utf8_ = false;
    struct Span {
        const char* data = nullptr;  // null: in bytes_ from `from`
        qsizetype from = 0, size = 0;
    };
    std::vector<Span> spans_;
    QByteArray bytes_;
    qsizetype used_ = 0;

    // Position and bounds.
    bool in_data_ = false;
    qint64 row_counter_ = 0, col_counter_ = 0, cell_count_ = 0;

    // The cell being read.
    bool in_cell_ = false;
    qint64 row_ = 0, column_ = 0;
    xlsx::StoredCell stored_;  // views of the pieces below
    CellPiece ref_, type_, style_, value_, inline_text_;
    enum class Capture { none, value, inline_text } capture_ = Capture::none;
    bool in_inline_ = false;
    int phonetic_depth_ = 0;
};

XlsxReader::XlsxReader(std::unique_ptr<QIODevice> device, int keep_columns, qint64 chunk_bytes)
    : device_(std::move(device)), package_(std::make_unique<xlsx::Package>(device_.get())),
      keep_columns_(keep_columns) {
    const xlsx::Workbook wb = xlsx::read_workbook(*package_);
    const xlsx::SheetEntry* chosen = nullptr;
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
    rules_ = xlsx::read_cell_rules(*package_, wb.shared_strings, wb.styles, wb.date1904);
    part_ = chosen->part;
    ByteSource source = package_->stream(part_);
    if (!source) fail(QStringLiteral("Skoroszyt jest uszkodzony: brak części arkusza „%1”.").arg(part_));
    xml_ = std::make_unique<xlsx::SheetScanner>(xlsx::utf8_of(std::move(source), part_), part_, chunk_bytes);
    xml_->before_refill = [this] { before_refill(); };
}

// The views of the cell and of the row being read are copied out of the
// chunk before it moves.
void XlsxReader::before_refill() {
    for (CellPiece* piece : {&ref_, &type_, &style_, &value_, &inline_text_}) piece->keep();
    for (Span& span : spans_) {
        if (!span.data || !xml_->in_chunk(QByteArrayView(span.data, span.size))) continue;
        keep_copy_at(span, QByteArrayView(span.data, span.size));
    }
}

XlsxReader::NextRow XlsxReader::advance(qint64& number) {
    for (;;) {
        if (building_ && (waiting_ || done_)) {
            number = emitted_ = building_;
            building_ = 0;
            return NextRow::read;
        }
        if (waiting_) {
            if (emitted_ + 1 < waiting_) {
                number = ++emitted_;
                return NextRow::empty;
            }
            building_ = waiting_;
            waiting_ = 0;
        }
        if (done_) return NextRow::none;
        scan();
    }
}

bool XlsxReader::next_row(CellRow& row, qint64& number) {
    const NextRow next = advance(number);
    if (next == NextRow::read) {
        row.swap(cells_);
        cells_.clear();
    } else if (next == NextRow::empty) {
        row.clear();
    }
    return next != NextRow::none;
}

// As next_row, the cells given as the texts the import stores. The
// handed-out views stay valid until the next call: bytes_ is written again
// only by the scan that call makes.
bool XlsxReader::next_utf8_row(std::vector<QByteArrayView>& fields, qint64& number) {
    utf8_ = true;
    const NextRow next = advance(number);
    if (next == NextRow::read) {
        fields.resize(spans_.size());
        for (size_t k = 0; k < spans_.size(); ++k) {
            const Span& s = spans_[k];
            fields[k] = QByteArrayView(s.data ? s.data : bytes_.constData() + s.from, s.size);
        }
        spans_.clear();
        used_ = 0;
    } else if (next == NextRow::empty) {
        fields.clear();
    }
    return next != NextRow::none;
}

// Reads tokens until the document ends or a cell of another row begins.
void XlsxReader::scan() {
    using Token = xlsx::SheetScanner::Token;
    xlsx::SheetScanner& xml = *xml_;
    for (;;) {
        const auto token = xml.next();
        if (token == Token::done) {
            if (in_cell_)
                fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (niedokończona komórka).").arg(part_));
            done_ = true;
            return;
        }
        if (token == Token::text) {
            CellPiece* into = capture_ == Capture::value                                 ? &value_
                             : capture_ == Capture::inline_text && phonetic_depth_ == 0 ? &inline_text_
                                                                                        : nullptr;
            if (into) {
                if (qint64(into->view.size()) + xml.text.size() > read_limits::max_piece_bytes)
                    fail(QStringLiteral("Arkusz „%1” zawiera zbyt długi tekst komórki (więcej niż %2 MB).")
                             .arg(part_)
                             .arg(read_limits::max_piece_bytes / (1024 * 1024)));
                into->append(xml.text, xml.in_chunk(xml.text));
            }
            continue;
        }
        const bool start = token == Token::start;
        if (xml.name_is("sheetData")) {
            in_data_ = start;
            continue;
        }
        if (!in_data_) continue;
        if (!in_cell_) {
            if (start && xml.name_is("row")) {
                start_row();
            } else if (start && xml.name_is("c")) {
                start_cell();
                if (row_ != building_) {
                    if (row_ < building_ || row_ <= emitted_)
                        fail(QStringLiteral("Arkusz „%1” jest uszkodzony: wiersz %2 zapisano po wierszu %3.")
                                 .arg(part_)
                                 .arg(row_)
                                 .arg(std::max(building_, emitted_)));
                    waiting_ = row_;
                    return;
                }
            }
            continue;
        }
        // Inside a cell.
        if (xml.name_is("c") && !start) {
            in_cell_ = false;
            capture_ = Capture::none;
            finish_cell();
        } else if (xml.name_is("v") && !in_inline_) {
            capture_ = start ? Capture::value : Capture::none;
            if (start) {
                value_.clear();
                stored_.has_value = true;
            }
        } else if (xml.name_is("is")) {
            in_inline_ = start;
            if (start) stored_.has_inline = true;
        } else if (in_inline_ && xml.name_is("rPh")) {
            phonetic_depth_ += start ? 1 : -1;
            if (phonetic_depth_ < 0) phonetic_depth_ = 0;
        } else if (in_inline_ && xml.name_is("t")) {
            capture_ = start ? Capture::inline_text : Capture::none;
        }
    }
}

void XlsxReader::start_row() {
    const QByteArrayView r = xml_->attribute("r");
    if (r.isEmpty()) {
        ++row_counter_;
    } else {
        bool ok = false;
        row_counter_ = r.toByteArray().trimmed().toLongLong(&ok);
        if (!ok || row_counter_ < 1)
            fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny numer wiersza „%2”.")
                     .arg(part_, QString::fromUtf8(r)));
    }
    if (row_counter_ > read_limits::max_rows) too_large_sheet();
    col_counter_ = 0;
}

void XlsxReader::start_cell() {
    xlsx::SheetScanner& xml = *xml_;
    in_cell_ = true;
    row_ = row_counter_;
    // The three attributes a cell has, in one pass; the first of a name
    // counts, so the pass runs backwards.
    ref_.clear();
    type_.clear();
    style_.clear();
    for (auto a = xml.attributes.rbegin(); a != xml.attributes.rend(); ++a) {
        if (a->first.size() != 1) continue;
        CellPiece* piece = a->first[0] == 'r' ? &ref_ : a->first[0] == 't' ? &type_ : a->first[0] == 's' ? &style_ : nullptr;
        if (piece) piece->set(a->second, xml.in_chunk(a->second));
    }
    const QByteArrayView ref = ref_.view;
    if (ref.isEmpty()) {
        column_ = ++col_counter_;
        if (row_ == 0) row_ = row_counter_ = 1;
    } else {
        qint64 ref_row = 0;
        if (!parse_reference(ref, column_, ref_row)) {
            if (column_ > read_limits::max_columns || ref_row > read_limits::max_rows) too_large_sheet();
            fail(QStringLiteral("Arkusz „%1” jest uszkodzony: błędny adres komórki „%2”.")
                     .arg(part_, QString::fromUtf8(ref)));
        }
        if (ref_row > 0) row_ = ref_row;
        else if (row_ == 0) row_ = row_counter_ = 1;
        col_counter_ = column_;
    }
    if (column_ > read_limits::max_columns || row_ > read_limits::max_rows) too_large_sheet();
    if (++cell_count_ > read_limits::max_cells) too_large_sheet();
    value_.clear();
    inline_text_.clear();
    stored_.has_value = stored_.has_inline = in_inline_ = false;
    phonetic_depth_ = 0;
    capture_ = Capture::none;
}

void XlsxReader::finish_cell() {
    if (column_ > keep_columns_) return;
    stored_.ref = ref_.view;
    stored_.type = type_.view;
    stored_.style = style_.view;
    stored_.value = value_.view;
    stored_.inline_text = inline_text_.view;
    if (utf8_) {
        finish_utf8_cell();
        return;
    }
    Cell cell = xlsx::cell_of(stored_, rules_, part_);
    if (size_t(column_) > cells_.size()) cells_.resize(size_t(column_));
    cells_[size_t(column_ - 1)] = std::move(cell);
}

namespace {

bool all_digits(QByteArrayView text) { return plain_digits_value(text.data(), text.size()).has_value(); }

// A stored text that is its own field text: no _xHHHH_ escape to undo and
// no leading byte order mark (which the way through QString drops).
bool plain_text(QByteArrayView text) {
    if (text.isEmpty()) return true;
    if (std::memchr(text.data(), '_', size_t(text.size()))) return false;
    return !starts_with_bom(text);
}

}  // namespace

void XlsxReader::keep_copy_at(Span& span, QByteArrayView text) {
    span = Span{nullptr, used_, text.size()};
    if (text.isEmpty()) return;
    if (used_ + text.size() > bytes_.size()) bytes_.resize(std::max(used_ + text.size(), 2 * bytes_.size() + 256));
    std::memcpy(bytes_.data() + used_, text.data(), size_t(text.size()));
    used_ += text.size();
}

void XlsxReader::keep_copy(QByteArrayView text) { keep_copy_at(spans_[size_t(column_ - 1)], text); }

// A text that lies in the chunk is viewed there; any other is copied.
void XlsxReader::keep_field(QByteArrayView text) {
    if (xml_->in_chunk(text)) spans_[size_t(column_ - 1)] = Span{text.data(), 0, text.size()};
    else keep_copy(text);
}

// The field text of the cell, as import_field_text(cell_of(...)) gives it
// in UTF-8, and for the ID column a text that reads as the same ID. The
// stored texts of texts and shared strings are taken as they are; every
// other cell goes the general way.
void XlsxReader::finish_utf8_cell() {
    if (size_t(column_) > spans_.size()) spans_.resize(size_t(column_));
    const xlsx::StoredCell& c = stored_;
    auto type_is = [&](QByteArrayView kind) { return xlsx::same_bytes(c.type, kind); };
    if (column_ == 1) {
        // Plain digits read as the same ID whatever the kind of the cell.
        const bool inline_text = type_is("inlineStr") && c.has_inline;
        const QByteArrayView text = inline_text ? c.inline_text : c.value;
        if ((inline_text || (type_is("str") && c.has_value)) && all_digits(text)) {
            keep_field(text);
            return;
        }
        const std::optional<qint64> id = import_id(xlsx::cell_of(c, rules_, part_));
        keep_copy(id ? QByteArray::number(*id) : QByteArray());
        return;
    }
    if (type_is("s") && c.has_value && all_digits(c.value)) {
        const qint64 index = c.value.toLongLong();
        if (index < rules_.strings.size()) {
            const QByteArrayView text = rules_.strings.at(index);
            if (!starts_with_bom(text)) {
                spans_[size_t(column_ - 1)] = Span{text.data() ? text.data() : "", 0, text.size()};
                return;
            }
        }
    } else if (type_is("inlineStr") && c.has_inline && plain_text(c.inline_text)) {
        keep_field(c.inline_text);
        return;
    } else if (type_is("str") && c.has_value && plain_text(c.value)) {
        keep_field(c.value);
        return;
    }
    keep_copy(import_field_text(xlsx::cell_of(c, rules_, part_)).toUtf8());
}

}  // namespace

std::unique_ptr<RowReader> open_xlsx_data(const QByteArray& data, int keep_columns, qint64 chunk_bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return std::make_unique<XlsxReader>(std::move(buffer), keep_columns, chunk_bytes);
}

std::unique_ptr<RowReader> open_xlsx_file(const QString& path, int keep_columns) {
    auto file = std::make_unique<QFile>(path);
    open_exchange_file(*file);
    return std::make_unique<XlsxReader>(std::move(file), keep_columns, xlsx_chunk_bytes);
}

SheetRows read_xlsx_data(const QByteArray& data, int keep_columns) {
    return read_all_rows(*open_xlsx_data(data, keep_columns));
}

SheetRows read_xlsx_file(const QString& path, int keep_columns) {
    return read_all_rows(*open_xlsx_file(path, keep_columns));
}

}  // namespace mk
