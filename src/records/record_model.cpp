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
#include <cstring>

namespace mk {

const std::array<const char*, record_column_count> header_labels = {
    "ID", "Nazwisko", "Imiona", "Data urodzenia", "Miejsce urodzenia", "Wyznanie", "Adres",
    "Imię ojca", "Wyznanie ojca", "Imię matki", "Nazwisko panieńskie matki", "Wyznanie matki",
    "Data chrztu", "Miejsce chrztu", "Rok i numer księgi chrztów", "Data bierzmowania",
    "Miejsce bierzmowania", "Imię przyjęte podczas sakramentu",
    "Imię i nazwisko świadka bierzmowania", "Szafarz bierzmowania",
    "Numer w księdze bierzmowanych", "Data ślubu", "Miejsce ślubu",
    "Imię i nazwisko pierwszego świadka ślubu", "Imię i nazwisko drugiego świadka ślubu",
    "Duchowny asystujący", "ID małżonka"};

QStringList header_label_list() {
    QStringList labels;
    for (const char* label : header_labels) labels << QString::fromUtf8(label);
    return labels;
}

QString cell_text_of_real(double value) {
    // The shortest digits that read back as the same double, laid out in
    // decimal notation for exponents -4 to 15 and in scientific notation
    // beyond (0.0001, 1e-05, 1e+16); a whole value keeps one decimal (12.0).
    if (!std::isfinite(value)) return QString::number(value);  // "inf", "-inf", "nan"
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(result.ptr - buf));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char ch : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (ch != '.') digits += ch;
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    const int count = int(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= count) {
            out += digits;
            out.append(size_t(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, size_t(exponent + 1));
            out += '.';
            out += digits.substr(size_t(exponent + 1));
        }
    } else {
        out += digits.front();
        if (count > 1) out += '.' + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

std::optional<qint64> parse_whole_number(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    int i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
    if (i == t.size()) return std::nullopt;
    for (int k = i; k < t.size(); ++k) {
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : record_column_count;
}

QString RecordTableModel::cell(int row, int column) const {
    const Row& r = rows_[size_t(row)];
    const quint32 from = r.start[size_t(column)];
    return QString::fromUtf8(r.text.constData() + from, qsizetype(r.start[size_t(column) + 1] - from));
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

bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const size_t r = size_t(index.row());
    QStringList cells = row_texts(index.row());
    cells[index.column()] = value.toString();
    QByteArray lower;
    rows_[r] = make_row(cells, lower);
    const qsizetype old_size = lower_start_[r + 1] - lower_start_[r];
    lower_.replace(lower_start_[r], old_size, lower);
    const qsizetype shift = lower.size() - old_size;
    if (shift)
        for (size_t k = r + 1; k < lower_start_.size(); ++k) lower_start_[k] += shift;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= record_column_count) return {};
        return QString::fromUtf8(header_labels[size_t(section)]);
    }
    return section + 1;  // position in the whole grid, also while rows are hidden
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// Plain ASCII, by far the most common case, is lower-cased byte by byte;
// anything else goes through full Unicode lower-casing.
void RecordTableModel::append_cell(Row& row, QByteArray& lower, const char* utf8, qsizetype size) {
    row.text.append(utf8, size);
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        const qsizetype at = lower.size();
        lower.append(utf8, size);
        char* p = lower.data() + at;
        for (qsizetype i = 0; i < size; ++i)
            if (p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] + ('a' - 'A'));
    } else {
        lower.append(QString::fromUtf8(utf8, size).toLower().toUtf8());
    }
    lower.append('\0');
}

RecordTableModel::Row RecordTableModel::make_row(const QStringList& cells, QByteArray& lower) {
    Row row;
    for (int c = 0; c < record_column_count; ++c) {
        row.start[size_t(c)] = quint32(row.text.size());
        if (c < cells.size()) {
            const QByteArray utf8 = cells[c].toUtf8();
            append_cell(row, lower, utf8.constData(), utf8.size());
        } else {
            lower.append('\0');
        }
    }
    row.start[record_column_count] = quint32(row.text.size());
    return row;
}

void RecordTableModel::set_rows(const std::vector<QStringList>& rows) {
    beginResetModel();
    rows_.clear();
    lower_.clear();
    lower_start_.assign(1, 0);
    rows_.reserve(rows.size());
    for (const QStringList& cells : rows) {
        rows_.push_back(make_row(cells, lower_));
        lower_start_.push_back(lower_.size());
    }
    endResetModel();
}

