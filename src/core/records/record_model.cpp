#include "core/records/record_model.h"

#include "core/records/byte_search.h"
#include "core/records/grid_text.h"
#include "core/records/lower_case.h"
#include "core/records/register_store.h"

#include <QFont>

#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>

namespace mk {

void RecordTableModel::Widest::offer(quint64 estimate, int at_row) {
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
    floor = *std::min_element(width.begin(), width.end());
}

RecordTableModel::Cells::Cells() { row_start.push_back(0); }

// Inlined into the fill's loop: the call per cell was about 6 % of a fill.
[[gnu::always_inline]] inline void RecordTableModel::Cells::append(const char* utf8, size_t size, int column,
                                                                 const WidthEstimates& estimates,
                                                                 quint64 widest_byte) {
    std::memcpy(text.extend(size), utf8, size);
    cell_end.push_back(quint32(qsizetype(text.size()) - row_start[row_start.size() - 1]));
    Widest& w = widest[size_t(column)];
    if (w.count == widest_kept && !may_be_wider(size, widest_byte, w.floor)) return;
    w.offer(estimate_width(utf8, size, estimates), int(row_start.size() - 1));
}

void RecordTableModel::Cells::append_empty() {
    cell_end.push_back(quint32(qsizetype(text.size()) - row_start[row_start.size() - 1]));
}

void RecordTableModel::Cells::end_row() { row_start.push_back(qsizetype(text.size())); }

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {
    row_start_.push_back(0);
    // Until the view says otherwise, rank texts by their length in bytes.
    estimates_.fill(64);
    widest_byte_ = 64;
}

void RecordTableModel::ensure_lower() const {
    if (lower_built_) return;
    PodBlock<char> lower;
    PodBlock<qsizetype> starts;
    // Room for the text, its NULs and some growth from lower-casing, so the
    // block is not doubled at its end.
    lower.reserve(text_.size() + text_.size() / 8 + size_t(rows_) * record_column_count + 64);
    starts.reserve(size_t(rows_) + 1);
    starts.push_back(0);
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView utf8 = cell_utf8(r, c);
            append_lower(lower, utf8.data(), size_t(utf8.size()));
        }
        starts.push_back(qsizetype(lower.size()));
    }
    lower_ = std::move(lower);
    lower_start_ = std::move(starts);
    lower_built_ = true;
}

void RecordTableModel::drop_lower() const {
    lower_ = PodBlock<char>();
    lower_start_ = PodBlock<qsizetype>();
    lower_built_ = false;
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
    // The row is rebuilt aside and spliced into both blocks in place of the old one.
    Cells row;
    const QByteArray edited = value.toString().toUtf8();
    for (int c = 0; c < record_column_count; ++c) {
        if (c == index.column()) {
            row.append(edited.constData(), size_t(edited.size()), c, estimates_, widest_byte_);
        } else {
            const QByteArrayView old = cell_utf8(r, c);
            row.append(old.data(), size_t(old.size()), c, estimates_, widest_byte_);
        }
    }
    row.end_row();

    auto splice = [](PodBlock<char>& block, qsizetype from, qsizetype old_size, const PodBlock<char>& fresh) {
        const qsizetype tail = qsizetype(block.size()) - from - old_size;
        const qsizetype shift = qsizetype(fresh.size()) - old_size;
        if (shift > 0) block.extend(size_t(shift));
        std::memmove(block.data() + from + fresh.size(), block.data() + from + old_size, size_t(tail));
        if (shift < 0) block.resize(size_t(qsizetype(block.size()) + shift));
        std::memcpy(block.data() + from, fresh.data(), fresh.size());
        return shift;
    };
    const qsizetype text_shift =
        splice(text_, row_start_[size_t(r)], row_start_[size_t(r) + 1] - row_start_[size_t(r)], row.text);
    for (size_t k = size_t(r) + 1; k <= size_t(rows_); ++k) row_start_[k] += text_shift;
    std::memcpy(&cell_end_[first], row.cell_end.data(), record_column_count * sizeof(quint32));
    if (lower_built_) {
        // The row's lower-cased cells as they are now; without a copy yet,
        // the first search makes one from the edited texts.
        PodBlock<char> row_lower;
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView utf8 = cell_utf8(r, c);
            append_lower(row_lower, utf8.data(), size_t(utf8.size()));
        }
        const qsizetype lower_shift = splice(lower_, lower_start_[size_t(r)],
                                             lower_start_[size_t(r) + 1] - lower_start_[size_t(r)], row_lower);
        for (size_t k = size_t(r) + 1; k <= size_t(rows_); ++k) lower_start_[k] += lower_shift;
    }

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
    if (!known) widest.offer(candidate.width[0], r);
    else if (widest.count == widest_kept)
        widest.floor = *std::min_element(widest.width.begin(), widest.width.end());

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
    drop_lower();
    versions_ = std::move(cells.versions);
    filled_text_of_edited_.clear();
    widest_ = cells.widest;
    endResetModel();
}

