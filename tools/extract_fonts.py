"""Writes the Japanese faces of Debian's Noto Sans CJK collections as standalone OTF files.

usage: extract_fonts.py COLLECTION_DIR OUTPUT_DIR
"""
import os
import sys

from fontTools.ttLib import TTCollection

FAMILY = "Noto Sans CJK JP"
FACES = {"Regular": "NotoSansCJK-Regular.ttc", "Bold": "NotoSansCJK-Bold.ttc"}


def family_name(font):
    name = font["name"]
    record = name.getName(1, 3, 1, 0x409) or name.getName(1, 1, 0, 0)
    return str(record) if record else ""


def main():
    source_dir, output_dir = sys.argv[1], sys.argv[2]
    os.makedirs(output_dir, exist_ok=True)
    for style, collection in FACES.items():
        fonts = TTCollection(os.path.join(source_dir, collection)).fonts
        matches = [font for font in fonts if family_name(font) == FAMILY]
        if not matches:
            sys.exit(f"extract_fonts: no '{FAMILY}' face in {collection}")
        target = os.path.join(output_dir, f"NotoSansCJKjp-{style}.otf")
        matches[0].save(target + ".tmp")
        os.replace(target + ".tmp", target)
        print(f"wrote {target}")


if __name__ == "__main__":
    main()
