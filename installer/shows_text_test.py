#!/usr/bin/env python3
"""What installer/shows_text.py takes for a page that shows a text, and what not: readings that
tesseract made of the setup's pages (a letter misread, backslashes read as letters or lost),
and readings that miss a word or a line's end."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shows_text import shows  # noqa: E402

FOLDER = r"C:\users\root\AppData\Local\Programs\Malvora"
DATA = r"C:\users\root\AppData\Local\MalvoraBrowser"
SPACES = r"C:\Usuarios\Ana María\Programas\Mal vora"
CONFIRM = "Malvora se va a quitar de esta computadora"

CASES = [
    # text, reading, shown
    (FOLDER, r"Carpeta: C:\users\root\AppData\Local\Programs\Malora", True),
    (FOLDER, r"C:\users\root\AppData\Local\Programs\Malra", False),
    (FOLDER, "C:\\users\\root\\AppData\\Local\\Programs\\", False),
    (FOLDER, r"C:\users\root\AppData\Local\Malvora", False),
    (DATA, "C:usersirootlAppDatalLocallMalvoraBrowser", True),
    (DATA, "CusersirootAppDatalLocaliMalvoraBrowser", True),
    (SPACES, "CuUsuariosiA4na MaríalProgramasiMal vora", True),
    (SPACES, "CuUsuarios|4na MaríalProgramas|Mal vora", True),
    (SPACES, "CuUsuarios|4na MaríalProgramas|Mal", False),
    ("Malvora 0.5.0", "Te damos la bienvenida a\nMalvora 0.5.0\n", True),
    ("Malvora 0.5.0", "Malvora", False),
    ("Malvora 0.5.0", "Malvora 0.", False),
    (CONFIRM, "Malvora se va a\nquitar de esta computadora.", True),
    (CONFIRM, "Malvora se va a instalar en esta computadora", False),
    (CONFIRM, "Malvora se va a", False),
    (CONFIRM, "Mlvora se va a qitar de esta compuadora", True),
    (CONFIRM, "Mlvora se ve a qitar de sta compuadora", False),
    ("Malvora", "", False),
    ("", "Malvora", False),
]


class ShowsText(unittest.TestCase):
    def test_table(self):
        for text, reading, shown in CASES:
            with self.subTest(text=text, reading=reading):
                self.assertEqual(shows(text, reading), shown)


if __name__ == "__main__":
    unittest.main()
