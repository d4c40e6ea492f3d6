/*
 * Finds the main window's widgets for GUI tests by type and object name. Each call searches App's
 * children anew and keeps nothing, so a result reflects the window as it is at that moment; the
 * two model helpers go through the table found this way.
 */
#pragma once

#include "gui/app.h"
#include "gui/parish_settings_page.h"
#include "gui/record_table_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>

namespace mk::test::ui {

// The main window's widgets, found by object name as a user's tool finds
// them; nullptr before the window is built.
template <class W>
W* named(const App& app, const char* name) {
    // The search is recursive and needs both name and type to match: a widget of this name that is
    // not a W also gives nullptr.
    return app.findChild<W*>(QString::fromLatin1(name));
}

inline RecordTableView* table(const App& app) { return named<RecordTableView>(app, "table"); }
// The first lookup guards the second, so asking before the table exists gives nullptr.
inline RecordTableModel* model(const App& app) { return table(app) ? table(app)->source_model() : nullptr; }
inline RecordFilterModel* filter_model(const App& app) { return table(app) ? table(app)->filter_model() : nullptr; }
inline QLineEdit* filter_input(const App& app) { return named<QLineEdit>(app, "filter_input"); }
inline QLabel* filter_label(const App& app) { return named<QLabel>(app, "filter_label"); }
inline QTabWidget* tabs(const App& app) { return named<QTabWidget>(app, "tabs"); }
inline QToolBar* toolbar(const App& app) { return named<QToolBar>(app, "toolbar_glowne"); }
inline QMenu* menu_file(const App& app) { return named<QMenu>(app, "menu_plik"); }
inline QMenu* menu_dev(const App& app) { return named<QMenu>(app, "menu_funkcje_deweloperskie"); }
inline QMenu* menu_documents(const App& app) { return named<QMenu>(app, "menu_dokumenty"); }
inline ParishSettingsPage* settings_page(const App& app) { return named<ParishSettingsPage>(app, "tab_ustawienia"); }

}  // namespace mk::test::ui
