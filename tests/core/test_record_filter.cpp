#include "core/records/byte_search.h"
#include "core/records/byte_search_avx2.h"
#include "core/records/record_columns.h"
#include "core/records/record_filter.h"
#include "core/records/record_model.h"

#include <QTest>

#include <string>
#include <string_view>

using namespace mk;

namespace {

using Finder = const char* (*)(const char*, size_t, const char*, size_t);

// Source rows shown by the filter, in order.
QList<int> shown(const RecordFilterModel& filter) {
    QList<int> rows;
    for (int p = 0; p < filter.rowCount(); ++p) rows << filter.mapToSource(filter.index(p, 0)).row();
    return rows;
}

// Rows of 27 cells with the given surname and first name.
std::vector<QStringList> people(const QList<std::pair<QString, QString>>& names) {
    std::vector<QStringList> rows;
    for (int i = 0; i < names.size(); ++i) {
        QStringList row(record_column_count);
        row[0] = QString::number(i + 1);
        row[1] = names[i].first;
        row[2] = names[i].second;
        rows.push_back(row);
    }
    return rows;
}

const QList<std::pair<QString, QString>> parish = {
    {"Nowak", "Jan"},      {"Łęcka", "Anna"},   {"Kowalski", "Józef"}, {"ŁĘCKI", "Piotr"},
    {"Nowakowska", "Ewa"}, {"Śliwa", "Łucja"}, {"Zając", "Iga"},      {"Nowacki", "Adam"},
};

}  // namespace

class TestRecordFilter : public QObject {
    Q_OBJECT
private slots:
    // Both search paths agree with a plain search for every needle length
    // around the 16- and 32-byte steps, at every offset, near the end too.
    void find_bytes_agrees_with_a_plain_search() {
        std::vector<std::pair<const char*, Finder>> finders = {{"16", &find_bytes_16}, {"chosen", &find_bytes}};
        if (has_avx2()) finders.emplace_back("avx2", &find_bytes_avx2);
        std::string hay;
        for (int i = 0; i < 300; ++i) hay += char('a' + (i * 7 + i / 13) % 5);
        for (size_t length : {2, 3, 15, 16, 17, 31, 32, 33, 40}) {
            for (size_t at = 0; at + length <= hay.size(); at += 3) {
                const std::string needle = hay.substr(at, length - 1) + 'z';  // z only where placed below
                std::string text = hay;
                text[at + length - 1] = 'z';
                for (size_t size : {text.size(), at + length, at + length - 1}) {
                    const size_t expected = std::string_view(text.data(), size).find(needle);
                    for (const auto& [name, find] : finders) {
                        const char* got = size < length ? nullptr : find(text.data(), size, needle.data(), length);
                        const size_t place = got ? size_t(got - text.data()) : std::string_view::npos;
                        if (place != expected)
                            QFAIL(qPrintable(QStringLiteral("%1: length %2 at %3 size %4: %5 for %6")
                                                 .arg(name).arg(length).arg(at).arg(size)
                                                 .arg(qlonglong(place)).arg(qlonglong(expected))));
                    }
                }
            }
        }
    }

