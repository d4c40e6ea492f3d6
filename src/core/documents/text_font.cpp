#include "core/documents/text_font.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace mk {

namespace {

// Family of the file registered as PLFONT; empty until one registered.
QString& plfont_family() {
    static QString family;
    return family;
}

TextFontFiles& registered_files() {
    static TextFontFiles files;
    return files;
}

// Registers a bold face of the same family, looked for beside the regular
// file and then in the system's DejaVu folder; returns its path or empty.
QString register_bold_companion(const QString& regular_path, const QString& family) {
    const QString bold_name = QStringLiteral("DejaVuSans-Bold.ttf");
    const QStringList places = {
        QFileInfo(regular_path).absoluteDir().filePath(bold_name),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/") + bold_name,
    };
    for (const QString& place : places) {
        if (!QFileInfo(place).isFile()) continue;
        const int id = QFontDatabase::addApplicationFont(place);
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family))
            return QFileInfo(place).absoluteFilePath();
    }
    return {};
}

}  // namespace

const QStringList& text_font_candidates() {
    static const QStringList candidates = {
        QStringLiteral("DejaVuSans.ttf"),
        QStringLiteral("fonts/DejaVuSans.ttf"),
        QStringLiteral("NotoSans-Regular.ttf"),
        QStringLiteral("fonts/NotoSans-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
        QStringLiteral("/Library/Fonts/DejaVuSans.ttf"),
        QStringLiteral("C:/Windows/Fonts/DejaVuSans.ttf"),
    };
    return candidates;
}

TextFontChoice choose_text_font(const QStringList& candidates) {
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) continue;
        // Only the first existing path counts, whether or not it registers.
        TextFontChoice choice{helvetica_name, QString(), false};
        if (QFileInfo(path).isFile()) {
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id)
                                                 : QStringList();
            if (!families.isEmpty()) {
                plfont_family() = families.first();
                choice.name = plfont_name;
                choice.path = QFileInfo(path).absoluteFilePath();
                registered_files() = {choice.path, register_bold_companion(path, families.first())};
            }
        }
        return choice;
    }
    return {helvetica_name, QString(), true};
}

const TextFontChoice& register_text_font_once() {
    static const TextFontChoice choice = choose_text_font(text_font_candidates());
    return choice;
}

const TextFontFiles& plfont_files() {
    return registered_files();
}

QString missing_font_warning_text() {
    return QStringLiteral("Nie znaleziono pliku czcionki z polskimi znakami (np. DejaVuSans.ttf).\n"
                          "PDF może nie wyświetlać ogonków. Skopiuj plik .ttf obok app.");
}

QFont text_font(const QString& name, double size_pt, bool bold) {
    const QString family =
        name == plfont_name && !plfont_family().isEmpty() ? plfont_family() : helvetica_name;
    QFont font(family);
    font.setPointSizeF(size_pt);
    font.setBold(bold);
    // Latin text needs no shaping; without it Qt draws no "fi" ligature, so
    // copied or searched text reads exactly as drawn.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

}  // namespace mk
