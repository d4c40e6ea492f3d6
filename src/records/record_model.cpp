/*
 * Keeps the whole register in memory as joined blocks of UTF-8 and filters it by substring.
 * RecordTableModel holds the cells' text with row and cell offsets, plus a lower-cased copy in
 * which each cell ends with NUL. Fills build a Cells object aside, and adopt() swaps it in under a
 * model reset. RecordFilterModel searches the lower-cased copy through rows_matching() and maps
 * shown rows to source rows with visible_ and back with proxy_of_. Each column's widest cells are
 * tracked by estimate as texts are added, so finding them needs no scan.
 */
#include "records/record_model.h"

#include "store/database.h"


#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <malloc.h>
#include <memory>
#include <cstring>

namespace mk {

QString cell_text_of_real(double value) {
    // The shortest digits that read back as the same double, laid out in
    // decimal notation for exponents -4 to 15 and in scientific notation
    // beyond (0.0001, 1e-05, 1e+16); a whole value keeps one decimal (12.0).
    if (!std::isfinite(value)) return QString::number(value);  // "inf", "-inf", "nan"
    // The longest shortest-form double takes 24 characters, so the conversion cannot run out of
    // room.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(result.ptr - buf));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    // Collects the digits without sign and point: "-1.25e+02" gives "125", and the exponent 2 read
    // below tells where the point goes.
    for (char ch : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (ch != '.') digits += ch;
    int exponent = 0;
    // std::from_chars accepts a minus but no plus, so only a plus is stepped over.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    const int count = int(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // 0.05 is digit 5 with exponent -2: "0.", one zero, then "5".
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= count) {
            // All digits lie before the point: 1500 is "15" with exponent 3, so two zeros are
            // added and then ".0". Zero comes this way too, as "0.0".
            out += digits;
            out.append(size_t(exponent + 1 - count), '0');
            out += ".0";
        } else {
            // 12.5 is "125" with exponent 1: two digits, the point, then "5".
            out += digits.substr(0, size_t(exponent + 1));
            out += '.';
            out += digits.substr(size_t(exponent + 1));
        }
    } else {
        out += digits.front();
        // A single digit gets no point: 1e-05, but 1.5e-05.
        if (count > 1) out += '.' + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

namespace {

// Full Unicode lower-casing of every two-byte UTF-8 character (U+0080 to
// U+07FF: Latin with diacritics, Greek, Cyrillic and more), worked out once
// with the toolkit's own rules, so that Polish text needs no conversion.
struct LowerTwoByte {
    // Four bytes even where fewer are used, so that append_lower() can copy a fixed size.
    char bytes[4];
    quint8 size;  // 0: take the general path
};

const std::array<LowerTwoByte, 0x800 - 0x80>& lower_two_byte() {
    static const auto table = [] {
        std::array<LowerTwoByte, 0x800 - 0x80> t{};
        for (char16_t cp = 0x80; cp < 0x800; ++cp) {
            const QByteArray lower = QString(QChar(cp)).toLower().toUtf8();
            LowerTwoByte& entry = t[cp - 0x80];
            // An entry that does not fit keeps size 0 from the zeroed table and so goes the
            // general way. U+0130 fits: it lower-cases to "i" and a combining dot, three bytes.
            if (lower.size() <= 4) {
                std::memcpy(entry.bytes, lower.constData(), size_t(lower.size()));
                entry.size = quint8(lower.size());
            }
        }
        return t;
    }();
    return table;
}

// The first place of `needle` (two bytes or more) in [hay, hay + size):
// sixteen positions at a time are tested for the needle's first and last
// bytes, and only those that hold both are compared in full.
const char* find_bytes(const char* hay, size_t size, const char* needle, size_t length) {
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    if (size < length) return nullptr;
    // Adding a byte to a zero vector copies it into all sixteen lanes.
    const Bytes16 first = Bytes16{} + static_cast<unsigned char>(needle[0]);
    const Bytes16 last = Bytes16{} + static_cast<unsigned char>(needle[length - 1]);
    size_t i = 0;
    // The second load ends at i + length - 1 + 16, which must not pass the end. With size 20 and
    // length 3 the block at 0 is tested (18 <= 20), the one at 16 is not, and memmem takes the
    // last four bytes.
    for (; i + length - 1 + 16 <= size; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, hay + i, 16);
        std::memcpy(&b, hay + i + length - 1, 16);
        const Bytes16 hits = (a == first) & (b == last);
        quint64 halves[2];
        std::memcpy(halves, &hits, 16);
        // The hits are looked at as two 64-bit halves, so a block without any costs one test.
        if (!(halves[0] | halves[1])) continue;
        // Rising k finds the earliest match. First and last bytes already agree, so only the
        // length - 2 bytes between them are compared; a length of 1 would wrap that count around.
        for (size_t k = 0; k < 16; ++k)
            if (hits[k] && std::memcmp(hay + i + k + 1, needle + 1, length - 2) == 0) return hay + i + k;
    }
    // Starts before i are ruled out by now; this covers the fewer than sixteen that are left.
    return static_cast<const char*>(memmem(hay + i, size - i, needle, length));
}

// Works byte by byte, so a two-byte character adds the estimates of both its bytes.
quint64 estimate_width(const char* utf8, size_t size, const WidthEstimates& estimates) {
    quint64 width = 0;
    for (size_t i = 0; i < size; ++i) width += estimates[static_cast<unsigned char>(utf8[i])];
    return width;
}

// Appends the lower-cased form of a cell; returns its estimated width.
quint64 append_lower(PodBlock<char>& lower, const char* utf8, size_t size, const WidthEstimates& estimates) {
    const auto& two_byte = lower_two_byte();
    // Remembers where the cell begins, so that the general path can undo a half-written one.
    const size_t mark = lower.size();
    // Lower-casing a two-byte character gives at most three bytes.
    char* out = lower.extend(size + size / 2 + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    quint64 width = 0;
    constexpr quint64 ones = 0x0101010101010101ull;
    while (p < end) {
        // Eight ASCII bytes at once: each of 'A' to 'Z' gets its 0x20 bit.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // A top bit set anywhere means a non-ASCII byte, and the word is left to the single
            // steps below.
            if (!(word & (ones * 0x80))) {
                // No byte carries into its neighbour, since 0x7F + 0x3F is only 0xBE. 'A' (0x41)
                // becomes 0x80 and sets the top bit; '@' reaches just 0x7F.
                const quint64 from_a = word + ones * (0x80 - 'A');      // top bit: at least 'A'
                const quint64 past_z = word + ones * (0x80 - 'Z' - 1);  // top bit: past 'Z'
                // A top bit in from_a but not in past_z marks a capital; moved down by two, 0x80
                // becomes 0x20 and 0x41 turns into 0x61. '[' (0x5B) sets both and stays.
                word |= (from_a & ~past_z & (ones * 0x80)) >> 2;
                std::memcpy(out, &word, 8);
                // Widths come from the original bytes, not the lower-cased ones, because the cells
                // are shown as written.
                width += quint64(estimates[p[0]]) + estimates[p[1]] + estimates[p[2]] + estimates[p[3]] +
                         estimates[p[4]] + estimates[p[5]] + estimates[p[6]] + estimates[p[7]];
                p += 8;
                out += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        width += estimates[b];
        if (b < 0x80) {
            *out++ = char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++p;
            continue;
        }
        // Lead bytes 0xC0 and 0xC1 occur only in overlong forms and are left to the general path.
        if (b >= 0xC2 && b < 0xE0 && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            // For "Ł", bytes C5 81, this gives 0x141 - 0x80 = 0xC1, the entry holding C5 82.
            const LowerTwoByte& l = two_byte[((b & 0x1F) << 6 | (p[1] & 0x3F)) - 0x80];
            if (l.size) {
                // Copies four bytes whatever the size. The room suffices: before the last of k
                // such characters at most 3(k - 1) bytes are written, and four more make 3k + 1,
                // just what was reserved.
                std::memcpy(out, l.bytes, 4);
                out += l.size;
                p += 2;
                continue;
            }
        }
        // Longer characters and malformed bytes: the toolkit's own rules.
        const QByteArray slow = QString::fromUtf8(utf8, qsizetype(size)).toLower().toUtf8();
        // Throws away what was written for this cell and lower-cases all of it again; the width is
        // likewise summed afresh.
        lower.resize(mark);
        std::memcpy(lower.extend(size_t(slow.size()) + 1), slow.constData(), size_t(slow.size()));
        lower[lower.size() - 1] = '\0';
        return estimate_width(utf8, size, estimates);
    }
    *out++ = '\0';
    // Gives back the part of the reserved room that was not used.
    lower.resize(size_t(out - lower.data()));
    return width;
}

}  // namespace

// Keeps the `widest_kept` largest estimates with their rows, unsorted. `floor` is the least of
// them, and is kept up only once the list is full.
void RecordTableModel::Widest::offer(quint64 estimate, int at_row) {
    if (count == widest_kept) {
        // The usual way out for a full list. An equal estimate is refused too, so the earlier row
        // stays.
        if (estimate <= floor) return;
        size_t least = 0;
        for (size_t k = 1; k < size_t(widest_kept); ++k)
            if (width[k] < width[least]) least = k;
        width[least] = estimate;
        row[least] = at_row;
    } else {
        width[size_t(count)] = estimate;
        row[size_t(count)] = at_row;
        ++count;
        if (count < widest_kept) return;
    }
    floor = *std::min_element(width.begin(), width.end());
}

// The starting zero makes row r span entries r to r + 1, so each list holds one entry more than
// there are rows.
RecordTableModel::Cells::Cells() {
    row_start.push_back(0);
    lower_start.push_back(0);
}

// Cells must come in column order, one for each column, with end_row() after the last; nothing
// here checks this.
void RecordTableModel::Cells::append(const char* utf8, size_t size, int column,
                                     const WidthEstimates& estimates) {
    std::memcpy(text.extend(size), utf8, size);
    // Ends count from the row's start: "Nowak" and "Jan" give 5 and 8 wherever the row lies. So 32
    // bits do for them, and a row that moves keeps its ends.
    cell_end.push_back(quint32(qsizetype(text.size()) - row_start[row_start.size() - 1]));
    const quint64 width = append_lower(lower, utf8, size, estimates);
    widest[size_t(column)].offer(width, int(row_start.size() - 1));
}

// An empty cell repeats the previous end and still adds its NUL, which keeps one terminator per
// cell. It offers no width.
void RecordTableModel::Cells::append_empty() {
    cell_end.push_back(quint32(qsizetype(text.size()) - row_start[row_start.size() - 1]));
    lower.push_back('\0');
}

void RecordTableModel::Cells::end_row() {
    row_start.push_back(qsizetype(text.size()));
    lower_start.push_back(qsizetype(lower.size()));
}

// The zeros give an empty model the same offset layout as a filled one.
RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {
    row_start_.push_back(0);
    lower_start_.push_back(0);
    // Until the view says otherwise, rank texts by their length in bytes.
    estimates_.fill(64);
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : record_column_count;
}

QString RecordTableModel::cell(int row, int column) const {
    const QByteArrayView utf8 = cell_utf8(row, column);
    return QString::fromUtf8(utf8.data(), utf8.size());
}

QStringList RecordTableModel::row_texts(int row) const {
    QStringList cells;
    cells.reserve(record_column_count);
    for (int c = 0; c < record_column_count; ++c) cells << cell(row, c);
    return cells;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return cell(index.row(), index.column());
}

// Changes the text in memory and announces it, without writing to the database.
bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int r = index.row();
    const size_t first = size_t(r) * record_column_count;
    // The row is rebuilt aside and spliced into both blocks in place of the old one.
    Cells row;
    const QByteArray edited = value.toString().toUtf8();
    for (int c = 0; c < record_column_count; ++c) {
        if (c == index.column()) {
            row.append(edited.constData(), size_t(edited.size()), c, estimates_);
        } else {
            // These views point into text_, which stays untouched until the whole new row is
            // built.
            const QByteArrayView old = cell_utf8(r, c);
            row.append(old.data(), size_t(old.size()), c, estimates_);
        }
    }
    row.end_row();

    // Replaces a stretch of a block and returns the change in size. Growth must come before the
    // tail moves and shrinking after it. In 100 bytes, replacing 10 at 40 with 13 grows the block
    // to 103 and moves the tail from 50 to 53; with 7 the tail moves to 47 and the block is cut to
    // 97.
    auto splice = [](PodBlock<char>& block, qsizetype from, qsizetype old_size, const PodBlock<char>& fresh) {
        const qsizetype tail = qsizetype(block.size()) - from - old_size;
        const qsizetype shift = qsizetype(fresh.size()) - old_size;
        if (shift > 0) block.extend(size_t(shift));
        std::memmove(block.data() + from + fresh.size(), block.data() + from + old_size, size_t(tail));
        if (shift < 0) block.resize(size_t(qsizetype(block.size()) + shift));
        std::memcpy(block.data() + from, fresh.data(), fresh.size());
        return shift;
    };
    // Both splices read the old row starts, so these are shifted only afterwards. The two shifts
    // can differ, as lower-casing may change a text's length in bytes.
    const qsizetype text_shift =
        splice(text_, row_start_[size_t(r)], row_start_[size_t(r) + 1] - row_start_[size_t(r)], row.text);
    const qsizetype lower_shift =
        splice(lower_, lower_start_[size_t(r)], lower_start_[size_t(r) + 1] - lower_start_[size_t(r)], row.lower);
    // Runs up to and including rows_, the entry that marks the end of the last row.
    for (size_t k = size_t(r) + 1; k <= size_t(rows_); ++k) {
        row_start_[k] += text_shift;
        lower_start_[k] += lower_shift;
    }
    // Only this row's ends change, since ends are relative to their row.
    std::memcpy(&cell_end_[first], row.cell_end.data(), record_column_count * sizeof(quint32));

    // A new text may be among its column's widest; an old one keeps its rank
    // until the next fill, which only ever errs on the wide side.
    const Widest& candidate = row.widest[size_t(index.column())];
    Widest& widest = widest_[size_t(index.column())];
    bool known = false;
    for (int k = 0; k < widest.count; ++k) {
        if (widest.row[size_t(k)] == r) {
            // The rebuilt row stands alone in its Cells, so its estimate is in slot 0.
            widest.width[size_t(k)] = std::max(widest.width[size_t(k)], candidate.width[0]);
            known = true;
        }
    }
    // Raising a kept width may raise the least one, so a full list gets its floor worked out
    // again.
    if (!known) widest.offer(candidate.width[0], r);
    else if (widest.count == widest_kept)
        widest.floor = *std::min_element(widest.width.begin(), widest.width.end());

    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= record_column_count) return {};
        return QString::fromUtf8(record_columns[size_t(section)].header);
    }
    return section + 1;  // position in the whole grid, also while rows are hidden
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// All members must be in place before endResetModel(), because the filter model searches the new
// rows in answer to that signal.
void RecordTableModel::adopt(Cells&& cells) {
    beginResetModel();
    rows_ = int(cells.row_start.size() - 1);
    text_ = std::move(cells.text);
    row_start_ = std::move(cells.row_start);
    cell_end_ = std::move(cells.cell_end);
    lower_ = std::move(cells.lower);
    lower_start_ = std::move(cells.lower_start);
    widest_ = cells.widest;
    endResetModel();
}

void RecordTableModel::set_rows(const std::vector<QStringList>& rows) {
    Cells cells;
    for (const QStringList& texts : rows) {
        // A short record is filled up with empty cells, and texts beyond the last column are
        // dropped.
        for (int c = 0; c < record_column_count; ++c) {
            if (c < texts.size()) {
                const QByteArray utf8 = texts[c].toUtf8();
                cells.append(utf8.constData(), size_t(utf8.size()), c, estimates_);
            } else {
                cells.append_empty();
            }
        }
        cells.end_row();
    }
    adopt(std::move(cells));
}

// Reads the whole table into a separate Cells and adopts it only at the end, so an error thrown on
// the way leaves the model's rows as they were.
void RecordTableModel::load(const QString& db_path) {
    Cells cells;
    // A refill is mostly the same size: room for that and a little more,
    // so the blocks seldom grow (reserved pages cost nothing until written).
    cells.text.reserve(text_.size() + text_.size() / 8);
    cells.lower.reserve(lower_.size() + lower_.size() / 8);
    cells.cell_end.reserve(cell_end_.size() + cell_end_.size() / 8);
    cells.row_start.reserve(row_start_.size() + row_start_.size() / 8);
    cells.lower_start.reserve(lower_start_.size() + lower_start_.size() / 8);
    {
        Database db(db_path);
        sqlite3_stmt* raw = nullptr;
        const int prepared = sqlite3_prepare_v2(db.handle(), "SELECT * FROM rekordy", -1, &raw, nullptr);
        if (prepared != SQLITE_OK) throw_db_error(db.handle(), prepared);
        // Declared after the database, so the statement is finalised before the connection goes.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        // Columns are taken by position: surplus ones are ignored, and missing ones are filled
        // with empty cells after each row.
        const int columns = std::min(sqlite3_column_count(raw), record_column_count);
        char number[32];
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // One value handle per cell: far fewer calls than the column getters.
                sqlite3_value* value = sqlite3_column_value(raw, c);
                switch (sqlite3_value_type(value)) {
                case SQLITE_NULL: cells.append_empty(); break;
                case SQLITE_INTEGER: {
                    const auto end = std::to_chars(number, number + sizeof number,
                                                   static_cast<long long>(sqlite3_value_int64(value)))
                                         .ptr;
                    cells.append(number, size_t(end - number), c, estimates_);
                    break;
                }
                case SQLITE_FLOAT: {
                    const QByteArray text = cell_text_of_real(sqlite3_value_double(value)).toUtf8();
                    cells.append(text.constData(), size_t(text.size()), c, estimates_);
                    break;
                }
                default: {
                    // The text must be asked for before its size: the call may convert the value,
                    // and the byte count then refers to the converted text. An empty blob gives
                    // null and is stored as an empty cell.
                    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                    const int n = sqlite3_value_bytes(value);
                    if (p) cells.append(p, size_t(n), c, estimates_);
                    else cells.append_empty();
                }
                }
            }
            for (int c = columns; c < record_column_count; ++c) cells.append_empty();
            cells.end_row();
        }
        // The loop ends on anything but a row; only SQLITE_DONE means that the table was read to
        // its end.
        if (rc != SQLITE_DONE) throw_db_error(db.handle(), rc);
    }
    adopt(std::move(cells));
