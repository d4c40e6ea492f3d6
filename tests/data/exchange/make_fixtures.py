#!/usr/bin/python3
"""Writes the XLSX fixtures of the exchange tests with real spreadsheet writers.

Run from this folder: /usr/bin/python3 make_fixtures.py
Needs python3-openpyxl and LibreOffice (soffice) on the PATH.
"""
import datetime
import os
import shutil
import subprocess
import tempfile
import zipfile

from openpyxl import Workbook
from openpyxl.styles import PatternFill
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HEADER = ["ID", "Nazwisko", "Imiona", "Data urodzenia", "Miejsce urodzenia", "Wyznanie", "Adres",
          "Imię ojca", "Wyznanie ojca", "Imię matki", "Nazwisko panieńskie matki", "Wyznanie matki",
          "Data chrztu", "Miejsce chrztu", "Rok i numer księgi chrztów", "Data bierzmowania",
          "Miejsce bierzmowania", "Imię przyjęte podczas sakramentu",
          "Imię i nazwisko świadka bierzmowania", "Szafarz bierzmowania",
          "Numer w księdze bierzmowanych", "Data ślubu", "Miejsce ślubu",
          "Imię i nazwisko pierwszego świadka ślubu", "Imię i nazwisko drugiego świadka ślubu",
          "Duchowny asystujący", "ID małżonka"]


def row(**cells):
    """A 27-cell row; keys are 1-based column numbers written as c1..c27."""
    out = [None] * 27
    for key, value in cells.items():
        out[int(key[1:]) - 1] = value
    return out


def typed_sheet(ws):
    ws.append(HEADER)
    # Row 2: dates as real date cells, a boolean, 12 versus 12.0, a formula.
    ws.append(row(c1=1, c2="Żółkiewska", c3="Zofia Łucja", c4=datetime.date(1990, 5, 17),
                  c5="Łódź", c6=True, c7=False, c8=12, c9=12.0, c10=12.5,
                  c13=datetime.datetime(2000, 2, 29, 13, 45), c14="=B2&\"-\"&C2",
                  c15="=1/0", c27=7))
    # Row 3: a number without a date format in a date column, text dates.
    ws.append(row(c1="2", c2="Nowak", c3="Jan", c4=45000, c13="2024-2-30", c16="1.5.2001",
                  c22="2020-1-5", c10=1e-05, c11=1e16, c12=-3.5))
    # Row 4 left out entirely; row 5 has names only.
    ws["A5"] = "  "
    ws["B5"] = "Wiśniewski"
    ws["C5"] = "Piotr"
    # Styled empty cells below the data count for the last row.
    fill = PatternFill("solid", fgColor="FFFF00")
    for r in (7, 8):
        ws.cell(row=r, column=2).fill = fill


HAND_CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
</Types>"""
HAND_ROOT_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/>
</Relationships>"""
HAND_WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Inny" sheetId="1" r:id="a"/><sheet name="Metrykant" sheetId="2" r:id="b"/></sheets>
</workbook>"""
HAND_WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheet1.xml"/>
<Relationship Id="b" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/data/zzz.xml"/>
<Relationship Id="c" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
<Relationship Id="d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="look.xml"/>
</Relationships>"""
HAND_STRINGS = """<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>ID</t></si>
<si><r><t>Grzegorz</t></r><r><rPr><b/></rPr><t xml:space="preserve">ewski </t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>
<si><t xml:space="preserve"> Jan </t></si>
</sst>"""
HAND_STYLES = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="170" formatCode="[$-415]d\\ mmmm\\ yyyy;@"/><numFmt numFmtId="171" formatCode="&quot;dd&quot;0.00"/><numFmt numFmtId="14" formatCode="0.00"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="170"/><xf numFmtId="171"/><xf numFmtId="14"/><xf numFmtId="15"/><xf numFmtId="21"/></cellXfs>
</styleSheet>"""
# Row 2: shared rich text, number 12.0 and 12, custom date, quoted "dd" not a
# date, builtin 14 redefined as 0.00, builtin 15 date, builtin 21 time,
# ISO date cell, boolean, error; cells without r. Row 4 has no r (follows 3).
HAND_SHEET = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetData>
<row r="1"><c t="s"><v>0</v></c></row>
<row r="2"><c><v>12.0</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c s="1"><v>43831</v></c>
<c s="2"><v>43831</v></c><c s="3"><v>43831</v></c><c s="4"><v>43831.75</v></c><c s="5"><v>0.5</v></c>
<c t="d"><v>2021-03-04T10:00:00</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c><v>12</v></c>
<c t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c><c t="str"><f>X</f></c><c><v>1.2E+1</v></c></row>
<row r="3"><c r="B3" t="inlineStr"><is><t>Trzeci</t></is></c><c r="AD3"><v>99</v></c></row>
<row><c r="C4" t="inlineStr"><is><t>Czwarty</t></is></c></row>
<row r="6" customFormat="1" s="1"/>
</sheetData>
</worksheet>"""


