#include "core/records/pair_width_estimates.h"
#include "core/records/pod_block.h"
#include "core/records/record_columns.h"
#include "core/records/record_model.h"
#include "core/records/short_copy.h"
#include "core/records/width_estimates.h"
#include "support/core/test_env.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace mk;

namespace {

// Estimates as uneven as a font's, with the largest values a table can hold.
WidthEstimates uneven_estimates() {
    WidthEstimates estimates{};
    std::mt19937 random(7);
    for (auto& e : estimates) e = quint16(random() % 1000);
    estimates['W'] = 65535;
    estimates[0xE4] = 65535;
    return estimates;
}

const QStringList words = {"", "a", "Jan", "Łucja", "Wieczorek", "WWWWWW", "iiiiiiiiiiiiiiii", "中文", "ks. proboszcz Józef Mróz",
                           "Parafia pw. św. Jana Chrzciciela, Sandomierz", "rzymskokatolickie", "ŻÓŁĆ", "1970-09-01"};

}  // namespace

// The grid's cells and the ranking of their widths, which the fill lays
// down a row at a time.
class TestRecordModel : public QObject {
    Q_OBJECT
private slots:
    void pair_estimates_are_the_per_byte_estimate() {
        const WidthEstimates estimates = uneven_estimates();
        const PairWidthEstimates pairs(estimates);
        std::mt19937 random(11);
        std::string text;
        for (int size = 0; size <= 70; ++size) {
            for (int round = 0; round < 20; ++round) {
                text.resize(size_t(size));
                for (char& ch : text) ch = char(random());
                QCOMPARE(pairs.estimate(text.data(), text.size()), estimate_width(text.data(), text.size(), estimates));
            }
        }
    }

    // Every length the copy treats apart, from any starting byte: exactly the
    // bytes given, nothing around them.
    void short_copy_copies_exactly_its_bytes() {
        std::string from(100, '\0');
        for (size_t i = 0; i < from.size(); ++i) from[i] = char('a' + i % 26);
        for (size_t size = 0; size <= 80; ++size) {
            for (size_t start = 0; start < 3; ++start) {
                std::string to(100, '#');
                short_copy(to.data() + 5, from.data() + start, size);
                QCOMPARE(to.substr(5, size), from.substr(start, size));
                QCOMPARE(to.substr(0, 5), std::string(5, '#'));
                QCOMPARE(to.substr(5 + size), std::string(95 - size, '#'));
            }
        }
    }

    void pod_block_replaces_a_middle_part() {
        struct Case {
            size_t from, old_size;
            std::string fresh, expected;
        };
        const std::vector<Case> cases = {
            {2, 3, "XY", "abXYfgh"},        // shrinks
            {2, 3, "XYZUV", "abXYZUVfgh"},  // grows
            {0, 0, "X", "Xabcdefgh"},       // at the start, nothing replaced
            {8, 0, "XY", "abcdefghXY"},     // at the end
            {1, 7, "", "a"},                // all but the first removed
        };
        for (const Case& c : cases) {
            PodBlock<char> block;
            std::memcpy(block.extend(8), "abcdefgh", 8);
            const qsizetype shift = block.replace(c.from, c.old_size, c.fresh.data(), c.fresh.size());
            QCOMPARE(std::string(block.data(), block.size()), c.expected);
            QCOMPARE(shift, qsizetype(c.fresh.size()) - qsizetype(c.old_size));
        }
    }

