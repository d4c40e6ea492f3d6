/*
 * Runs the rules for reading records against tables of inputs, with one expected answer per rule,
 * so that a data row shows where the rules part. QTest runs each _data slot before the slot of the
 * same name, which then runs once per row and fetches its values by column name. The version test
 * works on a register file: it loads a grid, keeps a row's version, changes the stored value by
 * SQL and lets update_record compare the two. The ID, date and number tests call their functions
 * directly, and the last slot holds the column table and its SQL statements together.
 */
#include "core/exchange/import_cell_rules.h"
#include "core/records/grid_text.h"
#include "core/records/record_columns.h"
#include "core/records/record_model.h"
#include "core/records/record_rules.h"
#include "core/records/record_store.h"
#include "core/store/schema.h"
#include "support/core/test_env.h"

#include <QTest>

#include <cmath>

using namespace mk;

namespace {

// A null QVariant has to become an empty optional here, because toLongLong would turn it into 0,
// which is an ID in its own right.
std::optional<qint64> id_of(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

}  // namespace

// The ways an ID or a date is read, side by side: each column is one rule.
class TestRecordRules : public QObject {
    Q_OBJECT
private slots:
    // The version the grid's fill takes of a row is the one a write finds
    // for the same stored values, whatever their kinds; any change of a
    // value, its kind included, is a new version.
    void row_version_follows_every_stored_change_data() {
        // Both values are SQL literals with their quotes, since they are pasted into the UPDATE
        // and the literal's form decides the kind stored.
        QTest::addColumn<QString>("value");    // SQL of the stored value
        QTest::addColumn<QString>("changed");  // SQL of another value
        QTest::addColumn<QString>("column");
        // Both read as an empty cell, so the version cannot be taken from the displayed text
        // alone.
        QTest::newRow("no value to an empty text") << "NULL" << "''" << "adres";
        QTest::newRow("number to its text") << "12" << "'12'" << "adres";
        QTest::newRow("real to its text") << "1.5" << "'1.5'" << "adres";
        // The two texts have 40 characters each and differ in the last one, so neither the length
        // nor a leading part is enough to tell them apart.
        QTest::newRow("one letter in a long text")
            << "'" + QString(40, 'a') + "'" << "'" + QString(39, 'a') + "b'" << "adres";
        QTest::newRow("a blank added") << "'Kraków'" << "'Kraków '" << "adres";
        QTest::newRow("case") << "'kraków'" << "'Kraków'" << "adres";
        QTest::newRow("bytes") << "X'4B72616B'" << "X'4B72616C'" << "adres";
        // wyznanie_next is a marker for the set lambda, not a column. The letters stay the same
        // but are divided differently: wyznanie 'ab' with an empty adres becomes wyznanie 'a' with
        // adres 'b'.
        QTest::newRow("text moved to the next column") << "'ab'" << "'a'" << "wyznanie_next";
    }
    // A version depends on the stored content alone, not on a count or time of writes: with adres
    // going 12, '12', 12, the third state must have the version of the first.
    void row_version_follows_every_stored_change() {
        QFETCH(QString, value);
        QFETCH(QString, changed);
        QFETCH(QString, column);
        test::TestEnv env;
        const QString db = env.path("baza.db");
        // adres of no declared type keeps every value's kind as stored.
        QStringList columns = test::register_column_definitions();
        // With a declared type of TEXT, SQLite would store 12 as '12', and the number cases would
        // compare a value with itself.
        columns[6] = "adres";
        test::make_foreign_register(db, columns);
        // The UPDATE has no WHERE clause because the table holds a single entry. For the marker
        // column, the value of wyznanie decides which adres goes with it.
        auto set = [&](const QString& v) {
            if (column == "wyznanie_next") {
                test::exec_sql(db, "UPDATE rekordy SET wyznanie = " + v + ", adres = " +
                                       (v == "'ab'" ? "''" : "'b'"));
            } else {
                test::exec_sql(db, "UPDATE rekordy SET " + column + " = " + v);
            }
        };
        test::exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('Kowalski', 'Jan')");
        set(value);
        RecordTableModel model;
        model.load(db);
        // The argument is the row's position in the grid, while update_record below takes the
        // entry's ID, here 1.
        const auto seen = model.row_version(0);
        QVERIFY(seen);
        RecordData data;
        data.nazwisko = "Kowalski";
        data.imiona = "Jan";
        // Changed since the fill: the write is refused.
        set(changed);
        QCOMPARE(update_record(db, 1, data, seen), WriteOutcome::stale);
        // Back as it was: a fill sees the same version, and the write lands
        // (after which the entry has a new one).
        set(value);
        RecordTableModel again;
        again.load(db);
        // set(value) restores just the tested cells, so a refused write that had altered another
        // stored value would show up here as a different version.
        QCOMPARE(again.row_version(0), seen);
        QCOMPARE(update_record(db, 1, data, seen), WriteOutcome::written);
        // The same version is offered twice: the write above replaced the content it stood for, so
        // a second save from the old grid must not land.
        QCOMPARE(update_record(db, 1, data, seen), WriteOutcome::stale);
        // No entry has ID 2. Without a version there is nothing to compare, so the outcome rests
        // on the missing entry.
        QCOMPARE(update_record(db, 2, data, std::nullopt), WriteOutcome::vanished);
    }

