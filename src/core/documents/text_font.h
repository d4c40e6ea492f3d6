#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace mk {

// Name under which the registered TrueType file is known to the documents.
inline const QString plfont_name = QStringLiteral("PLFONT");
inline const QString helvetica_name = QStringLiteral("Helvetica");

// Outcome of looking for the document text font.
struct TextFontChoice {
    QString name;             // PLFONT or Helvetica
    QString path;             // the file registered (PLFONT only)
    bool no_font_file = false;  // no candidate path exists: warn the user
};

// The places searched for the text font, in order; relative ones against
// the working directory.
const QStringList& text_font_candidates();

// Registers the first existing candidate as PLFONT. A candidate that exists
// but does not register (a folder, no font) gives Helvetica.
TextFontChoice choose_text_font(const QStringList& candidates);

// The choice made once per process from the standard candidates.
const TextFontChoice& register_text_font_once();

// The files behind PLFONT, which the documents embed: the registered file
// itself and a bold face of its family (empty: the bold is synthesized).
// Both empty until a file has been registered.
struct TextFontFiles {
    QString regular;
    QString bold;
};
const TextFontFiles& plfont_files();

// The two lines of the "Brak fontu PL" warning.
QString missing_font_warning_text();

// The text font as a Qt font at a size in points, for measuring with Qt;
// the documents themselves draw from plfont_files(). PLFONT is the family of
// the file registered last; Helvetica is whatever fontconfig substitutes.
QFont text_font(const QString& name, double size_pt, bool bold = false);

}  // namespace mk
