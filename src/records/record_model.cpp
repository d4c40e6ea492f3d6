#include "records/record_model.h"

#include "store/database.h"

#include <QLocale>

#include <sqlite3.h>

#include <cmath>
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
    // Shortest text that reads back as the same double, as in 12.5; a whole
    // value keeps one decimal (12.0) like a real number's usual text.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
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
    return r.text.mid(qsizetype(r.start[size_t(column)]),
                      qsizetype(r.start[size_t(column) + 1] - r.start[size_t(column)]));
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
    QStringList cells = row_texts(index.row());
    cells[index.column()] = value.toString();
    rows_[size_t(index.row())] = make_row(cells);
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

void RecordTableModel::finish_row(Row& row) {
    QString lower;
    lower.reserve(row.text.size() + record_column_count);
    for (int c = 0; c < record_column_count; ++c) {
        if (c) lower += QChar(0);
        lower += QStringView(row.text).mid(qsizetype(row.start[size_t(c)]),
                                           qsizetype(row.start[size_t(c) + 1] - row.start[size_t(c)]))
                     .toString()
                     .toLower();
    }
    row.lower = std::move(lower);
}

RecordTableModel::Row RecordTableModel::make_row(const QStringList& cells) {
    Row row;
    quint32 pos = 0;
    for (int c = 0; c < record_column_count; ++c) {
        row.start[size_t(c)] = pos;
        if (c < cells.size()) {
            row.text += cells[c];
            pos += quint32(cells[c].size());
        }
    }
    row.start[record_column_count] = pos;
    finish_row(row);
    return row;
}

void RecordTableModel::set_rows(const std::vector<QStringList>& rows) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(rows.size());
    for (const QStringList& cells : rows) rows_.push_back(make_row(cells));
    endResetModel();
}

void RecordTableModel::load(const QString& db_path) {
    std::vector<Row> fresh;
    {
        Database db(db_path);
        auto q = db.prepare("SELECT * FROM rekordy");
        const int columns = std::min(q.column_count(), record_column_count);
        QByteArray utf8;
        std::array<int, record_column_count + 1> byte_start{};
        char number[40];
        while (q.step()) {
            // Gather the row's UTF-8 first and convert it once.
            utf8.clear();
            for (int c = 0; c < record_column_count; ++c) {
                byte_start[size_t(c)] = int(utf8.size());
                if (c >= columns) continue;
                switch (q.column_type(c)) {
                case SQLITE_NULL: break;
                case SQLITE_INTEGER: {
                    const int n = std::snprintf(number, sizeof number, "%lld",
                                                static_cast<long long>(q.int64(c)));
                    utf8.append(number, n);
                    break;
                }
                case SQLITE_FLOAT: utf8.append(cell_text_of_real(q.real(c)).toUtf8()); break;
                default: {
                    int n = 0;
                    const char* p = q.utf8(c, &n);
                    utf8.append(p, n);
                }
                }
            }
            byte_start[record_column_count] = int(utf8.size());
            Row row;
            const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(),
                                           [](char ch) { return (unsigned char)ch < 0x80; });
            if (ascii) {
                row.text = QString::fromLatin1(utf8);
                for (size_t c = 0; c <= record_column_count; ++c) row.start[c] = quint32(byte_start[c]);
            } else {
                quint32 pos = 0;
                for (int c = 0; c < record_column_count; ++c) {
                    row.start[size_t(c)] = pos;
                    const QString piece = QString::fromUtf8(
                        utf8.constData() + byte_start[size_t(c)],
                        byte_start[size_t(c) + 1] - byte_start[size_t(c)]);
                    row.text += piece;
                    pos += quint32(piece.size());
                }
                row.start[record_column_count] = pos;
            }
            finish_row(row);
            fresh.push_back(std::move(row));
        }
    }
    beginResetModel();
    rows_ = std::move(fresh);
    endResetModel();
}

bool RecordTableModel::row_matches(int row, const QString& needle) const {
    if (needle.isEmpty()) return true;
    const Row& r = rows_[size_t(row)];
    if (!needle.contains(QChar(0))) return r.lower.contains(needle);
    for (int c = 0; c < record_column_count; ++c) {
        if (cell(row, c).toLower().contains(needle)) return true;
    }
    return false;
}

RecordFilterModel::RecordFilterModel(RecordTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setDynamicSortFilter(false);
    setSourceModel(source);
}

void RecordFilterModel::set_filter_text(const QString& text) {
    needle_ = text.toLower();
    invalidateFilter();
}

bool RecordFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const {
    return source_->row_matches(source_row, needle_);
}

}  // namespace mk
