"""Reads a PDF back as a reader other than Poppler sees it, for test_document_text.

Usage: pdf_read_back.py DOCUMENT.pdf [FONT.ttf ...]
Prints JSON: the text pdfminer extracts through the ToUnicode maps; per font
its name, the texts its ToUnicode map yields and, for embedded TrueType, a
hash of the hinting tables (copied whole from the font file by the subsetter,
and different for every DejaVu face); per image (soft masks apart) its
filters, size and decoded pixels; and the same hash for each FONT.ttf given.
"""
import hashlib
import io
import json
import struct
import sys

from pdfminer.cmapdb import CMapParser, FileUnicodeMap
from pdfminer.high_level import extract_text
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfparser import PDFParser
from pdfminer.pdftypes import PDFStream, resolve1
from pdfminer.psparser import PSLiteral


def name(value):
    value = resolve1(value)
    return value.name if isinstance(value, PSLiteral) else str(value)


def names(value):
    value = resolve1(value)
    if value is None:
        return []
    return [name(v) for v in value] if isinstance(value, list) else [name(value)]


def hinting_hash(sfnt):
    count = struct.unpack('>H', sfnt[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack('>4sIII', sfnt[12 + 16 * i:28 + 16 * i])
        tables[tag] = sfnt[offset:offset + length]
    digest = hashlib.sha1()
    for tag in (b'cvt ', b'fpgm', b'prep'):
        digest.update(tag + tables.get(tag, b''))
    return digest.hexdigest()


def mask_bytes(stream):
    """The soft mask as one byte (0 to 255) per pixel, whatever its depth."""
    data = stream.get_data()
    bits = stream.attrs.get('BitsPerComponent', 8)
    if bits == 8:
        return data
    width, height = stream.attrs['Width'], stream.attrs['Height']
    row = (width * bits + 7) // 8
    top = (1 << bits) - 1
    out = bytearray()
    for y in range(height):
        for x in range(width):
            bit = x * bits
            v = (data[y * row + bit // 8] >> (8 - bits - bit % 8)) & top
            out.append(v * 255 // top)
    return bytes(out)


def main():
    path = sys.argv[1]
    result = {'text': extract_text(path), 'fonts': [], 'images': [], 'files': {}}
    document = PDFDocument(PDFParser(open(path, 'rb')))
    objects = []
    for xref in document.xrefs:
        for objid in xref.get_objids():
            try:
                objects.append(document.getobj(objid))
            except Exception:
                pass
    masks = {id(resolve1(o.attrs['SMask'])) for o in objects
             if isinstance(o, PDFStream) and 'SMask' in o.attrs}
    for o in objects:
        attrs = o.attrs if isinstance(o, PDFStream) else o
        if not isinstance(attrs, dict):
            continue
        # A CID font is read through the Type0 font that holds it.
        if name(attrs.get('Type')) == 'Font' and name(attrs.get('Subtype')) != 'CIDFontType2':
            font = {'name': name(attrs.get('BaseFont')), 'unicode': [], 'hinting': ''}
            if 'ToUnicode' in attrs:
                cmap = FileUnicodeMap()
                CMapParser(cmap, io.BytesIO(resolve1(attrs['ToUnicode']).get_data())).run()
                font['unicode'] = sorted(set(cmap.cid2unichr.values()))
            descriptors = [resolve1(attrs.get('FontDescriptor'))]
            for descendant in resolve1(attrs.get('DescendantFonts')) or []:
                descriptors.append(resolve1(resolve1(descendant).get('FontDescriptor')))
            for d in descriptors:
                if d and 'FontFile2' in d:
                    font['hinting'] = hinting_hash(resolve1(d['FontFile2']).get_data())
            result['fonts'].append(font)
        if isinstance(o, PDFStream) and name(attrs.get('Subtype')) == 'Image' \
                and id(o) not in masks:
            image = {'filters': names(attrs.get('Filter')), 'width': attrs.get('Width'),
                     'height': attrs.get('Height'), 'colour_space': name(attrs.get('ColorSpace')),
                     'pixels': o.get_data().hex(), 'mask_filters': [], 'mask': ''}
            if 'SMask' in attrs:
                mask = resolve1(attrs['SMask'])
                image['mask_filters'] = names(mask.attrs.get('Filter'))
                image['mask'] = mask_bytes(mask).hex()
            result['images'].append(image)
    for font_file in sys.argv[2:]:
        with open(font_file, 'rb') as f:
            result['files'][font_file] = hinting_hash(f.read())
    print(json.dumps(result))


main()
