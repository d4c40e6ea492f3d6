#include "gui/app_icon.h"

#include <QFileInfo>

namespace mk {

QIcon app_icon() {
    const QFileInfo file(QStringLiteral("icon.svg"));
    // The absolute path: the icon is read lazily, after the working
    // directory may have changed.
    if (file.exists()) return QIcon(file.absoluteFilePath());
    return QIcon::fromTheme(QStringLiteral("metrykant"));
}

}  // namespace mk