#ifdef __GLIBC__
    // Hand the previous fill's memory back to the system at once.
    malloc_trim(0);
#endif
}

void RecordTableModel::set_width_estimates(const WidthEstimates& estimates) {
    // Equal estimates would give the same ranking, so the pass over all cells is spared.
    if (estimates == estimates_) return;
    estimates_ = estimates;
    rank_widths();
}

void RecordTableModel::rank_widths() {
    // The kept lists cannot be converted, as a cell refused under the old estimates may now be
    // among the widest; ranking starts again from the texts.
    widest_ = {};
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView utf8 = cell_utf8(r, c);
            widest_[size_t(c)].offer(estimate_width(utf8.data(), size_t(utf8.size()), estimates_), r);
        }
    }
}

// Sorts slot numbers rather than widths, because widths and rows lie in parallel arrays. The
// widest row comes first, and equal ones keep their slot order.
std::vector<int> RecordTableModel::widest_rows(int column) const {
    const Widest& w = widest_[size_t(column)];
    std::vector<int> order(size_t(w.count));
    for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&w](int a, int b) { return w.width[size_t(a)] > w.width[size_t(b)]; });
    std::vector<int> rows;
    for (const int k : order) rows.push_back(w.row[size_t(k)]);
    return rows;
}

// Expects a needle already in lower case. The rows come back rising and without repeats, which
// shown_rows_between() needs for its binary search.
std::vector<int> RecordTableModel::rows_matching(const QByteArray& needle) const {
    std::vector<int> rows;
    rows.reserve(size_t(rows_));
    if (needle.isEmpty()) {
        for (int r = 0; r < rows_; ++r) rows.push_back(r);
        return rows;
    }
    if (needle.contains('\0')) {
        // Only a filter holding NUL could span two cells of the joined text.
        const QString text = QString::fromUtf8(needle);
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < record_column_count; ++c) {
                if (cell(r, c).toLower().contains(text)) {
                    rows.push_back(r);
                    break;
                }
            }
        }
        return rows;
    }
    // Every cell ends with a NUL, so a match lies inside one cell of one row.
    const char* base = lower_.data();
    const char* p = base;
    const char* end = base + lower_.size();
    const size_t len = size_t(needle.size());
    size_t r = 0;
    while (p < end) {
        // find_bytes() needs two bytes or more, so a single one goes to memchr.
        p = len == 1 ? static_cast<const char*>(std::memchr(p, needle[0], size_t(end - p)))
                     : find_bytes(p, size_t(end - p), needle.constData(), len);
        if (!p) break;
        // Matches come at rising places, so r only ever moves forward. With rows starting at 0, 30
        // and 75, a match at 41 belongs to row 1 and the search goes on from 75.
        const qsizetype at = p - base;
        while (lower_start_[r + 1] <= at) ++r;
        rows.push_back(int(r));
        p = base + lower_start_[r + 1];  // on to the next row
    }
    return rows;
}

