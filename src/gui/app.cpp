#include "gui/app.h"

#include "gui/app_icon.h"
#include "gui/prompts.h"
#include "core/documents/document_kinds.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/db_error_report.h"
#include "gui/parish_settings_page.h"
#include "core/store/schema.h"
#include "core/records/record_rules.h"
#include "core/records/record_selection.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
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

}  // namespace

QSize main_window_size(const QSize& screen) {
    // 80 % of each side, fractions cut off.
    return {screen.width() * 4 / 5, screen.height() * 4 / 5};
}

void App::construct_frame_state() {
    current_user.reset();
    online_mode = true;
    QSettings settings(QStringLiteral("Metrykant"), QStringLiteral("Database"));
    db_path = settings.value(QStringLiteral("last_db_path"), QStringLiteral("baza.db")).toString();
    setWindowTitle(QStringLiteral("Metrykant"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(main_window_size(screen->geometry().size()));
    }
}

App::App() {
    construct_frame_state();
    show_login();
}

App::App(const UserData& user, const QString& path) {
    construct_frame_state();
    current_user = user;
    db_path = path;
}

bool App::run_command(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const DbError& e) {
        report_db_error(this, e);
    } catch (const std::exception& e) {
        Prompts::get().critical(this, QStringLiteral("Błąd"),
                                QStringLiteral("Nieoczekiwany błąd: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

void App::init_ui() {
    if (!current_user) return;

    // A missing icon leaves the platform default, silently.
    setWindowIcon(app_icon());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* layout = new QVBoxLayout(central);
    setCentralWidget(central);

    // Menus
    menu_file = menuBar()->addMenu(QStringLiteral("Plik"));
    menu_file->setObjectName(QStringLiteral("menu_plik"));
    QAction* act_change_db = menu_file->addAction(QStringLiteral("Zmień ścieżkę bazy danych"));
    act_change_db->setObjectName(QStringLiteral("change_database_path"));
    menu_dev = menu_file->addMenu(QStringLiteral("Funkcje deweloperskie"));
    menu_dev->setObjectName(QStringLiteral("menu_funkcje_deweloperskie"));
    QAction* act_import_xlsx = menu_dev->addAction(QStringLiteral("Importuj z XLSX"));
    act_import_xlsx->setObjectName(QStringLiteral("import_xlsx"));
    QAction* act_import_csv = menu_dev->addAction(QStringLiteral("Importuj z CSV"));
    act_import_csv->setObjectName(QStringLiteral("import_csv"));
    QAction* act_export_xlsx = menu_dev->addAction(QStringLiteral("Eksportuj do XLSX"));
    act_export_xlsx->setObjectName(QStringLiteral("export_xlsx"));
    QAction* act_export_csv = menu_dev->addAction(QStringLiteral("Eksportuj do CSV"));
    act_export_csv->setObjectName(QStringLiteral("export_csv"));
    menu_file->addSeparator();
    QAction* act_quit = menu_file->addAction(QStringLiteral("Zakończ"));
    act_quit->setObjectName(QStringLiteral("quit"));

    menu_documents = menuBar()->addMenu(QStringLiteral("Dokumenty"));
    menu_documents->setObjectName(QStringLiteral("menu_dokumenty"));
    QList<QPair<QAction*, QString>> document_actions;
    for (const DocumentKind& kind : document_kinds()) {
        QAction* act = menu_documents->addAction(kind.menu_label);
        act->setObjectName(QStringLiteral("document_") + kind.key);
        document_actions.append({act, kind.key});
    }

    // Toolbar
    toolbar = addToolBar(QStringLiteral("Główne"));
    toolbar->setObjectName(QStringLiteral("toolbar_glowne"));
    toolbar->setAccessibleName(QStringLiteral("Główne"));
    QAction* act_add = toolbar->addAction(QStringLiteral("Dodaj rekord"));
    act_add->setObjectName(QStringLiteral("add_record"));
    QAction* act_edit = toolbar->addAction(QStringLiteral("Edytuj rekord"));
    act_edit->setObjectName(QStringLiteral("edit_record"));
    QAction* act_copy = toolbar->addAction(QStringLiteral("Kopiuj rekord"));
    act_copy->setObjectName(QStringLiteral("copy_record"));
    QAction* act_delete = toolbar->addAction(QStringLiteral("Usuń rekord"));
    act_delete->setObjectName(QStringLiteral("delete_record"));

    // Filter row
    auto* filter_row = new QHBoxLayout();
    filter_label = new QLabel(QStringLiteral("Filtruj:"), central);
    filter_label->setObjectName(QStringLiteral("filter_label"));
    filter_input = new QLineEdit(central);
    filter_input->setObjectName(QStringLiteral("filter_input"));
    filter_input->setAccessibleName(filter_label->text());
    filter_label->setBuddy(filter_input);
    filter_row->addWidget(filter_label);
    filter_row->addWidget(filter_input, 1);
    layout->addLayout(filter_row);

    // Tabs
    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Zakładki"));
    auto* records_page = new QWidget(tabs);
    records_page->setObjectName(QStringLiteral("tab_metrykant"));
    records_page->setAccessibleName(QStringLiteral("Metrykant"));
    auto* records_layout = new QVBoxLayout(records_page);
    model = new RecordTableModel(this);
    filter_model = new RecordFilterModel(model, this);
    table = new QTableView(records_page);
    table->setObjectName(QStringLiteral("table"));
    table->setAccessibleName(QStringLiteral("Rejestr"));
    table->setModel(filter_model);
    // The selection survives filtering and refills as in a widget grid.
    QItemSelectionModel* own_selection = table->selectionModel();
    table->setSelectionModel(new RecordSelectionModel(filter_model, table));
    delete own_selection;
    table->setVerticalHeader(new RowNumberHeader(table));
    table->setSortingEnabled(false);
    // Widths are set from the fill; the user may still drag them.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (!fitting_columns_ && column >= 0 && column < record_column_count)
            user_widths_[size_t(column)] = size;
    });
    // A double click on a divider fits the column to the whole grid, not
    // only to the rows in view as the view's own handler does.
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        if (column < 0 || column >= record_column_count) return;
        user_widths_[size_t(column)] = 0;
        fit_column(column);
    });
    // A text typed into a cell that is wider than its column widens it.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        QHeaderView* h = table->horizontalHeader();
        fitting_columns_ = true;
        for (int c = from.column(); c <= to.column(); ++c)
            for (int r = from.row(); r <= to.row(); ++r) {
                const int width = cell_width_hint(model->cell(r, c));
                if (width > h->sectionSize(c)) h->resizeSection(c, width);
            }
        fitting_columns_ = false;
    });
    // Keep the widget grid's default of editing on double click, the edit key
    // and typing into a selected cell.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    records_layout->addWidget(table);
    tabs->addTab(records_page, QStringLiteral("Metrykant"));
    settings_page = new ParishSettingsPage(tabs);
    tabs->addTab(settings_page, QStringLiteral("Ustawienia"));
    layout->addWidget(tabs, 1);

    statusBar()->showMessage(QStringLiteral("Gotowe"));

    // Connections
    auto command = [this](auto fn) { return [this, fn] { run_command(fn); }; };
    connect(act_change_db, &QAction::triggered, this, command([this] { change_database_path(); }));
    connect(act_import_xlsx, &QAction::triggered, this, command([this] { import_data(QStringLiteral("xlsx")); }));
    connect(act_import_csv, &QAction::triggered, this, command([this] { import_data(QStringLiteral("csv")); }));
    connect(act_export_xlsx, &QAction::triggered, this, command([this] { export_data(QStringLiteral("xlsx")); }));
    connect(act_export_csv, &QAction::triggered, this, command([this] { export_data(QStringLiteral("csv")); }));
    connect(act_quit, &QAction::triggered, this, &QWidget::close);
    for (const auto& [act, key] : document_actions) {
        const QString k = key;
        connect(act, &QAction::triggered, this, command([this, k] { generate_pdf_for_selected(k); }));
    }
    connect(act_add, &QAction::triggered, this, command([this] { add_record(); }));
    connect(act_edit, &QAction::triggered, this, command([this] { edit_record(); }));
    connect(act_copy, &QAction::triggered, this, command([this] { copy_record(); }));
    connect(act_delete, &QAction::triggered, this, command([this] { delete_record(); }));
    connect(filter_input, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(settings_page->btn_load_logo, &QPushButton::clicked, this, command([this] { choose_logo_file(); }));
    connect(settings_page->btn_save_settings, &QPushButton::clicked, this, [this] { save_settings(); });

    fill();
}

