#!/usr/bin/env python3
"""Whether an OCR reading (standard input) shows a text (the argument): exit 0 if it does.

Spaces and case aside, each word of the text (letters and digits), in order, is read with at
most one letter wrong (added, dropped or another: "Malora"), and no more than half of its words
are wrong; a sign between them may be lost or misread (a backslash read as "l"). OCR answers
only whether the pixels show what a window's controls say, so a single misread letter is not a
fault of the page, but a word cut off the page is still missing.
    shows_text.py TEXT < READING
"""
import re
import sys


def near(a, b):
    """a and b differ by at most one letter added, dropped or replaced."""
    if a == b:
        return True
    if abs(len(a) - len(b)) > 1:
        return False
    i = 0
    while i < min(len(a), len(b)) and a[i] == b[i]:
        i += 1
    return a[i + 1:] == b[i + 1:] or a[i:] == b[i + 1:] or a[i + 1:] == b[i:]


def is_word(piece):
    return piece[0].isalnum() or piece[0] == "_"


def shows(text, reading):
    pieces = re.findall(r"\w+|[^\w\s]", text.casefold())
    if not pieces:
        return False
    allowed = max(1, sum(1 for piece in pieces if is_word(piece)) // 2)
    seen = re.sub(r"\s+", "", reading).casefold()
    # Where the part matched so far may end in the reading, with the fewest words misread.
    ends = {start: 0 for start in range(len(seen) + 1)}
    for piece in pieces:
        word = is_word(piece)
        # A sign may be lost altogether; a word leaves at least one letter.
        shortest = len(piece) - 1 if len(piece) > 1 or not word else 1
        after = {}
        for start, wrong in ends.items():
            for end in range(start + shortest, min(start + len(piece) + 1, len(seen)) + 1):
                if not near(piece, seen[start:end]):
                    continue
                total = wrong + (1 if word and seen[start:end] != piece else 0)
                if total <= allowed and total < after.get(end, allowed + 1):
                    after[end] = total
        ends = after
        if not ends:
            return False
    return True


if __name__ == "__main__":
    sys.exit(0 if shows(sys.argv[1], sys.stdin.read()) else 1)