RecordFilterModel::RecordFilterModel(RecordTableModel* source, QObject* parent)
    : QAbstractProxyModel(parent), source_(source) {
    setSourceModel(source);
    // Opens this model's own reset; the handler below closes it once both mappings fit the new
    // rows.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        visible_ = matching_rows();  // a fill applies the current filter again
        rebuild_reverse();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                for (int r = from.row(); r <= to.row(); ++r) {
                    // An edit is passed on only for shown rows and does not run the filter again:
                    // the row stays shown or hidden until the next fill or filter change.
                    const int p = proxy_of_[size_t(r)];
                    if (p >= 0) emit dataChanged(index(p, from.column()), index(p, to.column()), roles);
                }
            });
    visible_ = matching_rows();
    rebuild_reverse();
}

std::vector<int> RecordFilterModel::matching_rows() const {
    return source_->rows_matching(needle_);
}

// Inverts visible_: with rows 2 and 5 of six shown, proxy_of_ is -1, -1, 0, -1, -1, 1. Must follow
// each change of visible_.
void RecordFilterModel::rebuild_reverse() {
    proxy_of_.assign(size_t(source_->rowCount()), -1);
    for (size_t p = 0; p < visible_.size(); ++p) proxy_of_[size_t(visible_[p])] = int(p);
}

