#include "gui/record_table_view.h"

#include "gui/cell_text_cache.h"

#include "core/records/record_rules.h"
#include "core/records/record_selection.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace mk {

namespace {

// The row numbers. The widest is that of the last row shown, so two
// measurements stand in for the toolkit's two hundred, which it would
// otherwise repeat on every filter keystroke.
class RowNumberHeader : public QHeaderView {
public:
    explicit RowNumberHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        // As the view's own vertical header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override {
        ensurePolished();
        const int sections = count();
        if (sections == 0) return QHeaderView::sizeHint();
        return sectionSizeFromContents(0).expandedTo(sectionSizeFromContents(sections - 1));
    }
};

// A cell's editor takes a text of any length: the line edit's default limit
// of 32 767 characters would cut a longer stored text on its way back.
class UnlimitedTextDelegate : public CachedTextDelegate {
public:
    using CachedTextDelegate::CachedTextDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = CachedTextDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }
};

}  // namespace

RecordTableView::RecordTableView(QWidget* parent) : QTableView(parent) {
    model_ = new RecordTableModel(this);
    filter_ = new RecordFilterModel(model_, this);
    setModel(filter_);
    // The selection survives filtering and refills as in a widget grid.
    QItemSelectionModel* own_selection = selectionModel();
    setSelectionModel(new RecordSelectionModel(filter_, this));
    delete own_selection;
    setVerticalHeader(new RowNumberHeader(this));
    text_delegate_ = new UnlimitedTextDelegate(this);
    setItemDelegate(text_delegate_);
    // The cached texts are for the fill's cells and the widths and font they
    // were drawn with (an edit in place changes a text, and so its key).
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { text_delegate_->cache().clear(); });
    setSortingEnabled(false);
    // Widths are set from the fill; the user may still drag them.
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        text_delegate_->cache().clear();
        if (fitting_columns_) return;
        fitted_.reset();
        if (column >= 0 && column < record_column_count) user_widths_[size_t(column)] = size;
    });
    // A double click on a divider fits the column to the whole grid, not
    // only to the rows in view as the view's own handler does.
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        if (column < 0 || column >= record_column_count) return;
        user_widths_[size_t(column)] = 0;
        fit_column(column);
    });
    connect(model_, &QAbstractItemModel::dataChanged, this, &RecordTableView::widen_to_fit);
    // Keep the widget grid's default of editing on double click, the edit key
    // and typing into a selected cell.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Tab moves on to the next widget; the arrows move between cells.
    setTabKeyNavigation(false);
}

void RecordTableView::paintEvent(QPaintEvent* event) {
    // The text cache holds about the cells in view, whatever the window's size.
    const QHeaderView* columns = horizontalHeader();
    const int first = columns->visualIndexAt(0);
    int last = columns->visualIndexAt(viewport()->width() - 1);
    if (last < 0) last = columns->count() - 1;
    const int row_height = std::max(1, verticalHeader()->minimumSectionSize());
    const int rows = viewport()->height() / row_height + 2;
    text_delegate_->cache().set_cells_in_view(first < 0 ? 0 : (last - first + 1) * rows);
    QTableView::paintEvent(event);
}

void RecordTableView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        text_delegate_->cache().clear();
    QTableView::changeEvent(event);
}

void RecordTableView::keyPressEvent(QKeyEvent* event) {
    // An open cell editor has the keys itself; these are the grid's own.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (state() != EditingState && mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit edit_requested();
            return;
        case Qt::Key_Delete:
            event->accept();
            emit delete_requested();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void RecordTableView::show_record(qint64 id) {
    const int id_column = column_index("id");
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        if (snapshot_id(model_->cell(row, id_column)) != id) continue;
        const QModelIndex shown = filter_->mapFromSource(model_->index(row, id_column));
        if (!shown.isValid()) return;
        selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(shown);
        return;
    }
}

void RecordTableView::load(const QString& db_path) {
    const WidthEstimates estimates = width_estimates();
    model_->set_width_estimates(estimates);
    model_->load(db_path);
    fit_columns(estimates);
}

