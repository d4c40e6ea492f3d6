#include "gui/localization.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mk {

bool setup_localization(QApplication& application) {
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QLocale::setDefault(polish);

    // A desktop's native file dialog follows the desktop's language, not
    // ours, and lives outside the program's accessibility tree; Qt's own
    // dialog is translated by qtbase_pl and reachable by screen readers.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    auto* translator = new QTranslator(&application);
    if (!translator->load(polish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QApplication::installTranslator(translator);
}

}  // namespace mk
