/*
 * Unpacks the parts of a ZIP workbook through minizip and reads the small XML ones to learn which
 * worksheets exist and where their data lies. read_workbook() drives it: the package root's
 * relationships lead to the workbook part, and that part's own relationships turn the sheet ids
 * into part names. Small parts go whole from Package::read() into an Xml parser, while a worksheet
 * is pulled piece by piece from Package::stream(). Both work on the one minizip handle and its
 * current part. Failures leave as ReadError through fail().
 */
#include "core/exchange/xlsx_package.h"

#include "core/exchange/zip_device.h"

#include <minizip/unzip.h>

#include <QDir>
#include <QHash>

#include <algorithm>
#include <limits>
#include <memory>

namespace mk::xlsx {

void fail(const QString& message) { throw ReadError(message); }

namespace {

[[noreturn]] void too_big(const QString& name, qint64 max_bytes) {
    fail(QStringLiteral("Plik jest zbyt duży: część „%1” po rozpakowaniu przekracza %2 MB.")
             .arg(name)
             .arg(max_bytes / (1024 * 1024)));
}

[[noreturn]] void damaged(const QString& name) {
    fail(QStringLiteral("Archiwum XLSX jest uszkodzone: nie można rozpakować części „%1”.").arg(name));
}

// What a streamed part may unpack to: the bounds of the stream (rows,
// cells, pieces) limit its memory, this its time.
qint64 inflation_bound(qint64 packed) {
    // Dividing the limit first keeps the product from overflowing; a packed size beyond that point
    // gets the largest qint64 as its bound.
    const qint64 ratio_bound = packed > std::numeric_limits<qint64>::max() / read_limits::max_inflation_ratio
                                   ? std::numeric_limits<qint64>::max()
                                   : packed * read_limits::max_inflation_ratio;
    // The floor lets tiny parts pass that compress very well: a packed size of 0 gives a product
    // of 0, so max_small_part_bytes applies.
    return std::max(ratio_bound, read_limits::max_small_part_bytes);
}

[[noreturn]] void inflates_too_much(const QString& name) {
    fail(QStringLiteral("Plik XLSX jest podejrzany: część „%1” po rozpakowaniu byłaby ponad %2 razy "
                        "większa niż w archiwum.")
             .arg(name)
             .arg(read_limits::max_inflation_ratio));
}

QString without_leading_slashes(const QString& part_name) {
    QString name = part_name;
    while (name.startsWith(u'/')) name.remove(0, 1);
    return name;
}

// Saturates instead of casting, since a stated size above the qint64 range would turn negative and
// slip under the callers' limits.
qint64 size_of(ZPOS64_T size) {
    return size > ZPOS64_T(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(size);
}

}  // namespace

Package::Package(QIODevice* device) {
    zlib_filefunc64_def functions = zip_functions_of(*device);
    // minizip hands `device` as the file name to the open callback and copies the function table,
    // so the table may be a local.
    zip_ = unzOpen2_64(device, &functions);
    if (!zip_)
        fail(QStringLiteral("Plik nie jest poprawnym skoroszytem XLSX (to nie jest archiwum ZIP "
                            "albo archiwum jest uszkodzone)."));
}

Package::~Package() { unzClose(zip_); }

// Both sizes are only what the archive states, so read() and stream() also count the bytes that
// really come out. An empty name counts as not found.
bool Package::find(const QString& name, qint64& packed, qint64& unpacked) {
    const QByteArray utf8 = name.toUtf8();
    // 2: without regard to ASCII case.
    if (utf8.isEmpty() || unzLocateFile(zip_, utf8.constData(), 2) != UNZ_OK) return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) damaged(name);
    packed = size_of(info.compressed_size);
    unpacked = size_of(info.uncompressed_size);
    return true;
}

QByteArray Package::read(const QString& part_name, qint64 max_bytes) {
    const QString name = without_leading_slashes(part_name);
    qint64 packed = 0, unpacked = 0;
    if (!find(name, packed, unpacked)) return QByteArray();
    // Refuses on the stated size before unpacking anything; the check in the loop covers a part
    // that yields more than it states.
    if (unpacked > max_bytes) too_big(name, max_bytes);
    if (unzOpenCurrentFile(zip_) != UNZ_OK) damaged(name);
    // Starts empty but not null, so a part of zero bytes stays distinct from a missing one, which
    // callers detect with isNull().
    QByteArray data("");
    char buffer[64 * 1024];
    for (;;) {
        const int got = unzReadCurrentFile(zip_, buffer, sizeof buffer);
        if (got < 0) damaged(name);
        if (got == 0) break;
        if (qint64(data.size()) + got > max_bytes) too_big(name, max_bytes);
        data.append(buffer, got);
    }
    // Closing checks the part's CRC.
    if (unzCloseCurrentFile(zip_) != UNZ_OK) damaged(name);
    return data;
}

// The part is opened here, not at the first pull, and the returned source uses the raw zip handle,
// so the Package must outlive it.
ByteSource Package::stream(const QString& part_name) {
    const QString name = without_leading_slashes(part_name);
    qint64 packed = 0, unpacked = 0;
    if (!find(name, packed, unpacked)) return ByteSource();
    const qint64 bound = inflation_bound(packed);
    if (unpacked > bound) inflates_too_much(name);
    if (unzOpenCurrentFile(zip_) != UNZ_OK) damaged(name);
    struct State {
        bool open = true;
        qint64 total = 0;
    };
    // Shared, so that copies of the source agree on the total and on whether the part has ended.
    auto state = std::make_shared<State>();
    return [zip = zip_, state, name, bound](char* to, qint64 max) -> qint64 {
        State& s = *state;
        // Once the end was reached the handle may already have another part open, so later calls
        // must not touch it.
        if (!s.open) return 0;
        // minizip returns the count as an int; asking for at most 1 GB, even when `max` is 3 GB,
        // keeps it in range.
        const unsigned ask = unsigned(std::min<qint64>(max, 1 << 30));
        const int got = unzReadCurrentFile(zip, to, ask);
        if (got < 0) damaged(name);
        if (got == 0) {
            s.open = false;
            if (unzCloseCurrentFile(zip) != UNZ_OK) damaged(name);
            return 0;
        }
        // minizip stops at the stated size; this holds whatever it does.
        s.total += got;
        if (s.total > bound) inflates_too_much(name);
        return got;
    };
}

Xml::Xml(const QByteArray& data, QString part) : reader_(data), part_(std::move(part)) {
    // With namespaces on, name() is the local name, so is_start(u"sheet") also matches `x:sheet`.
    reader_.setNamespaceProcessing(true);
}

bool Xml::next() {
    while (!reader_.atEnd()) {
        const auto token = reader_.readNext();
        if (token == QXmlStreamReader::DTD)
            fail(QStringLiteral("Część „%1” skoroszytu zawiera deklarację DTD, której program "
                                "nie przyjmuje.")
                     .arg(part_));
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement)
            return true;
    }
    // atEnd() is also true after a parse error, so this tells a complete document from a broken or
    // truncated one.
    check();
    return false;
}

