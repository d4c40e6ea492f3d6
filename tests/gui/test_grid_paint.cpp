// The grid's text cache must paint exactly what Qt's own delegate paints, for
// the cells' current texts, after every change that could leave a stale text.
#include "gui/cell_text_cache.h"
#include "gui/record_table_view.h"

#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QTest>

using namespace mk;

namespace {

std::vector<QStringList> register_rows(const QString& surname_prefix, int count) {
    std::vector<QStringList> rows;
    for (int r = 0; r < count; ++r) {
        QStringList row;
        row << QString::number(r + 1) << surname_prefix + QString::number(r) << QStringLiteral("Zażółć gęślą jaźń")
            << QStringLiteral("Ósma sobota po Zesłaniu Ducha Świętego, parafia pw. św. Michała") << QString()
            << QStringLiteral("Łęcki") << QStringLiteral("Bolesława\nKrzywoustego 7")
            << QStringLiteral("Jan-Paweł") << QStringLiteral("2024-05-0") + QString::number(r % 10);
        rows.push_back(row);
    }
    return rows;
}

class TestGridPaint : public QObject {
    Q_OBJECT

    RecordTableView* view = nullptr;
    QAbstractItemDelegate* cached = nullptr;
    QStyledItemDelegate plain;

    QImage painted_by(QAbstractItemDelegate* delegate) {
        view->setItemDelegate(delegate);
        return view->viewport()->grab().toImage();
    }
    CellTextCache& cache() { return static_cast<CachedTextDelegate*>(cached)->cache(); }

    // The grid as it is now, painted by the cache twice (shaping, then from
    // the kept glyphs) and by Qt's delegate: the three are the same pixels.
    void paints_as_qt(const char* step) {
        const QImage shaping = painted_by(cached);
        const QImage kept = painted_by(cached);
        const QImage qt = painted_by(&plain);
        view->setItemDelegate(cached);
        QVERIFY2(!qt.isNull() && qt.size() == kept.size(), step);
        auto differing = [&qt](const QImage& image) {
            int pixels = 0;
            for (int y = 0; y < qt.height(); ++y)
                for (int x = 0; x < qt.width(); ++x) pixels += image.pixel(x, y) != qt.pixel(x, y);
            return pixels;
        };
        QVERIFY2(differing(shaping) == 0, qPrintable(QStringLiteral("%1: %2 pixels differ on the first paint")
                                                         .arg(QLatin1String(step)).arg(differing(shaping))));
        QVERIFY2(differing(kept) == 0, qPrintable(QStringLiteral("%1: %2 pixels differ when drawn from the cache")
                                                      .arg(QLatin1String(step)).arg(differing(kept))));
    }

    QModelIndex shown(int source_row, int column) const {
        return view->filter_model()->mapFromSource(view->source_model()->index(source_row, column));
    }

private slots:
    void init() {
        view = new RecordTableView(nullptr);
        cached = view->itemDelegate();
        view->resize(1100, 420);
        view->source_model()->set_rows(register_rows(QStringLiteral("Kowalski "), 40));
        for (int c = 0; c < view->model()->columnCount(); ++c) view->horizontalHeader()->resizeSection(c, 120);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    void cleanup() {
        view->setItemDelegate(cached);
        delete view;
        view = nullptr;
    }

    void paints_as_qt_through_changes() {
        paints_as_qt("the fill: elided, wrapped, two-line and empty cells");

        // A selected row and the current cell with its focus frame.
        view->activateWindow();
        view->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->selectionModel()->setCurrentIndex(shown(2, 1), QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
        paints_as_qt("selection and focus");

        // An edit in place: the new text, in italics.
        const QImage before_edit = painted_by(cached);
        QVERIFY(view->source_model()->setData(view->source_model()->index(3, 5), QStringLiteral("Łęcka-Nowak"),
                                              Qt::EditRole));
        QVERIFY(view->source_model()->is_edited(3, 5));
        QVERIFY(painted_by(cached) != before_edit);
        paints_as_qt("a cell edited in place");
        // Edited back to the fill's text: upright again.
        QVERIFY(view->source_model()->setData(view->source_model()->index(3, 5), QStringLiteral("Łęcki"),
                                              Qt::EditRole));
        QVERIFY(painted_by(cached) == before_edit);

        // Narrower and wider columns: other elisions of the same texts, of
        // one word and of words that wrap.
        view->horizontalHeader()->resizeSection(5, 30);
        view->horizontalHeader()->resizeSection(1, 50);
        view->horizontalHeader()->resizeSection(2, 61);
        paints_as_qt("narrower columns");
        view->horizontalHeader()->resizeSection(2, 400);
        paints_as_qt("a wider column");

        // A refill with other texts in the same cells.
        view->source_model()->set_rows(register_rows(QStringLiteral("Wiśniewska "), 40));
        paints_as_qt("a refill");

        // The filter moves other rows into view, and back.
        view->set_filter_text(QStringLiteral("ska 3"));
        QCOMPARE(view->filter_model()->rowCount(), 11);
        paints_as_qt("filtered");
        view->set_filter_text(QString());
        paints_as_qt("filter cleared");

        // Another font for the grid.
        QFont larger = view->font();
        larger.setPointSize(larger.pointSize() + 3);
        view->setFont(larger);
        paints_as_qt("a larger font");
    }

    void cache_is_bounded_and_dropped() {
        painted_by(cached);
        QVERIFY(cache().size() > 0);
        // Scrolling through every row keeps at most two generations.
        for (int r = 0; r < view->filter_model()->rowCount(); r += 3) {
            view->scrollTo(shown(r, 0));
            painted_by(cached);
            QVERIFY(cache().size() <= 2 * cache().limit());
        }
        view->source_model()->set_rows(register_rows(QStringLiteral("Nowak "), 5));
        QCOMPARE(cache().size(), 0);
        painted_by(cached);
        QVERIFY(cache().size() > 0);
        view->horizontalHeader()->resizeSection(3, 77);
        QCOMPARE(cache().size(), 0);
    }
};

}  // namespace

QTEST_MAIN(TestGridPaint)
#include "test_grid_paint.moc"
