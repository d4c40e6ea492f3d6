#pragma once

#include "core/exchange/exchange_file.h"
#include "core/exchange/xlsx_scanner.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

// The ZIP package of a workbook and its small XML parts: the workbook, its
// relationships, the shared strings and the styles.
namespace mk::xlsx {

[[noreturn]] void fail(const QString& message);

// The package's parts, read whole, with their real decompressed size bounded
// while reading. Part names are matched without regard to ASCII case.
class Package {
public:
    // `device` must stay open for as long as the package is used.
    explicit Package(QIODevice* device);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The part's bytes, refused beyond `max_bytes`; a null array when the
    // package has no such part.
    QByteArray read(const QString& part_name, qint64 max_bytes = read_limits::max_small_part_bytes);
    // The part's bytes as they are unpacked, for a part too large to hold
    // whole, bounded by the ratio of unpacked to packed size rather than by
    // a size; an empty source when there is no such part. The package opens
    // one part at a time: nothing else may be read while it is in use.
    ByteSource stream(const QString& part_name);

private:
    // Makes the part current and gives its sizes; false when there is none.
    bool find(const QString& name, qint64& packed, qint64& unpacked);

    void* zip_ = nullptr;  // minizip's unzFile
};

// A pull parser over one part that refuses DTDs (and so any entity
// declarations) and reports malformed XML with the part's name.
class Xml {
public:
    Xml(const QByteArray& data, QString part);

    // Next start or end element; false at the end of the document.
    bool next();
    bool is_start(QStringView local) const { return reader_.isStartElement() && reader_.name() == local; }
    bool is_end(QStringView local) const { return reader_.isEndElement() && reader_.name() == local; }
    QXmlStreamAttributes attributes() const { return reader_.attributes(); }
    // The unprefixed attribute's value; empty when there is none.
    QString attribute(QStringView local) const;
    // Text of the current element, which must hold text only.
    QString text();
    // Skips the current element with everything inside it.
    void skip();

private:
    void check() const;

    QXmlStreamReader reader_;
    QString part_;
};

struct SheetEntry {
    QString name;
    QString part;  // empty when the workbook names no part for it
};

// What the workbook part says: its worksheets in order, the date system and
// where the shared strings and styles are.
struct Workbook {
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    QString shared_strings;
    QString styles;
};

Workbook read_workbook(Package& package);

}  // namespace mk::xlsx
