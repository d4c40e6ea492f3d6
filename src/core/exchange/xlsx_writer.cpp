#include "core/exchange/xlsx_writer.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace mk {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A text that holds "_xHHHH_" as such must have that underscore escaped as
// _x005F_, or readers take the sequence for an escaped character ("_x000D_"
// would come back as a CR). libxlsxwriter escapes control characters but
// leaves such sequences alone. Overlapping ones ("_x000D_x000A_") are each
// escaped.
void escape_underscores(const char* text, size_t n, std::string& out) {
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '_' && i + 6 < n && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
            is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_')
            out += "_x005F";
        out += text[i];
    }
}

QString temporary_name_beside(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

}  // namespace

void write_xlsx_file(const QString& path, const ExportTable& table) {
    const QString temp = temporary_name_beside(path);
    const QByteArray temp_name = QFile::encodeName(temp);

    // Rows are written in order, so the worksheet can stream to disk.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(temp_name.constData(), &options);
    if (!workbook) throw ExportError(write_failure_text(path, QStringLiteral("brak pamięci")));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Metrykant");

    QString problem;
    std::string text;  // the writer takes NUL-terminated texts
    auto write_row = [&](lxw_row_t r, const ExportRow& row) {
        for (size_t c = 0; c < row.cells.size() && problem.isEmpty(); ++c) {
            if (row.cells[c].isEmpty()) continue;
            const QByteArrayView cell = row.cells[c];
            if (cell.indexOf("_x") >= 0) escape_underscores(cell.data(), size_t(cell.size()), text);
            else text.assign(cell.data(), size_t(cell.size()));
            const lxw_error e = worksheet_write_string(sheet, r, lxw_col_t(c), text.c_str(), nullptr);
            if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                problem = QStringLiteral("Tekst w wierszu %1, kolumnie %2 ma więcej niż 32 767 znaków, "
                                         "a tyle najwyżej mieści komórka pliku XLSX.")
                              .arg(r + 1)
                              .arg(c + 1);
            else if (e != LXW_NO_ERROR)
                problem = QString::fromUtf8(lxw_strerror(e));
        }
    };
    if (sheet) {
        ExportRow row;
        export_row_of(table.header, row);
        write_row(0, row);
        for (size_t i = 0; i < table.row_count && problem.isEmpty(); ++i) {
            table.row(i, row);
            write_row(lxw_row_t(i + 1), row);
        }
    } else {
        problem = QStringLiteral("nie można utworzyć arkusza");
    }

    const lxw_error closed = workbook_close(workbook);
    if (problem.isEmpty() && closed != LXW_NO_ERROR) problem = QString::fromUtf8(lxw_strerror(closed));
    // A new export is its owner's only; one that replaces a file keeps that file's mode.
    struct stat existing {};
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
    if (problem.isEmpty() && ::chmod(temp_name.constData(), mode) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (problem.isEmpty() && std::rename(temp_name.constData(), QFile::encodeName(path).constData()) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty()) {
        QFile::remove(temp);
        throw ExportError(write_failure_text(path, problem));
    }
}

}  // namespace mk