SEED_CSV = ("ID,Nazwisko,Imiona,Adres\r\n"
            "1,Żółkiewska,\"Zofia \"\"Zosia\"\"\",\"ul. Długa 1,\r\nGdańsk\"\r\n"
            "\r\n"
            "2,Nowak,Jan,\n")
SEED_SHEET = """<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>ID</t></is></c><c r="B1" t="s"><v>0</v></c></row>
<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" s="1"><v>45000</v></c>
<c r="D2" t="d"><v>2021-03-04T10:00:00</v></c><c r="E2" t="b"><v>1</v></c><c r="F2" t="e"><v>#N/A</v></c>
<c r="G2" t="inlineStr"><is><t>a_x000D_b</t></is></c></row>
</sheetData></worksheet>"""
# For the parts fuzzer's workbook, which has one shared string and a date style 1.
PARTS_SEED_SHEET = """<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>ID</t></is></c></row>
<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>0</v></c><c r="C2" s="1"><v>45000</v></c>
<c t="d"><v>2021-03-04T10:00:00</v></c><!-- r left out --><c t="b"><v>1</v></c></row>
</sheetData></worksheet>"""
SEED_STRINGS = """<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>Nazwisko</t></si><si><r><t>Żół</t></r><r><t>kiewska</t></r><rPh><t>x</t></rPh></si></sst>"""
SEED_STYLES = """<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>"""
SEED_WORKBOOK = """<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Metrykant" sheetId="1" r:id="rId1"/></sheets></workbook>"""
SEED_WORKBOOK_RELS = """<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""
SEED_ROOT_RELS = HAND_ROOT_RELS.replace("book/main.xml", "xl/workbook.xml")


def fuzz_seeds(folder):
    """One valid input per reader: the fuzz-regression test needs each, and
    they start the fuzzers' corpora. parts-* begin with the byte that picks
    the part of fuzz/xlsx_parts_workbook.h (2: the worksheet)."""
    with open(os.path.join(folder, "csv-seed.csv"), "wb") as f:
        f.write(SEED_CSV.encode("utf-8"))
    with open(os.path.join(folder, "parts-seed-sheet"), "wb") as f:
        f.write(b"\x02" + PARTS_SEED_SHEET.encode("utf-8"))
    # Fixed times, so that writing the seed again gives the same bytes.
    with zipfile.ZipFile(os.path.join(folder, "xlsx-seed.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in (("[Content_Types].xml", HAND_CONTENT_TYPES), ("_rels/.rels", SEED_ROOT_RELS),
                           ("xl/workbook.xml", SEED_WORKBOOK), ("xl/_rels/workbook.xml.rels", SEED_WORKBOOK_RELS),
                           ("xl/worksheets/sheet1.xml", SEED_SHEET), ("xl/sharedStrings.xml", SEED_STRINGS),
                           ("xl/styles.xml", SEED_STYLES)):
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), text,
                       compress_type=zipfile.ZIP_DEFLATED)


def hand_made(path):
    """A workbook laid out the way other writers may do it."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", HAND_CONTENT_TYPES)
        z.writestr("_rels/.rels", HAND_ROOT_RELS)
        z.writestr("book/main.xml", HAND_WORKBOOK)
        z.writestr("book/_rels/main.xml.rels", HAND_WORKBOOK_RELS)
        z.writestr("book/strings.xml", HAND_STRINGS)
        z.writestr("book/look.xml", HAND_STYLES)
        z.writestr("book/sheet1.xml", HAND_SHEET.replace("12.0", "0"))
        z.writestr("book/data/zzz.xml", HAND_SHEET)