QString Xml::attribute(QStringView local) const {
    const auto attrs = reader_.attributes();
    for (const auto& a : attrs)
        if (a.name() == local && a.prefix().isEmpty()) return a.value().toString();
    return QString();
}

// Call it right after next() stopped on the start tag; it consumes the end tag too. Child elements
// are skipped whole, so the first end tag met is the element's own: `<t>a<b>x</b>c</t>` gives
// "ac".
QString Xml::text() {
    QString t;
    while (!reader_.atEnd()) {
        const auto token = reader_.readNext();
        if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)
            t += reader_.text();
        else if (token == QXmlStreamReader::EndElement)
            return t;
        else if (token == QXmlStreamReader::StartElement)
            skip();
    }
    check();
    return t;
}

void Xml::skip() {
    // The start tag already read counts as 1. For `<a><b/></a>` the depth goes 1, 2, 1, 0 and the
    // reader rests on the end of `a`.
    int depth = 1;
    while (depth > 0 && !reader_.atEnd()) {
        const auto token = reader_.readNext();
        if (token == QXmlStreamReader::StartElement) ++depth;
        else if (token == QXmlStreamReader::EndElement) --depth;
    }
    check();
}

void Xml::check() const {
    if (reader_.hasError())
        fail(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny XML w wierszu %2: %3).")
                 .arg(part_)
                 .arg(reader_.lineNumber())
                 .arg(reader_.errorString()));
}

