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

// The two lines of the "Brak fontu PL" warning.
QString missing_font_warning_text();

// The text font at a size in points. PLFONT is the face registered last;
// Helvetica is whatever fontconfig substitutes for that family (a
// Helvetica-metric face such as Nimbus Sans or Liberation Sans when
// installed, else DejaVu Sans). The bold face is DejaVu Sans Bold when it
// was found beside the regular DejaVu face, else Qt's synthesized bold.
QFont text_font(const QString& name, double size_pt, bool bold = false);

}  // namespace mk
