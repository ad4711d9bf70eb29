#!/usr/bin/env python3
"""Reads an export file the way an outside program would and prints what it holds as JSON.

  export_reader.py xlsx FILE  -> {properties, sheets: [{name, cells, merges, freeze, autofilter, cols, rowHeights}]}
  export_reader.py csv FILE   -> {bom, crlf, finalNewline, rows}
  export_reader.py xlsx-rows FILE -> {sheets: [{name, rows, lastRow, lastA}]}: each sheet's rows read as
                                     a stream (for workbooks too large to read whole), the number of
                                     the last and the value in column A of the last

Only the standard library: zipfile and the sheet XML for workbooks, the csv module for CSV files.
"""
import csv
import io
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    'm': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main',
    'r': 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
    'cp': 'http://schemas.openxmlformats.org/package/2006/metadata/core-properties',
    'dc': 'http://purl.org/dc/elements/1.1/',
    'dcterms': 'http://purl.org/dc/terms/',
}
BUILTIN_FORMATS = {0: 'General', 3: '#,##0', 10: '0.00%', 14: 'm/d/yyyy'}


# The workbook format's escape of one UTF-16 code unit, as spreadsheet programs decode it
# ("_x005F_" stands for the underscore, so "_x005F_x0041_" reads "_x0041_").
ESCAPE = re.compile('_x([0-9A-Fa-f]{4})_')


def unescape(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def text_of(node):
    return unescape(''.join(t.text or '' for t in node.iter('{%s}t' % NS['m'])))


def read_styles(book):
    root = ET.fromstring(book.read('xl/styles.xml'))
    formats = dict(BUILTIN_FORMATS)
    for f in root.findall('m:numFmts/m:numFmt', NS):
        formats[int(f.get('numFmtId'))] = f.get('formatCode')
    fonts = []
    for f in root.findall('m:fonts/m:font', NS):
        color = f.find('m:color', NS)
        size = f.find('m:sz', NS)
        fonts.append({'bold': f.find('m:b', NS) is not None,
                      'color': color.get('rgb') if color is not None else None,
                      'size': float(size.get('val')) if size is not None else None})
    fills = []
    for f in root.findall('m:fills/m:fill', NS):
        p = f.find('m:patternFill', NS)
        fg = p.find('m:fgColor', NS) if p is not None else None
        fills.append({'pattern': p.get('patternType') if p is not None else None,
                      'color': fg.get('rgb') if fg is not None else None})
    borders = []
    for b in root.findall('m:borders/m:border', NS):
        bottom = b.find('m:bottom', NS)
        color = bottom.find('m:color', NS) if bottom is not None else None
        borders.append({'bottom': bottom.get('style') if bottom is not None else None,
                        'color': color.get('rgb') if color is not None else None})
    styles = []
    for x in root.findall('m:cellXfs/m:xf', NS):
        align = x.find('m:alignment', NS)
        font = fonts[int(x.get('fontId', 0))]
        styles.append({'numFmt': formats.get(int(x.get('numFmtId', 0)), 'General'),
                       'bold': font['bold'], 'fontColor': font['color'], 'fontSize': font['size'],
                       'fill': fills[int(x.get('fillId', 0))], 'border': borders[int(x.get('borderId', 0))],
                       'horizontal': align.get('horizontal') if align is not None else None,
                       'vertical': align.get('vertical') if align is not None else None})
    return styles


def sheet_parts(book):
    """Each sheet's name and the zip member that holds it, in the workbook's order."""
    workbook = ET.fromstring(book.read('xl/workbook.xml'))
    rels = ET.fromstring(book.read('xl/_rels/workbook.xml.rels'))
    targets = {r.get('Id'): r.get('Target') for r in rels}
    for sheet in workbook.findall('m:sheets/m:sheet', NS):
        target = targets[sheet.get('{%s}id' % NS['r'])]
        yield sheet.get('name'), 'xl/' + target.lstrip('/').replace('xl/', '')


def read_xlsx(path):
    book = zipfile.ZipFile(path)
    styles = read_styles(book)
    shared = []
    if 'xl/sharedStrings.xml' in book.namelist():
        shared = [text_of(si) for si in ET.fromstring(book.read('xl/sharedStrings.xml')).findall('m:si', NS)]
    sheets = []
    for name, part in sheet_parts(book):
        root = ET.fromstring(book.read(part))
        cells = {}
        row_heights = {}
        for row in root.findall('m:sheetData/m:row', NS):
            if row.get('customHeight') == '1':
                row_heights[row.get('r')] = float(row.get('ht'))
            for c in row.findall('m:c', NS):
                kind = c.get('t')
                v = c.find('m:v', NS)
                if kind == 's':
                    value = shared[int(v.text)]
                elif kind == 'inlineStr':
                    value = text_of(c.find('m:is', NS))
                elif kind == 'str':
                    value = unescape(v.text) if v is not None else ''
                elif v is not None:
                    number = float(v.text)
                    value = int(number) if number.is_integer() else number
                else:
                    value = None
                cells[c.get('r')] = {'value': value, 'style': styles[int(c.get('s', 0))]}
        pane = root.find('m:sheetViews/m:sheetView/m:pane', NS)
        cols = [{'min': int(c.get('min')), 'max': int(c.get('max')), 'width': float(c.get('width'))}
                for c in root.findall('m:cols/m:col', NS)]
        autofilter = root.find('m:autoFilter', NS)
        sheets.append({
            'name': name,
            'cells': cells,
            'rowHeights': row_heights,
            'merges': [m.get('ref') for m in root.findall('m:mergeCells/m:mergeCell', NS)],
            'freeze': None if pane is None else {'ySplit': float(pane.get('ySplit', 0)), 'xSplit': float(pane.get('xSplit', 0)),
                                                  'state': pane.get('state'), 'topLeft': pane.get('topLeftCell')},
            'autofilter': autofilter.get('ref') if autofilter is not None else None,
            'cols': cols,
        })
    core = ET.fromstring(book.read('docProps/core.xml'))
    creator = core.find('dc:creator', NS)
    created = core.find('dcterms:created', NS)
    return {'properties': {'creator': creator.text if creator is not None else None,
                           'created': created.text if created is not None else None},
            'sheets': sheets}


def read_xlsx_rows(path):
    book = zipfile.ZipFile(path)
    sheets = []
    for name, part in sheet_parts(book):
        rows, last_row, last_a = 0, None, None
        with book.open(part) as xml:
            for _, row in ET.iterparse(xml):
                if row.tag != '{%s}row' % NS['m']:
                    continue
                rows += 1
                last_row = int(row.get('r'))
                a = row.find('m:c', NS)
                v = a.find('m:v', NS) if a is not None and a.get('r') == 'A%d' % last_row else None
                last_a = float(v.text) if v is not None else None
                row.clear()
        sheets.append({'name': name, 'rows': rows, 'lastRow': last_row, 'lastA': last_a})
    return {'sheets': sheets}


def read_csv(path):
    raw = open(path, 'rb').read()
    text = raw.decode('utf-8')
    return {'bom': raw.startswith(b'\xef\xbb\xbf'), 'crlf': b'\r\n' in raw, 'finalNewline': raw.endswith(b'\n'),
            'rows': list(csv.reader(io.StringIO(text, newline='')))}


if __name__ == '__main__':
    kind, path = sys.argv[1], sys.argv[2]
    read = {'xlsx': read_xlsx, 'xlsx-rows': read_xlsx_rows, 'csv': read_csv}[kind]
    json.dump(read(path), sys.stdout, ensure_ascii=False)
