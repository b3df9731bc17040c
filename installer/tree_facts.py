#!/usr/bin/env python3
"""Writes what the setup program needs to know of the staged installation tree, as NSIS
definitions (malvora.nsi runs it while it is compiled):
    tree_facts.py STAGE OUT_NSH
- DEEPEST_PATH: the length, in UTF-16 units as Windows counts, of the longest path of the tree
  relative to the installation folder, with the backslash that joins it to the folder;
- TREE_KB: the size of the tree's files in KiB, each rounded up (what Add/Remove Programs shows);
- TREE_SPACE_KB: the room the tree takes on a drive, in KiB: every file rounded up to a whole
  4 KiB cluster and one cluster for every folder (a drive's free space counts whole clusters);
- the macros FOR_EACH_TREE_FILE and FOR_EACH_TREE_FOLDER, which insert the macro they are given
  once per file (folder), with its path relative to the installation folder."""
import os
import sys


def main(stage, out):
    files, folders = [], []
    for root, dirs, names in os.walk(stage):
        rel = os.path.relpath(root, stage)
        for d in dirs:
            folders.append(os.path.normpath(os.path.join(rel, d)))
        for n in names:
            files.append(os.path.normpath(os.path.join(rel, n)))
    files = sorted(f.replace('/', '\\') for f in files)
    folders = sorted(f.replace('/', '\\') for f in folders)
    if not files or any('"' in f or '$' in f for f in files):
        sys.exit('tree_facts.py: no files, or a path with a quote or a dollar sign')
    sizes = [os.path.getsize(os.path.join(stage, p.replace('\\', '/'))) for p in files]
    tree_kb = sum((n + 1023) // 1024 for n in sizes)
    space_kb = sum((n + 4095) // 4096 * 4 for n in sizes) + 4 * (len(folders) + 1)
    deepest = max(len(('\\' + p).encode('utf-16-le')) // 2 for p in files + folders)
    with open(out, 'w', encoding='utf-8', newline='\n') as f:
        f.write('; Written by installer/tree_facts.py from the staged tree.\n')
        f.write(f'!define DEEPEST_PATH {deepest}\n')
        f.write(f'!define TREE_KB {tree_kb}\n')
        f.write(f'!define TREE_SPACE_KB {space_kb}\n')
        for name, paths in (('FILE', files), ('FOLDER', folders)):
            f.write(f'!macro FOR_EACH_TREE_{name} MACRO\n')
            for p in paths:
                f.write(f'  !insertmacro ${{MACRO}} "{p}"\n')
            f.write('!macroend\n')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
