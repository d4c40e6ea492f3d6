/*
 * Holds one decoded logo in function statics and calls decode only when path or bytes differ from
 * the last call.
 */
#include "core/documents/letterhead_logo_cache.h"

#include <QFileInfo>

namespace mk {

LetterheadLogo cached_letterhead_logo(const QString& path, const QByteArray& bytes,
                                      const std::function<LetterheadLogo()>& decode) {
    static QString cached_path;
    static QByteArray cached_bytes;
    static LetterheadLogo cached_logo;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute != cached_path || bytes != cached_bytes) {
        // Decoding runs before the key is stored, so a decode that throws leaves the old entry
        // usable.
        cached_logo = decode();
        cached_path = absolute;
        cached_bytes = bytes;
    }
    return cached_logo;
}

}  // namespace mk
