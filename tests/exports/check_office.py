#!/usr/bin/python3
"""Reads an exported office document with libraries we did not write (openpyxl, odfpy,
python-docx) and compares it with what the export was given.

usage: check_office.py EXPECTED.json DOCUMENT
EXPECTED holds "kind" (scenes or filelist), "format" and the values; prints one line per
difference and exits 1 when there is any, 3 when a library is missing."""

import json
import sys

problems = []


def check(cond, what):
    if not cond:
        problems.append(what)


def expect_equal(got, want, where):
    check(got == want, f"{where}: got {got!r}, want {want!r}")


def card_lines(s):
    return [f"{s['start']} - {s['end']}", f"Duration = {s['duration']}", s['datecodeText'],
            s['timecode'], s['title'], s['subtitle']]


def sheet_cells(s):
    return [str(s['number']), s['start'], s['end'], s['duration'], s['datecodeText'],
            s['timecode'], s['title'], s['subtitle']]


def formula_text(formula):
    """The text a formula made of string constants, CHAR(10) and "&" yields ("=\"a\"&CHAR(10)"),
    None when the formula is anything else."""
    if not isinstance(formula, str) or not formula.startswith('='):
        return None
    out, i, f = [], 1, formula
    while i < len(f):
        if f[i] == '"':
            j, piece = i + 1, []
            while j < len(f):
                if f[j] == '"' and f[j + 1:j + 2] == '"':
                    piece.append('"')
                    j += 2
                elif f[j] == '"':
                    break
                else:
                    piece.append(f[j])
                    j += 1
            else:
                return None
            out.append(''.join(piece))
            i = j + 1
        elif f.startswith('CHAR(10)', i):
            out.append('\n')
            i += len('CHAR(10)')
        else:
            return None
        if i < len(f):
            if f[i] != '&':
                return None
            i += 1
    return ''.join(out)


def expect_text_formula(cell, cached, want, where):
    """An .xlsx cell holds a formula that yields `want`, with `want` as its stored result, or
    (for a text no formula carries as it is: white space at either end, escapes, characters
    XML forbids) a text cell holding `want`."""
    if cell.data_type == 's':
        expect_equal(cell.value, want, where + ' text cell')
        return
    expect_equal(formula_text(cell.value), want, where + ' formula')
    expect_equal(cached.value if cached.value is not None else '', want, where + ' stored result')


# --- .xlsx ----------------------------------------------------------------------------------

def rgb(cell):
    if cell.fill is None or cell.fill.fill_type != 'solid':
        return None
    return cell.fill.fgColor.rgb[-6:].upper()


def xlsx_scenes(e, path):
    import openpyxl
    ws = openpyxl.load_workbook(path).active
    cached = openpyxl.load_workbook(path, data_only=True).active
    expect_equal(ws['A4'].value, e['video'].lower(), 'A4')
    check(ws['A4'].font.b and ws['A4'].font.color.rgb[-6:].upper() == '0000FF', 'A4 is bold blue')
    labels = ['Number', 'Start', 'End', 'Duration', 'Datecode', 'Timecode', 'Caption', 'SubTitle']
    for i, label in enumerate(labels):
        c = ws.cell(7, i + 2)
        expect_equal(c.value, label, c.coordinate)
        expect_equal(rgb(c), 'FAFA80', c.coordinate + ' fill')
    n = len(e['scenes'])
    for k, s in enumerate(e['scenes'], 1):
        row = k + 7
        for i, want in enumerate(sheet_cells(s)):
            c = ws.cell(row, i + 2)
            expect_text_formula(c, cached.cell(row, i + 2), want, c.coordinate)
            expect_equal(rgb(c), 'D0D0D0' if k % 2 == 0 else None, c.coordinate + ' fill')
        check(ws.cell(row, 9).border.right.style == 'thin', f"I{row} has its right border")
    check(str(ws.cell(n + 9, 1).value).startswith('Terminated at '), 'closing line')
    check(ws.cell(n + 7, 2).border.bottom.style == 'thin', 'bottom border under the last row')
    expect_equal(ws.page_setup.orientation, 'landscape', 'orientation')
    expect_equal(len(ws._images), 0, 'pictures')