    void id_rules_data() {
        QTest::addColumn<QString>("text");
        // snapshot_id takes digits with an optional sign and ignores white space around them.
        QTest::addColumn<QVariant>("snapshot");  // null: no ID
        // delete_id also ignores white space around the digits but takes no sign.
        QTest::addColumn<QVariant>("to_delete");
        // is_spouse_id wants digits and nothing else, not even a blank around them.
        QTest::addColumn<bool>("spouse");
        // import_id reads the text as a number and drops its fraction, so 12.7 gives 12 and 1e2
        // gives 100.
        QTest::addColumn<QVariant>("imported");
        const QVariant none;
        // QTest checks each value's type against its column, so a bare number could not be put in
        // a QVariant column.
        auto id = [](qint64 v) { return QVariant(v); };
        QTest::newRow("digits") << "12" << id(12) << id(12) << true << id(12);
        QTest::newRow("blanks around") << " 12 " << id(12) << id(12) << false << id(12);
        QTest::newRow("tab and line break around") << "\t7\n" << id(7) << id(7) << false << id(7);
        QTest::newRow("leading zeros") << "007" << id(7) << id(7) << true << id(7);
        QTest::newRow("plus sign") << "+12" << id(12) << none << false << id(12);
        QTest::newRow("minus sign") << "-3" << id(-3) << none << false << id(-3);
        QTest::newRow("sign alone") << "-" << none << none << false << none;
        QTest::newRow("fraction") << "12.7" << none << none << false << id(12);
        QTest::newRow("1.5") << "1.5" << none << none << false << id(1);
        // Rounding down would give -4; cutting off the fraction gives -3.
        QTest::newRow("negative fraction toward zero") << "-3.5" << none << none << false << id(-3);
        QTest::newRow("exponent") << "1e2" << none << none << false << id(100);
        QTest::newRow("point only after digits") << "7." << none << none << false << id(7);
        QTest::newRow("letter after digits") << "12a" << none << none << false << none;
        QTest::newRow("letters") << "abc" << none << none << false << none;
        QTest::newRow("date") << "2024-01-01" << none << none << false << none;
        QTest::newRow("empty") << "" << none << none << false << none;
        QTest::newRow("white space only") << "   " << none << none << false << none;
        // Twenty digits exceed the largest qint64, 9223372036854775807. The spouse rule looks at
        // the form of the text alone and accepts it, while the rules that return a number have
        // none to give.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << none << none << true << none;
        // QChar::isDigit accepts this character, so the rules have to test for 0 to 9 themselves.
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("٧") << none << none << false << none;
    }
    void id_rules() {
        QFETCH(QString, text);
        QFETCH(QVariant, snapshot);
        QFETCH(QVariant, to_delete);
        QFETCH(bool, spouse);
        QFETCH(QVariant, imported);
        QCOMPARE(snapshot_id(text), id_of(snapshot));
        QCOMPARE(delete_id(text), id_of(to_delete));
        QCOMPARE(is_spouse_id(text), spouse);
        QCOMPARE(import_id(Cell{CellText{text}}), id_of(imported));
    }

    // Cells of an XLSX file that are not texts.
    void import_id_of_other_cells() {
        QCOMPARE(import_id(Cell{}), std::nullopt);
        QCOMPARE(import_id(Cell{CellBool{true}}), std::optional<qint64>(1));
        QCOMPARE(import_id(Cell{CellBool{false}}), std::optional<qint64>(0));
        QCOMPARE(import_id(Cell{CellNumber{-12.7, "-12.7"}}), std::optional<qint64>(-12));
        // Converting a double outside the range of qint64 is undefined in C++, so the range has to
        // be tested before the conversion.
        QCOMPARE(import_id(Cell{CellNumber{1e300, "1E300"}}), std::nullopt);
        QCOMPARE(import_id(Cell{CellDate{"2024-01-01"}}), std::nullopt);
    }

