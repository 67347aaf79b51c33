#!/usr/bin/env python3
"""Writes MaterialSymbolic.js, the QML script with one constant per icon of the
Material Design Icons font, from the font package's code-point list.

    make_material_symbolic.py <_variables.scss> <font.ttf> <required_icons.txt> <out.js>

Every icon named in required_icons.txt (one CamelCase name per line, '#'
starts a comment) must be in the list and drawn by the font; otherwise the
script names the missing ones and fails, so that a missing glyph fails the
build instead of showing an empty square.
"""
import re
import struct
import sys


def camel_case(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("-"))


def code_points(scss_text):
    icons = {}
    for name, hex_text in re.findall(r'^\s*"([a-z0-9-]+)":\s*([0-9A-Fa-f]+),?\s*$', scss_text, re.M):
        icons.setdefault(camel_case(name), int(hex_text, 16))
    return icons


def font_code_points(ttf):
    """The code points of the font's Unicode cmap subtables (formats 4 and 12)."""
    tables = struct.unpack(">H", ttf[4:6])[0]
    cmap = None
    for i in range(tables):
        tag, _, offset, _ = struct.unpack(">4sIII", ttf[12 + 16 * i:28 + 16 * i])
        if tag == b"cmap":
            cmap = offset
    if cmap is None:
        return set()
    points = set()
    subtables = struct.unpack(">H", ttf[cmap + 2:cmap + 4])[0]
    for i in range(subtables):
        _, _, offset = struct.unpack(">HHI", ttf[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        at = cmap + offset
        fmt = struct.unpack(">H", ttf[at:at + 2])[0]
        if fmt == 12:
            groups = struct.unpack(">I", ttf[at + 12:at + 16])[0]
            for g in range(groups):
                first, last, _ = struct.unpack(">III", ttf[at + 16 + 12 * g:at + 28 + 12 * g])
                points.update(range(first, last + 1))
        elif fmt == 4:
            segments = struct.unpack(">H", ttf[at + 6:at + 8])[0] // 2
            ends = struct.unpack(">%dH" % segments, ttf[at + 14:at + 14 + 2 * segments])
            starts_at = at + 16 + 2 * segments
            starts = struct.unpack(">%dH" % segments, ttf[starts_at:starts_at + 2 * segments])
            for first, last in zip(starts, ends):
                if first != 0xFFFF:
                    points.update(range(first, last + 1))
    return points


def js_string(point):
    if point < 0x10000:
        return "\\u%04X" % point
    point -= 0x10000
    return "\\u%04X\\u%04X" % (0xD800 + (point >> 10), 0xDC00 + (point & 0x3FF))


def main(scss_path, ttf_path, required_path, out_path):
    with open(scss_path, encoding="utf-8") as f:
        icons = code_points(f.read())
    with open(ttf_path, "rb") as f:
        drawn = font_code_points(f.read())
    with open(required_path, encoding="utf-8") as f:
        required = [line.split("#")[0].strip() for line in f]
    required = [name for name in required if name]
    missing = [name for name in required if name not in icons or icons[name] not in drawn]
    if missing:
        sys.stderr.write("Icons missing from the icon font: %s\n" % ", ".join(missing))
        return 1
    lines = [".pragma library", "",
             "// Generated from the Material Design Icons code-point list; do not edit.", ""]
    for name, point in icons.items():
        if point in drawn:
            lines.append('var %s = "%s";' % (name, js_string(point)))
    lines += ["",
              "function getUrl(symbol) {",
              '    return symbol ? "image://icon_provider/symbol/" + symbol : "";',
              "}", ""]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
