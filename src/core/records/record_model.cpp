#include "core/records/record_model.h"

#include "core/records/byte_search.h"
#include "core/records/grid_text.h"
#include "core/records/register_store.h"
#include "core/records/short_copy.h"
#include "core/records/width_prefilter.h"

#include <QFont>

#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>

namespace mk {

void RecordTableModel::Widest::offer(quint64 estimate, int at_row, quint64 widest_byte) {
    if (count == widest_kept) {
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
    set_floor(widest_byte);
}

void RecordTableModel::Widest::set_floor(quint64 widest_byte) {
    floor = *std::min_element(width.begin(), width.end());
    shortest = shortest_possibly_wider(floor, widest_byte);
}

RecordTableModel::Cells::Cells() { row_start.push_back(0); }

// Inlined into the fill's loop. The row goes down in one piece: one size
// check for its text and one for its ends, then its width candidates.
[[gnu::always_inline]] inline quint64 RecordTableModel::Cells::append_row(const StoredCell* values,
                                                                     const PairWidthEstimates& widths,
                                                                     quint64 widest_byte) {
    size_t total = 0;
    quint64 kinds = 0;
    for (int c = 0; c < record_column_count; ++c) {
        total += values[c].size;
        kinds |= quint64(values[c].kind) << (2 * c);
    }
    char* at = text.extend(total);
    quint32* ends = cell_end.extend(record_column_count);
    quint32 end = 0;
    for (int c = 0; c < record_column_count; ++c) {
        const size_t size = values[c].size;
        short_copy(at + end, values[c].utf8, size);
        end += quint32(size);
        ends[c] = end;
    }
    const int row = int(row_start.size() - 1);
    for (int c = 0; c < record_column_count; ++c) {
        const StoredCell& v = values[c];
        Widest& w = widest[size_t(c)];
        if (v.size < w.shortest || v.kind == ValueKind::null) continue;
        const quint64 estimate = widths.estimate(v.utf8, v.size);
        if (estimate > w.floor || w.count < widest_kept) w.offer(estimate, row, widest_byte);
    }
    row_start.push_back(row_start[row_start.size() - 1] + qsizetype(total));
    return kinds;
}

namespace {

// Until the view says otherwise, texts are ranked by their length in bytes.
WidthEstimates by_length() {
    WidthEstimates estimates;
    estimates.fill(64);
    return estimates;
}

}  // namespace

RecordTableModel::RecordTableModel(QObject* parent)
    : QAbstractTableModel(parent), estimates_(by_length()), widths_(estimates_), widest_byte_(64) {
    row_start_.push_back(0);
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
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(index.row(), index.column());
    case Qt::FontRole:
        // A change typed into the grid is seen by every command until the
        // next fill, but is not in the register: it looks different.
        if (is_edited(index.row(), index.column())) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        if (is_edited(index.row(), index.column())) return QStringLiteral("Zmiana niezapisana w bazie danych");
        return {};
    default:
        return {};
    }
}

bool RecordTableModel::is_edited(int row, int column) const {
    if (filled_text_of_edited_.empty()) return false;
    const auto found = filled_text_of_edited_.find(quint64(row) * record_column_count + quint64(column));
    return found != filled_text_of_edited_.end() && QByteArrayView(found->second) != cell_utf8(row, column);
}

int RecordTableModel::row_of_id(qint64 id) const {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(id)).ptr;
    const QByteArrayView wanted(digits, end - digits);
    for (int r = 0; r < rows_; ++r)
        if (cell_utf8(r, 0) == wanted) return r;
    return -1;
}

bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The ID is the register's own: a typed one would make the commands act
    // on another entry.
    if (!index.isValid() || role != Qt::EditRole || index.column() == column_index("id")) return false;
    const int r = index.row();
    const quint64 key = quint64(r) * record_column_count + quint64(index.column());
    if (!filled_text_of_edited_.count(key))
        filled_text_of_edited_.emplace(key, cell_utf8(r, index.column()).toByteArray());
    const size_t first = size_t(r) * record_column_count;
    // The row is rebuilt aside and spliced into the blocks in place of the old one.
    Cells row;
    const QByteArray edited = value.toString().toUtf8();
    StoredCell values[record_column_count];
    for (int c = 0; c < record_column_count; ++c) {
        const QByteArrayView utf8 = c == index.column() ? QByteArrayView(edited) : cell_utf8(r, c);
        values[c] = {ValueKind::text, utf8.data(), size_t(utf8.size())};
    }
    row.append_row(values, widths_, widest_byte_);

    const qsizetype from = row_start_[size_t(r)];
    const qsizetype text_shift =
        text_.replace(size_t(from), size_t(row_start_[size_t(r) + 1] - from), row.text.data(), row.text.size());
    for (size_t k = size_t(r) + 1; k <= size_t(rows_); ++k) row_start_[k] += text_shift;
    std::memcpy(&cell_end_[first], row.cell_end.data(), record_column_count * sizeof(quint32));
    lower_.replace_row(cells_view(), r);

    // A new text may be among its column's widest; an old one keeps its rank
    // until the next fill, which only ever errs on the wide side.
    const Widest& candidate = row.widest[size_t(index.column())];
    Widest& widest = widest_[size_t(index.column())];
    bool known = false;
    for (int k = 0; k < widest.count; ++k) {
        if (widest.row[size_t(k)] == r) {
            widest.width[size_t(k)] = std::max(widest.width[size_t(k)], candidate.width[0]);
            known = true;
        }
    }
    if (!known) widest.offer(candidate.width[0], r, widest_byte_);
    else if (widest.count == widest_kept)
        widest.set_floor(widest_byte_);

    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::FontRole, Qt::ToolTipRole});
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
    if (index.column() == column_index("id")) return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void RecordTableModel::adopt(Cells&& cells) {
    beginResetModel();
    rows_ = int(cells.row_start.size() - 1);
    text_ = std::move(cells.text);
    row_start_ = std::move(cells.row_start);
    cell_end_ = std::move(cells.cell_end);
    lower_.drop();
    versions_ = std::move(cells.versions);
    filled_text_of_edited_.clear();
    widest_ = cells.widest;
    endResetModel();
}