    void date_rules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("form");    // the record form's rule
        QTest::addColumn<bool>("stored");  // the import's rule, also used to fill the form
        QTest::addColumn<QDate>("date");
        // An invalid date fills the column where both rules refuse the text; date_rules then
        // expects nullopt and never compares it.
        const QDate none;
        QTest::newRow("iso") << "2024-03-05" << true << true << QDate(2024, 3, 5);
        // The form wants two digits for month and day, while the stored rule also takes one.
        QTest::newRow("one-digit month and day") << "2024-3-5" << false << true << QDate(2024, 3, 5);
        QTest::newRow("one-digit day") << "2024-03-5" << false << true << QDate(2024, 3, 5);
        QTest::newRow("29 February, leap year") << "2024-02-29" << true << true << QDate(2024, 2, 29);
        QTest::newRow("29 February, 2000") << "2000-02-29" << true << true << QDate(2000, 2, 29);
        // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is divisible by
        // both.
        QTest::newRow("29 February, 1900") << "1900-02-29" << false << false << none;
        QTest::newRow("29 February, common year") << "2023-02-29" << false << false << none;
        QTest::newRow("30 February") << "2024-02-30" << false << false << none;
        QTest::newRow("month 13") << "2024-13-01" << false << false << none;
        QTest::newRow("day 0") << "2024-01-00" << false << false << none;
        QTest::newRow("year 0000") << "0000-01-01" << false << false << none;
        QTest::newRow("dots") << "05.03.2024" << false << false << none;
        QTest::newRow("blank after") << "2024-03-05 " << false << false << none;
        // In a regular expression, $ also matches before a final line break, so a pattern ending
        // in it would let this text through.
        QTest::newRow("line break after") << "2024-03-05\n" << false << false << none;
        QTest::newRow("blank before") << " 2024-03-05" << false << false << none;
        QTest::newRow("time after") << "2024-03-05T00:00" << false << false << none;
        QTest::newRow("three-digit day") << "2024-03-005" << false << false << none;
        QTest::newRow("two-digit year") << "24-03-05" << false << false << none;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٠٢٤-03-05") << false << false << none;
        QTest::newRow("empty") << "" << false << false << none;
    }
    void date_rules() {
        QFETCH(QString, text);
        QFETCH(bool, form);
        QFETCH(bool, stored);
        QFETCH(QDate, date);
        QCOMPARE(form_date(text), form ? std::optional<QDate>(date) : std::nullopt);
        QCOMPARE(stored_date(text), stored ? std::optional<QDate>(date) : std::nullopt);
        // The import tests its UTF-8 field buffer: same answer.
        QCOMPARE(is_stored_date(text.toUtf8()), stored);
    }

    // The table of columns: names are looked up, and the statements name
    // the 26 fields in column order.
    // The grid, the documents and the import's number cells share this text.
    void real_numbers_as_their_shortest_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << 12.5 << "12.5";
        QTest::newRow("whole") << 12.0 << "12.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The sign shows in the text comparison alone, since -0.0 and 0.0 compare equal as
        // numbers.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("1e-4 decimal") << 0.0001 << "0.0001";
        QTest::newRow("below 1e-4") << 0.00012345 << "0.00012345";
        QTest::newRow("negative 1e-4") << -0.0001 << "-0.0001";
        QTest::newRow("1e-5 scientific") << 0.00001 << "1e-05";
        QTest::newRow("2.5e-5") << 0.000025 << "2.5e-05";
        QTest::newRow("1.5e-7") << 1.5e-7 << "1.5e-07";
        QTest::newRow("1e15 decimal") << 1e15 << "1000000000000000.0";
        // Doubles of this size lie 2 apart, so this is the last one before 1e16, where the
        // exponent form begins.
        QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0";
        QTest::newRow("digits past the point") << 123456789012345.6 << "123456789012345.6";
        QTest::newRow("1e16 scientific") << 1e16 << "1e+16";
        QTest::newRow("1.5e16") << 1.5e16 << "1.5e+16";
        QTest::newRow("three exponent digits") << 1e100 << "1e+100";
        QTest::newRow("smallest") << 5e-324 << "5e-324";
        // The sum is not the double nearest to 0.3, so the shorter text 0.3 would read back as
        // another number.
        QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("infinity") << HUGE_VAL << "inf";
        QTest::newRow("negative infinity") << -HUGE_VAL << "-inf";
        QTest::newRow("not a number") << std::nan("") << "nan";
    }
    void real_numbers_as_their_shortest_text() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(cell_text_of_real(value), text);
        // QCOMPARE allows finite doubles a small relative difference, so the exact digits rest on
        // the text comparison above.
        if (std::isfinite(value)) QCOMPARE(text.toDouble(), value);
    }

    void columns_table() {
        // The ID is column 0 but not a field, so a field's index is one less than its column's.
        static_assert(column_index("nazwisko") == 1 && field_index("nazwisko") == 0);
        QCOMPARE(find_column("id_malzonka"), record_column_count - 1);
        QCOMPARE(find_column("brak"), -1);
        QStringList names;
        for (int k = 0; k < record_field_count; ++k) names << QString::fromLatin1(record_field(k).name);
        // The names come from the table but the 26 is written out, so adding a field fails here
        // until the number is changed too.
        QCOMPARE(QString::fromLatin1(insert_record_sql()),
                 "INSERT INTO rekordy (" + names.join(", ") + ") VALUES (" + QStringList(26, "?").join(", ") + ")");
        // The ID is the last placeholder, after the 26 field values, and has to be bound in that
        // place.
        QCOMPARE(QString::fromLatin1(update_record_sql()),
                 "UPDATE rekordy SET " + names.join(" = ?, ") + " = ? WHERE id = ?");
        QStringList dates;
        for (const RecordColumn& c : record_columns)
            if (c.kind == ColumnKind::date) dates << QString::fromLatin1(c.name);
        QCOMPARE(dates, (QStringList{"data_urodzenia", "data_chrztu", "data_bierzmowania", "data_slubu"}));
    }
};

QTEST_MAIN(TestRecordRules)
#include "test_record_rules.moc"