def libreoffice_old_dates(here):
    """Baptisms of the 19th century as LibreOffice stores them (negative serial
    numbers from its day 0, 1899-12-30), and LibreOffice's own CSV of that
    workbook, which the import's dates are checked against. Days 1 to 60
    (1899-12-31 to 1900-02-28 in LibreOffice, 1900-01-01 to the invented
    1900-02-29 in Excel) mean different dates to the two programs and are
    left out; the import reads them as Excel does."""
    tmp = tempfile.mkdtemp()
    try:
        source = os.path.join(tmp, "libreoffice_old_dates.csv")
        dates = ["1850-01-01", "1864-02-29", "1899-12-29", "1899-12-30", "1900-03-01", "1801-07-04",
                 "1999-12-31", "1600-02-29"]
        with open(source, "w", encoding="utf-8") as f:
            f.write(",".join(HEADER) + "\n")
            for i, date in enumerate(dates):
                cells = [""] * 27
                cells[1] = "Nazwisko%d" % (i + 1)
                cells[2] = "Imię"
                cells[3] = date
                cells[12] = dates[-1 - i]
                f.write(",".join(cells) + "\n")
        profile = "-env:UserInstallation=file://" + tmp + "/profile"
        out = os.path.join(tmp, "out")
        back = os.path.join(tmp, "back")
        subprocess.run(["soffice", "--headless", profile, "--convert-to", "xlsx", "--outdir", out, source],
                       check=True, stdout=subprocess.DEVNULL)
        workbook = os.path.join(out, "libreoffice_old_dates.xlsx")
        subprocess.run(["soffice", "--headless", profile, "--convert-to", "csv", "--outdir", back, workbook],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(workbook, here)
        shutil.copy(os.path.join(back, "libreoffice_old_dates.csv"), here)
    finally:
        shutil.rmtree(tmp)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    hand_made(os.path.join(here, "hand_made.xlsx"))
    fuzz_seeds(os.path.join(here, "fuzz-regressions"))

    # openpyxl: one sheet not called Metrykant; formulas have no saved result.
    wb = Workbook()
    ws = wb.active
    ws.title = "Arkusz1"
    typed_sheet(ws)
    wb.save(os.path.join(here, "openpyxl_types.xlsx"))

    # openpyxl: 1904 date system.
    wb = Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.append(HEADER)
    ws.append(row(c2="Kowal", c3="Anna", c4=datetime.date(1950, 1, 2)))
    wb.save(os.path.join(here, "openpyxl_1904.xlsx"))

    # openpyxl: several sheets, none called Metrykant.
    wb = Workbook()
    wb.active.title = "Dane"
    wb.active.append(HEADER)
    wb.active.append(row(c2="Nowak", c3="Jan"))
    wb.create_sheet("Inne").append(["x"])
    wb.save(os.path.join(here, "several_without_metrykant.xlsx"))

    libreoffice_old_dates(here)

    # LibreOffice: several sheets with Metrykant in second place, saved by
    # LibreOffice itself so the formulas carry their computed results.
    tmp = tempfile.mkdtemp()
    try:
        wb = Workbook()
        first = wb.active
        first.title = "Notatki"
        first.append(["nie ten arkusz"])
        ws = wb.create_sheet("Metrykant")
        typed_sheet(ws)
        wb.create_sheet("Zapas").append(["też nie"])
        source = os.path.join(tmp, "libreoffice_sheets.xlsx")
        wb.save(source)
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "xlsx", "--outdir", out, source], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(out, "libreoffice_sheets.xlsx"), here)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