void RecordFilterModel::set_filter_text(const QString& text) {
    // Lower-cased and encoded like the model's search copy, since the two are compared as bytes.
    needle_ = text.toLower().toUtf8();
    std::vector<int> fresh = matching_rows();
    // The same rows mean no signals, so views are not disturbed.
    if (fresh == visible_) return;
    emit filter_about_to_change();
    // Announced as a layout change, not a reset, so that selections and other persistent indexes
    // on rows still shown survive.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, as its receivers may still create persistent indexes of their own.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old_visible = std::move(visible_);
    visible_ = std::move(fresh);
    rebuild_reverse();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        // Goes from old shown row to source row to new shown row. When {2, 5} becomes {5}, old row
        // 1 is source row 5 and lands on 0; old row 0 is source row 2, now hidden, and its index
        // turns invalid.
        const int p = proxy_of_[size_t(old_visible[size_t(old.row())])];
        after << (p >= 0 ? createIndex(p, old.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit filter_changed();
}

// Gives the first and last shown rows whose source rows lie in top to bottom, both included. With
// {2, 5, 9} shown, 3 to 9 gives {1, 2}; 6 to 8 gives {2, 1}, where a last below the first means
// none.
std::pair<int, int> RecordFilterModel::shown_rows_between(int top, int bottom) const {
    const auto first = std::lower_bound(visible_.begin(), visible_.end(), top);
    const auto past = std::upper_bound(first, visible_.end(), bottom);
    return {int(first - visible_.begin()), int(past - visible_.begin()) - 1};
}

QModelIndex RecordFilterModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= int(visible_.size()) ||
        column >= record_column_count)
        return {};
    return createIndex(row, column);
}

QModelIndex RecordFilterModel::parent(const QModelIndex&) const { return {}; }

int RecordFilterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

int RecordFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : record_column_count;
}

QModelIndex RecordFilterModel::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || proxy.row() >= int(visible_.size())) return {};
    return source_->index(visible_[size_t(proxy.row())], proxy.column());
}

// A source row that is filtered out has no index here and gives an invalid one.
QModelIndex RecordFilterModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid() || source.row() >= int(proxy_of_.size())) return {};
    const int p = proxy_of_[size_t(source.row())];
    return p < 0 ? QModelIndex() : createIndex(p, source.column());
}

// Row headers come from the source row, so showing only rows 2 and 5 gives the numbers 3 and 6,
// not 1 and 2.
QVariant RecordFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= int(visible_.size())) return {};
        return source_->headerData(visible_[size_t(section)], orientation, role);
    }
    return source_->headerData(section, orientation, role);
}

}  // namespace mk