void RecordTableModel::set_rows(const std::vector<QStringList>& rows) {
    Cells cells;
    for (const QStringList& texts : rows) {
        QByteArray utf8[record_column_count];
        StoredCell values[record_column_count];
        for (int c = 0; c < record_column_count && c < texts.size(); ++c) {
            utf8[c] = texts[c].toUtf8();
            values[c] = {ValueKind::text, utf8[c].constData(), size_t(utf8[c].size())};
        }
        cells.append_row(values, widths_, widest_byte_);
    }
    adopt(std::move(cells));
}

void RecordTableModel::load(const QString& db_path) {
    // The filter's copy is made again from whatever the grid shows next;
    // dropped first, it is not held beside the new blocks.
    lower_.drop();
    Cells cells;
    // A refill is mostly the same size: room for that and a little more,
    // so the blocks seldom grow (reserved pages cost nothing until written).
    cells.text.reserve(text_.size() + text_.size() / 8);
    cells.cell_end.reserve(cell_end_.size() + cell_end_.size() / 8);
    cells.row_start.reserve(row_start_.size() + row_start_.size() / 8);
    cells.versions.reserve(versions_.size() + versions_.size() / 8);
    // Each row laid down as it comes, with its version: the store's own,
    // or hashed in one pass over the bytes just laid down.
    class Fill : public RecordSink {
    public:
        Fill(Cells& cells, const PairWidthEstimates& widths, quint64 widest_byte)
            : cells_(cells), widths_(widths), widest_byte_(widest_byte) {}
        void row(const StoredCell* values, std::optional<RowVersion> version) override {
            const quint64 kinds = cells_.append_row(values, widths_, widest_byte_);
            if (!version) {
                const size_t rows = cells_.row_start.size() - 1;
                const qsizetype from = cells_.row_start[rows - 1];
                version = row_version_of(cells_.text.data() + from, size_t(cells_.row_start[rows] - from),
                                         cells_.cell_end.data() + cells_.cell_end.size() - record_column_count,
                                         record_column_count, kinds);
            }
            cells_.versions.push_back(version->value);
        }

    private:
        Cells& cells_;
        const PairWidthEstimates& widths_;
        quint64 widest_byte_;
    } fill(cells, widths_, widest_byte_);
    open_store(db_path)->read_records(fill);
    adopt(std::move(cells));
#ifdef __GLIBC__
    // Hand the previous fill's memory back to the system at once.
    malloc_trim(0);
#endif
}

void RecordTableModel::set_width_estimates(const WidthEstimates& estimates) {
    if (estimates == estimates_) return;
    estimates_ = estimates;
    widths_ = PairWidthEstimates(estimates_);
    widest_byte_ = *std::max_element(estimates_.begin(), estimates_.end());
    rank_widths();
}

void RecordTableModel::rank_widths() {
    widest_ = {};
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView utf8 = cell_utf8(r, c);
            Widest& w = widest_[size_t(c)];
            if (size_t(utf8.size()) < w.shortest) continue;
            w.offer(widths_.estimate(utf8.data(), size_t(utf8.size())), r, widest_byte_);
        }
    }
}

std::vector<int> RecordTableModel::widest_rows(int column) const {
    const Widest& w = widest_[size_t(column)];
    std::vector<int> order(size_t(w.count));
    for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&w](int a, int b) { return w.width[size_t(a)] > w.width[size_t(b)]; });
    std::vector<int> rows;
    for (const int k : order) rows.push_back(w.row[size_t(k)]);
    return rows;
}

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
    append_rows_matching(needle, 0, rows_, rows);
    return rows;
}

std::vector<int> RecordTableModel::rows_matching_among(const QByteArray& needle, const std::vector<int>& among) const {
    if (needle.isEmpty() || needle.contains('\0')) {
        std::vector<int> all = rows_matching(needle);
        std::vector<int> rows;
        std::set_intersection(all.begin(), all.end(), among.begin(), among.end(), std::back_inserter(rows));
        return rows;
    }
    std::vector<int> rows;
    rows.reserve(among.size());
    // Neighbouring rows lie side by side in the lower-cased text: each run
    // of them is searched in one go.
    for (size_t i = 0; i < among.size();) {
        size_t j = i + 1;
        while (j < among.size() && among[j] == among[j - 1] + 1) ++j;
        append_rows_matching(needle, among[i], among[j - 1] + 1, rows);
        i = j;
    }
    return rows;
}

void RecordTableModel::append_rows_matching(const QByteArray& needle, int from, int to, std::vector<int>& rows) const {
    lower_.ensure(cells_view());
    // Every cell ends with a NUL, so a match lies inside one cell of one row.
    const char* base = lower_.data();
    const char* p = base + lower_.row_start(size_t(from));
    const char* end = base + lower_.row_start(size_t(to));
    const size_t len = size_t(needle.size());
    size_t r = size_t(from);
    while (p < end) {
        p = len == 1 ? static_cast<const char*>(std::memchr(p, needle[0], size_t(end - p)))
                     : find_bytes(p, size_t(end - p), needle.constData(), len);
        if (!p) break;
        const qsizetype at = p - base;
        while (lower_.row_start(r + 1) <= at) ++r;
        rows.push_back(int(r));
        p = base + lower_.row_start(r + 1);  // on to the next row
    }
}

}  // namespace mk