void RecordTableView::set_filter_text(const QString& text) { filter_->set_filter_text(text); }

void RecordTableView::refit() {
    // The style may have given the grid another font since the fill.
    const WidthEstimates estimates = width_estimates();
    if (fitted_ == FitBasis{estimates, font(), style()}) return;
    model_->set_width_estimates(estimates);
    fit_columns(estimates);
}

void RecordTableView::widen_to_fit(const QModelIndex& from, const QModelIndex& to) {
    // A text typed into a cell that is wider than its column widens it.
    QHeaderView* h = horizontalHeader();
    fitting_columns_ = true;
    for (int c = from.column(); c <= to.column(); ++c)
        for (int r = from.row(); r <= to.row(); ++r) {
            const int width = cell_width_hint(model_->cell(r, c));
            if (width > h->sectionSize(c)) {
                h->resizeSection(c, width);
                fitted_.reset();
            }
        }
    fitting_columns_ = false;
}

WidthEstimates RecordTableView::width_estimates() const {
    ensurePolished();
    const QFontMetricsF metrics(font());
    auto sixty_fourths = [](qreal advance) {
        return quint16(std::clamp<qreal>(std::ceil(advance * 64), 0, 65535));
    };
    WidthEstimates estimates{};
    for (int b = 0x20; b < 0x7F; ++b) estimates[size_t(b)] = sixty_fourths(metrics.horizontalAdvance(QChar(b)));
    // Any other character counts as wide as the widest Polish letter; a
    // character of three or four bytes (CJK and the like) as wide as a CJK one.
    qreal two_byte = 0;
    for (const QChar ch : QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńóśźżÄÖÜßЖШЩЮ"))
        two_byte = std::max(two_byte, metrics.horizontalAdvance(ch));
    const qreal longer = std::max(two_byte, metrics.horizontalAdvance(QChar(0x4E2D)));
    for (int b = 0xC0; b < 0xE0; ++b) estimates[size_t(b)] = sixty_fourths(two_byte);
    for (int b = 0xE0; b < 0x100; ++b) estimates[size_t(b)] = sixty_fourths(longer);
    return estimates;
}

int RecordTableView::cell_width_hint(const QString& text) const {
    // What the view's delegate would ask of the style for this text.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.widget = this;
    option.font = font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = textElideMode();
    option.showDecorationSelected = true;
    option.text = text;
    option.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const int width = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    return showGrid() ? width + 1 : width;
}

void RecordTableView::fit_column(int column) {
    QHeaderView* header = horizontalHeader();
    int width = std::max(header->sectionSizeHint(column), user_widths_[size_t(column)]);
    for (const int row : model_->widest_rows(column)) width = std::max(width, cell_width_hint(model_->cell(row, column)));
    fitting_columns_ = true;
    header->resizeSection(column, width);
    fitting_columns_ = false;
}

void RecordTableView::fit_columns(const WidthEstimates& estimates) {
    for (int c = 0; c < record_column_count; ++c) fit_column(c);
    fitted_ = FitBasis{estimates, font(), style()};
}

QList<int> RecordTableView::selected_rows() const {
    std::set<int> rows;
    if (selectionModel()) {
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            rows.insert(filter_->mapToSource(index).row());
    }
    return QList<int>(rows.begin(), rows.end());
}

bool RecordTableView::has_selection() const { return selectionModel() && selectionModel()->hasSelection(); }

RowSnapshot RecordTableView::selected_snapshot() const {
    RowSnapshot snapshot;
    if (!selectionModel()) return snapshot;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return snapshot;
    const int row = filter_->mapToSource(selected.first()).row();
    QStringList texts = model_->row_texts(row);
    snapshot.row = row;
    snapshot.id = snapshot_id(texts.takeAt(column_index("id")));
    snapshot.fields = texts;
    snapshot.version = model_->row_version(row);
    return snapshot;
}

}  // namespace mk
