#!/usr/bin/env python3
"""Writes the terms the home page shows as the setup program's licence text:
    write_terms.py HOME_HTML OUT_TXT
The page holds them in `const TERMS = `...`;`, a template literal; its escapes are decoded
as the page's script decodes them, so both show the same text. The output is UTF-8 with a
byte-order mark (NSIS reads the licence file's encoding from it) and CR LF line ends."""
import re
import sys

SIMPLE = {'n': '\n', 'r': '\r', 't': '\t', 'b': '\b', 'f': '\f', 'v': '\v', '0': '\0'}


def cooked(raw):
    """The value of a template literal's text, as JavaScript reads it."""
    if '${' in raw.replace('\\$', ''):
        raise ValueError('the terms hold a ${...} substitution')
    raw = raw.replace('\r\n', '\n').replace('\r', '\n')
    out, i = [], 0
    while i < len(raw):
        c = raw[i]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        e = raw[i + 1]
        if e == '\n':                       # a line continuation
            i += 2
        elif e in SIMPLE:
            out.append(SIMPLE[e])
            i += 2
        elif e == 'x':
            out.append(chr(int(raw[i + 2:i + 4], 16)))
            i += 4
        elif e == 'u' and raw[i + 2] == '{':
            end = raw.index('}', i)
            out.append(chr(int(raw[i + 3:end], 16)))
            i = end + 1
        elif e == 'u':
            out.append(chr(int(raw[i + 2:i + 6], 16)))
            i += 6
        else:                               # \\ \` \$ and any other character stand for themselves
            out.append(e)
            i += 2
    # UTF-16 surrogate pairs written as two \u escapes make one character.
    return ''.join(out).encode('utf-16', 'surrogatepass').decode('utf-16')


def main():
    html = open(sys.argv[1], encoding='utf-8').read()
    m = re.search(r'^const TERMS = `((?:[^`\\]|\\.)*)`;', html, re.M | re.S)
    if not m:
        sys.exit('write_terms.py: no terms text found in ' + sys.argv[1])
    text = cooked(m.group(1))
    with open(sys.argv[2], 'wb') as f:
        f.write(b'\xef\xbb\xbf' + (text + '\n').replace('\n', '\r\n').encode('utf-8'))


main()