def xlsx_filelist(e, path):
    import openpyxl
    ws = openpyxl.load_workbook(path).active
    cached = openpyxl.load_workbook(path, data_only=True).active
    expect_equal(ws.oddHeader.center.text, 'List of videos loaded in Tapestamp', 'page header')
    for i, label in enumerate(e['columns']):
        c = ws.cell(7, i + 2)
        expect_text_formula(c, cached.cell(7, i + 2), label, c.coordinate)
        expect_equal(rgb(c), 'FFFFCC', c.coordinate + ' fill')
        check(c.font.b, c.coordinate + ' bold')
    for r, (values, fill) in enumerate(zip(e['rows'], e['fills'])):
        row = r + 9
        for i, want in enumerate(values):
            c = ws.cell(row, i + 2)
            # Every value is the text the CSV holds, never a number, date or time.
            expect_text_formula(c, cached.cell(row, i + 2), want, c.coordinate)
            expect_equal(rgb(c), fill, c.coordinate + ' fill')
    check(all(ws.cell(8, i + 2).value is None for i in range(len(e['columns']))), 'row 8 empty')


# --- OpenDocument ---------------------------------------------------------------------------

def odf_text(element):
    from odf import teletype
    return teletype.extractText(element)


def odf_styles(doc):
    from odf.style import Style
    styles = {}
    for s in doc.automaticstyles.getElementsByType(Style):
        props = {}
        for child in s.childNodes:
            for (ns, name), value in child.attributes.items():
                props[name] = value
        styles[s.getAttribute('name')] = props
    return styles


def ods_rows(table):
    from odf.table import TableRow, TableCell
    rows = []
    for tr in table.getElementsByType(TableRow):
        cells = []
        for tc in tr.getElementsByType(TableCell):
            rep = int(tc.getAttribute('numbercolumnsrepeated') or 1)
            cells += [tc] * min(rep, 20)
        for _ in range(min(int(tr.getAttribute('numberrowsrepeated') or 1), 20)):
            rows.append(cells)
    return rows


def ods_scenes(e, path):
    from odf.opendocument import load
    from odf.table import Table
    doc = load(path)
    styles = odf_styles(doc)
    tables = doc.spreadsheet.getElementsByType(Table)
    expect_equal(len(tables), 1, 'sheets')
    expect_equal(tables[0].getAttribute('name'), e['sheet'], 'sheet name')
    rows = ods_rows(tables[0])
    expect_equal(odf_text(rows[1][1]), 'NB:The header and footer of the page contain the name of the file.', 'B2')
    expect_equal(styles[rows[1][1].getAttribute('stylename')].get('print-content'), 'false', 'B2 not printed')
    labels = ['Number', 'Start', 'End', 'Duration', 'Datecode', 'Timecode', 'Title', 'Subtitle']
    for i, label in enumerate(labels):
        c = rows[6][i + 1]
        expect_equal(odf_text(c), label, f"header {label}")
        st = styles[c.getAttribute('stylename')]
        expect_equal(st.get('background-color'), '#fafa80', f"header {label} background")
        expect_equal(st.get('font-weight'), 'bold', f"header {label} bold")
        expect_equal(st.get('color'), '#0000ff', f"header {label} colour")
    for k, s in enumerate(e['scenes'], 1):
        cells = rows[k + 6]
        for i, want in enumerate(sheet_cells(s)):
            c = cells[i + 1]
            where = f"row {k + 7} column {i + 2}"
            expect_equal(odf_text(c), want, where)
            expect_equal(c.getAttribute('valuetype'), 'string' if want or c.getAttribute('formula') else None,
                         where + ' type')
            formula = c.getAttribute('formula') or ''
            if formula:  # else a text cell: a text no formula carries as it is (a tab...)
                check(formula.startswith('of:'), where + ' is an OpenFormula')
                expect_equal(c.getAttribute('stringvalue'), want, where + ' value')
                expect_equal(formula_text(formula[3:]), want, where + ' formula')
            bg = styles[c.getAttribute('stylename')].get('background-color')
            expect_equal(bg, '#e6e6e6' if k % 2 == 0 else None, where + ' background')