void RecordTableModel::load(const QString& db_path) {
    std::vector<Row> fresh;
    QByteArray lower;
    std::vector<qsizetype> lower_start{0};
    {
        Database db(db_path);
        auto q = db.prepare("SELECT * FROM rekordy");
        const int columns = std::min(q.column_count(), record_column_count);
        char number[40];
        Row row;  // scratch, reused so each row's text is allocated once at its size
        lower.reserve(qsizetype(lower_.size()) + 1024);
        while (q.step()) {
            row.text.clear();
            for (int c = 0; c < record_column_count; ++c) {
                row.start[size_t(c)] = quint32(row.text.size());
                if (c >= columns) {
                    lower.append('\0');
                    continue;
                }
                switch (q.column_type(c)) {
                case SQLITE_NULL: lower.append('\0'); break;
                case SQLITE_INTEGER: {
                    const int n = std::snprintf(number, sizeof number, "%lld",
                                                static_cast<long long>(q.int64(c)));
                    append_cell(row, lower, number, n);
                    break;
                }
                case SQLITE_FLOAT: {
                    const QByteArray text = cell_text_of_real(q.real(c)).toUtf8();
                    append_cell(row, lower, text.constData(), text.size());
                    break;
                }
                default: {
                    int n = 0;
                    const char* p = q.utf8(c, &n);
                    append_cell(row, lower, p, n);
                }
                }
            }
            row.start[record_column_count] = quint32(row.text.size());
            fresh.push_back(Row{QByteArray(row.text.constData(), row.text.size()), row.start});
            lower_start.push_back(lower.size());
        }
    }
    beginResetModel();
    rows_ = std::move(fresh);
    lower_ = std::move(lower);
    lower_start_ = std::move(lower_start);
    endResetModel();
#ifdef __GLIBC__
    // Hand the previous fill's memory back to the system at once.
    malloc_trim(0);
#endif
}

std::vector<int> RecordTableModel::rows_matching(const QByteArray& needle) const {
    std::vector<int> rows;
    rows.reserve(rows_.size());
    if (needle.isEmpty()) {
        for (size_t r = 0; r < rows_.size(); ++r) rows.push_back(int(r));
        return rows;
    }
    if (needle.contains('\0')) {
        // Only a filter holding NUL could span two cells of the joined text.
        const QString text = QString::fromUtf8(needle);
        for (size_t r = 0; r < rows_.size(); ++r) {
            for (int c = 0; c < record_column_count; ++c) {
                if (cell(int(r), c).toLower().contains(text)) {
                    rows.push_back(int(r));
                    break;
                }
            }
        }
        return rows;
    }
    // Every cell ends with a NUL, so a match lies inside one cell of one row.
    const char* base = lower_.constData();
    const char* p = base;
    const char* end = base + lower_.size();
    const size_t len = size_t(needle.size());
    size_t r = 0;
    while (p < end) {
        p = static_cast<const char*>(memmem(p, size_t(end - p), needle.constData(), len));
        if (!p) break;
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
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        visible_ = matching_rows();  // a fill applies the current filter again
        rebuild_reverse();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                for (int r = from.row(); r <= to.row(); ++r) {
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

void RecordFilterModel::rebuild_reverse() {
    proxy_of_.assign(size_t(source_->rowCount()), -1);
    for (size_t p = 0; p < visible_.size(); ++p) proxy_of_[size_t(visible_[p])] = int(p);
}

void RecordFilterModel::set_filter_text(const QString& text) {
    needle_ = text.toLower().toUtf8();
    std::vector<int> fresh = matching_rows();
    if (fresh == visible_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old_visible = std::move(visible_);
    visible_ = std::move(fresh);
    rebuild_reverse();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        const int p = proxy_of_[size_t(old_visible[size_t(old.row())])];
        after << (p >= 0 ? createIndex(p, old.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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

QModelIndex RecordFilterModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid() || source.row() >= int(proxy_of_.size())) return {};
    const int p = proxy_of_[size_t(source.row())];
    return p < 0 ? QModelIndex() : createIndex(p, source.column());
}

QVariant RecordFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= int(visible_.size())) return {};
        return source_->headerData(visible_[size_t(section)], orientation, role);
    }
    return source_->headerData(section, orientation, role);
}

}  // namespace mk
