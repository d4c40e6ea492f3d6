/*
 * Supplies App's PDF font name, which is Helvetica as long as _pdf_font_name holds no value.
 */
#include "app/app.h"

namespace mk {

void App::generate_pdf_for_selected(const QString&) {}
void App::_create_pdf(const QString&, const QString&, const RecordMap&) {}
void App::_register_pl_fonts_once() {}
QString App::pdf_font() const { return _pdf_font_name.value_or(QStringLiteral("Helvetica")); }

}  // namespace mk