    // The rows said to be widest hold the largest estimates of their column
    // (ties may pick either row), after a fill and after edits in place; a
    // NULL or missing cell is never among them.
    void widest_rows_hold_the_largest_estimates() {
        const WidthEstimates estimates = uneven_estimates();
        std::mt19937 random(3);
        std::vector<QStringList> rows;
        for (int r = 0; r < 400; ++r) {
            QStringList row;
            const int cells = r % 50 == 0 ? 5 : record_column_count;  // some rows short of cells
            for (int c = 0; c < cells; ++c) {
                QString text = words[int(random() % words.size())];
                if (random() % 3 == 0) text += words[int(random() % words.size())];
                row << text;
            }
            rows.push_back(row);
        }
        RecordTableModel model;
        model.set_width_estimates(estimates);
        model.set_rows(rows);
        auto check = [&] {
            for (int c = 0; c < record_column_count; ++c) {
                std::vector<quint64> all;
                for (int r = 0; r < model.rowCount(); ++r) {
                    const QByteArrayView utf8 = model.cell_utf8(r, c);
                    if (c < rows[size_t(r)].size()) all.push_back(estimate_width(utf8.data(), size_t(utf8.size()), estimates));
                }
                std::sort(all.rbegin(), all.rend());
                all.resize(std::min<size_t>(all.size(), RecordTableModel::widest_kept));
                std::vector<quint64> kept;
                for (const int r : model.widest_rows(c)) {
                    QVERIFY(c < rows[size_t(r)].size());
                    const QByteArrayView utf8 = model.cell_utf8(r, c);
                    kept.push_back(estimate_width(utf8.data(), size_t(utf8.size()), estimates));
                }
                QCOMPARE(kept, all);
            }
        };
        check();
        // A wider text typed in joins its column's widest.
        const QString wide = QString(30, 'W');
        QVERIFY(model.setData(model.index(7, 3), wide, Qt::EditRole));
        rows[7][3] = wide;
        QCOMPARE(model.widest_rows(3).front(), 7);
        QCOMPARE(model.cell(7, 3), wide);
        QCOMPARE(model.cell(7, 4), rows[7][4]);
        QCOMPARE(model.cell(8, 3), rows[8][3]);
    }

    // A text just long enough to beat the narrowest kept one by its widest
    // bytes is still weighed: the length bound lets it through.
    void widest_rows_weigh_a_text_at_the_length_bound() {
        WidthEstimates estimates{};
        estimates.fill(10);
        estimates['W'] = 20;
        std::vector<QStringList> rows;
        for (int r = 0; r < RecordTableModel::widest_kept; ++r) rows.push_back({QString::number(r), "WWW"});  // 60 each
        rows.push_back({"8", "iii"});   // 30
        rows.push_back({"9", "WWWi"});  // 70: four bytes, the fewest that can beat 60
        RecordTableModel model;
        model.set_width_estimates(estimates);
        model.set_rows(rows);
        const std::vector<int> widest = model.widest_rows(1);
        QCOMPARE(widest.size(), size_t(RecordTableModel::widest_kept));
        QCOMPARE(widest.front(), 9);
        QVERIFY(std::find(widest.begin(), widest.end(), 8) == widest.end());
    }

    // The fill from a register: each kind of value as its text, cells of
    // every length next to each other, the rows in ID order.
    void fill_lays_down_every_kind_of_value() {
        test::TestEnv env;
        const QString db = env.path("baza.db");
        QStringList columns = test::register_column_definitions();
        columns[6] = "adres";  // no declared type: keeps each value's kind
        test::make_foreign_register(db, columns);
        const QString long_text = QString(70, QChar(0x17C));  // 140 bytes
        test::exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona, adres) VALUES (9, 'Nowak', '', 2.5)");
        test::exec_sql(db, "INSERT INTO rekordy (id, nazwisko, imiona, adres, wyznanie, id_malzonka) VALUES "
                           "(3, '" + long_text + "', 'Anna Maria Józefa Teresa', 1234567, 'rzymskokatolickie', 9)");
        RecordTableModel model;
        model.load(db);
        QCOMPARE(model.rowCount(), 2);
        const int adres = column_index("adres");
        const int spouse = column_index("id_malzonka");
        QCOMPARE(model.row_texts(0)[0], QStringLiteral("3"));
        QCOMPARE(model.cell(0, column_index("nazwisko")), long_text);
        QCOMPARE(model.cell(0, column_index("imiona")), QStringLiteral("Anna Maria Józefa Teresa"));
        QCOMPARE(model.cell(0, adres), QStringLiteral("1234567"));
        QCOMPARE(model.cell(0, column_index("wyznanie")), QStringLiteral("rzymskokatolickie"));
        QCOMPARE(model.cell(0, spouse), QStringLiteral("9"));
        QCOMPARE(model.cell(1, 0), QStringLiteral("9"));
        QCOMPARE(model.cell(1, column_index("imiona")), QString());
        QCOMPARE(model.cell(1, adres), QStringLiteral("2.5"));
        QCOMPARE(model.cell(1, spouse), QString());
        QCOMPARE(model.row_of_id(9), 1);
        QVERIFY(model.row_version(0) != model.row_version(1));
    }
};

QTEST_GUILESS_MAIN(TestRecordModel)
#include "test_record_model.moc"