    // Typing on narrows the search to the rows shown; whatever the path, the
    // rows shown are those a fresh filter with the last text shows.
    void a_sequence_of_texts_shows_what_its_last_text_shows_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("typed on") << QStringList{"n", "no", "nowak"} << QList<int>{0, 4};
        QTest::newRow("upper case typed on") << QStringList{"Ł", "ŁĘ", "ŁĘCK"} << QList<int>{1, 3};
        QTest::newRow("Polish letters fold") << QStringList{"ę", "łęcki"} << QList<int>{3};
        QTest::newRow("text put before") << QStringList{"cki", "łęcki"} << QList<int>{3};
        QTest::newRow("deleted back") << QStringList{"nowak", "nowa"} << QList<int>{0, 4, 7};
        QTest::newRow("changed, not extended") << QStringList{"nowak", "nowacki"} << QList<int>{7};
        QTest::newRow("cleared and typed again") << QStringList{"zaj", "", "a"}
                                                 << QList<int>{0, 1, 2, 4, 5, 6, 7};
        QTest::newRow("nothing left, then more") << QStringList{"qq", "qqa"} << QList<int>{};
        QTest::newRow("across cells never") << QStringList{"nowak", "nowakjan"} << QList<int>{};
        QTest::newRow("ID cells") << QStringList{"1", "1"} << QList<int>{0};
    }
    void a_sequence_of_texts_shows_what_its_last_text_shows() {
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, rows);
        RecordTableModel model;
        model.set_rows(people(parish));
        RecordFilterModel filter(&model);
        for (const QString& text : texts) filter.set_filter_text(text);
        QCOMPARE(shown(filter), rows);
        RecordFilterModel fresh(&model);
        fresh.set_filter_text(texts.last());
        QCOMPARE(shown(fresh), rows);
    }

    // After a refill the rows shown last time belong to other data: typing
    // on searches the new rows in full.
    void typing_on_after_a_refill_searches_the_new_rows() {
        RecordTableModel model;
        model.set_rows(people(parish));
        RecordFilterModel filter(&model);
        filter.set_filter_text("nowa");
        model.set_rows(people({{"Kot", "Jan"}, {"Nowak", "Ewa"}, {"Nowak", "Ola"}}));
        QCOMPARE(shown(filter), (QList<int>{1, 2}));
        filter.set_filter_text("nowak");
        QCOMPARE(shown(filter), (QList<int>{1, 2}));
        model.set_rows(people({{"Nowakowski", "Jan"}, {"Kot", "Ewa"}}));
        filter.set_filter_text("nowako");
        QCOMPARE(shown(filter), (QList<int>{0}));
    }

    // A row hidden by the filter and then edited to hold the text is found
    // when the text is typed on, as a fresh search would find it.
    void typing_on_after_an_edit_sees_the_edited_row() {
        RecordTableModel model;
        model.set_rows(people(parish));
        RecordFilterModel filter(&model);
        filter.set_filter_text("nowak");
        QVERIFY(model.setData(model.index(2, 1), QStringLiteral("Nowakowski"), Qt::EditRole));
        QCOMPARE(shown(filter), (QList<int>{0, 4}));  // an edit does not filter again
        filter.set_filter_text("nowako");
        QCOMPARE(shown(filter), (QList<int>{2, 4}));
    }

    // The lower-cased copy the filter searches is made by the first search,
    // not by the fill: edits made before it (texts of other lengths, letters
    // with diacritics), after it and after a refill are all searched as they
    // are now, and the old texts are not found.
    void the_search_sees_edits_before_and_after_its_first_use() {
        RecordTableModel model;
        model.set_rows(people(parish));
        QVERIFY(model.setData(model.index(6, 1), QStringLiteral("ŻÓŁWIK"), Qt::EditRole));
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("Kot"), Qt::EditRole));
        RecordFilterModel filter(&model);
        filter.set_filter_text("żółw");
        QCOMPARE(shown(filter), (QList<int>{6}));
        filter.set_filter_text("nowak");
        QCOMPARE(shown(filter), (QList<int>{4}));
        QVERIFY(model.setData(model.index(3, 2), QStringLiteral("Nowakiewicz"), Qt::EditRole));
        QVERIFY(model.setData(model.index(4, 1), QStringLiteral("Ek"), Qt::EditRole));
        filter.set_filter_text("");
        filter.set_filter_text("nowak");
        QCOMPARE(shown(filter), (QList<int>{3}));
        filter.set_filter_text("zając");
        QCOMPARE(shown(filter), (QList<int>{}));
        model.set_rows(people({{"Kot", "Jan"}, {"Nowak", "Ewa"}}));
        QCOMPARE(shown(filter), (QList<int>{}));
        QVERIFY(model.setData(model.index(0, 2), QStringLiteral("Zając"), Qt::EditRole));
        filter.set_filter_text("zając");
        QCOMPARE(shown(filter), (QList<int>{0}));
    }
};

QTEST_GUILESS_MAIN(TestRecordFilter)
#include "test_record_filter.moc"