namespace {

QString part_folder(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship target: relative to the source part's folder, or absolute
// from the package root when it starts with "/".
QString resolve_target(const QString& source_part, const QString& target) {
    // From "xl/workbook.xml", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". For the
    // package root the folder is empty, which leaves a leading slash that the loop below removes.
    QString path = target.startsWith(u'/') ? target.mid(1) : part_folder(source_part) + u'/' + target;
    path = QDir::cleanPath(path);
    while (path.startsWith(u'/')) path.remove(0, 1);
    return path;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name, standing for the package
// root, gives "_rels/.rels".
QString rels_of(const QString& part) {
    const QString folder = part_folder(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

struct Relationship {
    QString target;  // resolved part name
    QString type;
};

QHash<QString, Relationship> read_relationships(Package& package, const QString& source_part) {
    QHash<QString, Relationship> rels;
    const QString name = rels_of(source_part);
    const QByteArray data = package.read(name);
    // A part without relationships is no error: callers get an empty table and fall back on the
    // usual part names.
    if (data.isNull()) return rels;
    Xml xml(data, name);
    while (xml.next()) {
        if (!xml.is_start(u"Relationship")) continue;
        // An external target is no part of the package and must not be resolved as one.
        if (xml.attribute(u"TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        rels.insert(xml.attribute(u"Id"),
                    Relationship{resolve_target(source_part, xml.attribute(u"Target")), xml.attribute(u"Type")});
    }
    return rels;
}

// Compares only the end of the type because strict and transitional workbooks use different URI
// beginnings. The slash in the suffix makes it match a whole last segment.
QString first_of_type(const QHash<QString, Relationship>& rels, QLatin1String type_suffix) {
    for (const auto& r : rels)
        if (r.type.endsWith(type_suffix)) return r.target;
    return QString();
}

}  // namespace

Workbook read_workbook(Package& package) {
    QString workbook_part = first_of_type(read_relationships(package, QString()),
                                          QLatin1String("/officeDocument"));
    if (workbook_part.isEmpty()) workbook_part = QStringLiteral("xl/workbook.xml");
    const QByteArray data = package.read(workbook_part);
    if (data.isNull())
        fail(QStringLiteral("Plik nie jest skoroszytem XLSX: brak części „%1”.").arg(workbook_part));
    const auto rels = read_relationships(package, workbook_part);

    Workbook wb;
    Xml xml(data, workbook_part);
    while (xml.next()) {
        if (xml.is_start(u"workbookPr")) {
            const QString v = xml.attribute(u"date1904").trimmed().toLower();
            wb.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.is_start(u"sheet")) {
            QString rid;
            const auto attrs = xml.attributes();
            // The relationship id is the namespaced `id`, usually written `r:id`, which
            // attribute() passes over. Testing for a namespace rather than the prefix accepts
            // whatever prefix the file binds.
            for (const auto& a : attrs)
                if (a.name() == u"id" && !a.namespaceUri().isEmpty()) rid = a.value().toString();
            const auto it = rels.constFind(rid);
            // Leaving these out matters to XlsxReader, which takes a sole sheet whatever its name:
            // one worksheet beside a chart sheet still counts as one.
            if (it != rels.constEnd() && (it->type.endsWith(QLatin1String("/chartsheet")) ||
                                          it->type.endsWith(QLatin1String("/dialogsheet"))))
                continue;  // not a worksheet
            // A sheet whose id resolves to nothing is kept with an empty part, so that XlsxReader
            // can name it in its error if it is the chosen one.
            wb.sheets.push_back({xml.attribute(u"name"), it == rels.constEnd() ? QString() : it->target});
        }
    }
    wb.shared_strings = first_of_type(rels, QLatin1String("/sharedStrings"));
    // The fallback name may not exist in the package either; Package::read() then returns a null
    // array.
    if (wb.shared_strings.isEmpty()) wb.shared_strings = QStringLiteral("xl/sharedStrings.xml");
    wb.styles = first_of_type(rels, QLatin1String("/styles"));
    if (wb.styles.isEmpty()) wb.styles = QStringLiteral("xl/styles.xml");
    return wb;
}

}  // namespace mk::xlsx