def odt_cards(e, path):
    from odf.opendocument import load
    from odf.table import Table, TableRow, TableCell
    from odf.draw import Image
    from odf.text import P
    doc = load(path)
    styles = odf_styles(doc)
    paragraphs = doc.text.getElementsByType(P)
    expect_equal(odf_text(paragraphs[0]), e['name'], 'title')
    expect_equal(styles[paragraphs[0].getAttribute('stylename')].get('color'), '#800000', 'title colour')
    expect_equal(len(doc.text.getElementsByType(Image)), sum(s['picture'] for s in e['scenes']), 'pictures')
    outer = [t for t in doc.text.childNodes if t.qname[1] == 'table']
    n = len(e['scenes'])
    if n == 0:
        expect_equal(len(outer), 0, 'tables')
        return
    rows = [r for r in outer[0].childNodes if r.qname[1] == 'table-row']
    expect_equal(len(rows), (n + 3) // 4, 'outer rows')
    for k, s in enumerate(e['scenes']):
        cell = [c for c in rows[k // 4].childNodes if c.qname[1] == 'table-cell'][k % 4]
        inner = cell.getElementsByType(Table)[0]
        inner_rows = inner.getElementsByType(TableRow)
        expect_equal(odf_text(inner_rows[0]), f"Scene n\u00b0{s['number']}", f"caption {k + 1}")
        expect_equal(len(inner_rows[1].getElementsByType(Image)), int(s['picture']), f"picture {k + 1}")
        lines = [odf_text(p) for p in inner_rows[2].getElementsByType(P)]
        expect_equal(lines, card_lines(s), f"card {k + 1}")


def docx_cards(e, path):
    import docx
    d = docx.Document(path)
    title = d.paragraphs[0]
    expect_equal(title.text, e['name'], 'title')
    expect_equal(str(title.runs[0].font.color.rgb), '800000', 'title colour')
    check(title.runs[0].font.bold, 'title bold')
    expect_equal(len(d.inline_shapes), sum(s['picture'] for s in e['scenes']), 'pictures')
    footer = '\n'.join(p.text for p in d.sections[0].footer.paragraphs)
    check(('List of scenes of the file  ' + e['video']) in footer, 'footer names the video')
    n = len(e['scenes'])
    if n == 0:
        expect_equal(len(d.tables), 0, 'tables')
        return
    t = d.tables[0]
    expect_equal(len(t.rows), (n + 3) // 4 * 2, 'rows')
    for k, s in enumerate(e['scenes']):
        row, col = k // 4 * 2, k % 4
        expect_equal(t.cell(row, col).text, f"Scene n\u00b0{s['number']}", f"caption {k + 1}")
        text = t.cell(row + 1, col).text
        if s['picture'] and text.startswith('\n'):  # the picture's paragraph
            text = text[1:]
        expect_equal(text.split('\n'), card_lines(s), f"card {k + 1}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    e = json.load(open(sys.argv[1], encoding='utf-8'))
    try:
        checker = {('scenes', 'xlsx'): xlsx_scenes, ('scenes', 'ods'): ods_scenes, ('scenes', 'docx'): docx_cards,
                   ('scenes', 'odt'): odt_cards, ('filelist', 'xlsx'): xlsx_filelist}[(e['kind'], e['format'])]
        checker(e, sys.argv[2])
    except ImportError as error:
        print(f"missing: {error}")
        return 3
    for p in problems[:40]:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