void App::fill() {
    // Grid, settings tab, then the document font.
    load_data();
    load_settings();
    _register_pl_fonts_once();
}

bool App::start() {
    if (!current_user) return false;
    try {
        init_ui();
        return true;
    } catch (const DbError& first) {
        // The frame is built but the register could not be shown: say why and
        // offer the choice of another file until one loads or the user gives up.
        std::optional<DbError> error = first;
        while (error) {
            report_db_error(this, *error);
            if (!choose_database()) {
                current_user.reset();
                return false;
            }
            error.reset();
            try {
                fill();
            } catch (const DbError& e) {
                error = e;
            }
        }
        return true;
    }
}

void App::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!table || event->spontaneous()) return;
    // The style may have given the grid another font since the fill.
    model->set_width_estimates(width_estimates());
    fit_columns();
}

WidthEstimates App::width_estimates() const {
    table->ensurePolished();
    const QFontMetricsF metrics(table->font());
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

int App::cell_width_hint(const QString& text) const {
    // What the view's delegate would ask of the style for this text.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.widget = table;
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = table->textElideMode();
    option.showDecorationSelected = true;
    option.text = text;
    option.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const int width = table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table).width();
    return table->showGrid() ? width + 1 : width;
}

void App::fit_column(int column) {
    QHeaderView* header = table->horizontalHeader();
    int width = std::max(header->sectionSizeHint(column), user_widths_[size_t(column)]);
    for (const int row : model->widest_rows(column)) width = std::max(width, cell_width_hint(model->cell(row, column)));
    fitting_columns_ = true;
    header->resizeSection(column, width);
    fitting_columns_ = false;
}