void RecordTableModel::set_rows(const std::vector<QStringList>& rows) {
    Cells cells;
    for (const QStringList& texts : rows) {
        for (int c = 0; c < record_column_count; ++c) {
            if (c < texts.size()) {
                const QByteArray utf8 = texts[c].toUtf8();
                cells.append(utf8.constData(), size_t(utf8.size()), c, estimates_, widest_byte_);
            } else {
                cells.append_empty();
            }
        }
        cells.end_row();
    }
    adopt(std::move(cells));
}

void RecordTableModel::load(const QString& db_path) {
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
        Fill(Cells& cells, const WidthEstimates& estimates, quint64 widest_byte)
            : cells_(cells), estimates_(estimates), widest_byte_(widest_byte) {}
        void row(const StoredCell* values, std::optional<RowVersion> version) override {
            quint64 kinds = 0;
            for (int c = 0; c < record_column_count; ++c) {
                const StoredCell& v = values[c];
                if (v.kind == ValueKind::null) {
                    cells_.append_empty();
                    continue;
                }
                cells_.append(v.utf8, v.size, c, estimates_, widest_byte_);
                kinds |= quint64(v.kind) << (2 * c);
            }
            if (!version) {
                const qsizetype from = cells_.row_start[cells_.row_start.size() - 1];
                version = row_version_of(cells_.text.data() + from, size_t(qsizetype(cells_.text.size()) - from),
                                         cells_.cell_end.data() + cells_.cell_end.size() - record_column_count,
                                         record_column_count, kinds);
            }
            cells_.versions.push_back(version->value);
            cells_.end_row();
        }

    private:
        Cells& cells_;
        const WidthEstimates& estimates_;
        quint64 widest_byte_;
    } fill(cells, estimates_, widest_byte_);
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
    widest_byte_ = *std::max_element(estimates_.begin(), estimates_.end());
    rank_widths();
}

void RecordTableModel::rank_widths() {
    widest_ = {};
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < record_column_count; ++c) {
            const QByteArrayView utf8 = cell_utf8(r, c);
            Widest& w = widest_[size_t(c)];
            if (w.count == widest_kept && !may_be_wider(size_t(utf8.size()), widest_byte_, w.floor)) continue;
            w.offer(estimate_width(utf8.data(), size_t(utf8.size()), estimates_), r);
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
    ensure_lower();
    // Every cell ends with a NUL, so a match lies inside one cell of one row.
    const char* base = lower_.data();
    const char* p = base + lower_start_[size_t(from)];
    const char* end = base + lower_start_[size_t(to)];
    const size_t len = size_t(needle.size());
    size_t r = size_t(from);
    while (p < end) {
        p = len == 1 ? static_cast<const char*>(std::memchr(p, needle[0], size_t(end - p)))
                     : find_bytes(p, size_t(end - p), needle.constData(), len);
        if (!p) break;
        const qsizetype at = p - base;
        while (lower_start_[r + 1] <= at) ++r;
        rows.push_back(int(r));
        p = base + lower_start_[r + 1];  // on to the next row
    }
}

}  // namespace mk
