/*
 * Writes an export table to an XLSX file by way of a temporary file in the same folder. The target
 * path is touched only by the final rename, so an export that fails earlier leaves an existing
 * file as it was. The first problem met is kept, stops further writing and ends in an ExportError
 * once the temporary file is removed.
 */
#include "exchange/xlsx_writer.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mk {

namespace {

QString temporary_name_beside(const QString& path) {
    // The same folder keeps the rename within one file system, where no copying is needed. The
    // random part keeps parallel exports apart.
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
    auto write_row = [&](lxw_row_t r, const QStringList& texts) {
        for (qsizetype c = 0; c < texts.size() && problem.isEmpty(); ++c) {
            // Empty texts produce no cell at all, which keeps the file small.
            if (texts[c].isEmpty()) continue;
            const QByteArray utf8 = texts[c].toUtf8();
            const lxw_error e = worksheet_write_string(sheet, r, lxw_col_t(c), utf8.constData(), nullptr);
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
        write_row(0, table.header);
        for (size_t i = 0; i < table.rows.size() && problem.isEmpty(); ++i)
            write_row(lxw_row_t(i + 1), table.rows[i]);
    } else {
        problem = QStringLiteral("nie można utworzyć arkusza");
    }

    // Needed even after a problem: closing also frees the workbook. Its own error counts only if
    // nothing failed before, so the first cause is what gets reported.
    const lxw_error closed = workbook_close(workbook);
    if (problem.isEmpty() && closed != LXW_NO_ERROR) problem = QString::fromUtf8(lxw_strerror(closed));
    if (problem.isEmpty() && std::rename(temp_name.constData(), QFile::encodeName(path).constData()) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty()) {
        QFile::remove(temp);
        throw ExportError(write_failure_text(path, problem));
    }
}

}  // namespace mk