void App::fit_columns() {
    if (!table) return;
    for (int c = 0; c < record_column_count; ++c) fit_column(c);
}

std::optional<QString> App::get_setting(const QString& key,
                                        const std::optional<QString>& default_value) {
    return read_setting(db_path, key, default_value);
}

void App::set_setting(const QString& key, const QString& value) {
    write_settings(db_path, {{key, value}});
}

void App::load_data() {
    model->set_width_estimates(width_estimates());
    model->load(db_path);
    fit_columns();
}

void App::apply_filter() {
    filter_model->set_filter_text(filter_input->text());
}

QList<int> App::selected_rows() const {
    std::set<int> rows;
    if (table && table->selectionModel()) {
        for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
            rows.insert(filter_model->mapToSource(index).row());
    }
    return QList<int>(rows.begin(), rows.end());
}

bool App::has_selection() const {
    return table && table->selectionModel() && table->selectionModel()->hasSelection();
}

RowSnapshot App::_get_selected_single_record() const {
    RowSnapshot snapshot;
    if (!table || !table->selectionModel()) return snapshot;
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return snapshot;
    const int row = filter_model->mapToSource(selected.first()).row();
    QStringList texts = model->row_texts(row);
    snapshot.row = row;
    snapshot.id = snapshot_id(texts.takeAt(column_index("id")));
    snapshot.fields = texts;
    snapshot.version = model->row_version(row);
    return snapshot;
}

}  // namespace mk
