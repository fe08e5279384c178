"""Makes the font of the CJK language names at build time: the glyphs of every CJK letter in the
given source files (the language list's native names), subset from a free CJK font with fontTools'
pyftsubset, and the licence text that ships beside the program.

    subset_language_names.py <pyftsubset> <font.ttf> <copyright file> <licence text> <out.ttf> <out licence>
                             <source file>...
"""
import subprocess
import sys


def is_cjk(c):
    # Radicals and kana to the compatibility ideographs (with Hangul), and the full-width forms.
    return 0x2E80 <= ord(c) <= 0xFAFF or 0xFF00 <= ord(c) <= 0xFFEF


def main():
    pyftsubset, font, copyright_file, licence_text, out_font, out_licence = sys.argv[1:7]
    letters = set()
    for path in sys.argv[7:]:
        with open(path, encoding="utf-8") as f:
            letters.update(c for c in f.read() if is_cjk(c))
    if not letters:
        sys.exit("no CJK letters in %s" % " ".join(sys.argv[7:]))
    text = "".join(sorted(letters))
    subprocess.run([pyftsubset, font, "--text=" + text, "--output-file=" + out_font, "--no-hinting",
                    "--layout-features=", "--name-IDs=0,1,2,3,4,5,6,13,14", "--notdef-outline"], check=True)
    with open(copyright_file, encoding="utf-8") as f:
        copyright_text = f.read()
    with open(licence_text, encoding="utf-8") as f:
        apache = f.read()
    with open(out_licence, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("Lanthorn draws the names of its Japanese, Chinese and Korean languages with %d glyphs of\n"
                "DroidSansFallback.ttf (Debian's fonts-droid-fallback), taken out of that font unchanged\n"
                "when Lanthorn is built. The font's copyright and licence:\n\n" % len(letters))
        f.write(copyright_text)
        f.write("\n\n")
        f.write(apache)


if __name__ == "__main__":
    main()
