#!/usr/bin/env python3
"""Draws the program's two pictures, p1w.ima (start screen) and p2w.ima (model view).

Each picture is a list of pixels in colour 3 on the cyan background, one number 1000 x + y per
pixel. The counts are fixed by the file format (10525 and 7362): the art is drawn first and a
dotted border is then grown or trimmed to make up the exact count.

usage: make_pictures.py OUTDIR [FONT.psf.gz]
"""
import gzip
import math
import os
import sys

FONT = "/usr/share/consolefonts/Lat15-VGA16.psf.gz"
P1_COUNT = 10525
P2_COUNT = 7362


def load_font(path):
    data = gzip.open(path).read()
    assert data[0] == 0x36 and data[1] == 0x04 and data[3] == 16, "8 x 16 PSF1 font expected"
    count = 512 if data[2] & 1 else 256
    glyphs = [data[4 + 16 * g: 4 + 16 * (g + 1)] for g in range(count)]
    table = {}
    at = 4 + 16 * count
    if data[2] & 2:
        for g in range(count):
            while at + 1 < len(data):
                cp = data[at] | data[at + 1] << 8
                at += 2
                if cp == 0xFFFF:
                    break
                table.setdefault(cp, g)
    else:
        table = {c: c for c in range(count)}
    return {chr(cp): glyphs[g] for cp, g in table.items() if cp < 256}


class Picture:
    def __init__(self, font, x_min, x_max):
        self.font = font
        self.pixels = set()
        self.x_min, self.x_max = x_min, x_max

    def dot(self, x, y):
        x, y = int(round(x)), int(round(y))
        if self.x_min <= x <= self.x_max and 0 <= y <= 479:
            self.pixels.add((x, y))

    def text(self, x, y, s, scale=1, bold=False):
        for i, ch in enumerate(s):
            rows = self.font[ch]
            for r in range(16):
                for c in range(8):
                    if rows[r] & (0x80 >> c):
                        for dy in range(scale):
                            for dx in range(scale + (1 if bold else 0)):
                                self.dot(x + (8 * i + c) * scale + dx, y + r * scale + dy)

    def line(self, x1, y1, x2, y2, width=1, dash=0):
        n = int(max(abs(x2 - x1), abs(y2 - y1))) + 1
        for i in range(n + 1):
            if dash and (i // dash) % 2:
                continue
            t = i / n
            x, y = x1 + (x2 - x1) * t, y1 + (y2 - y1) * t
            for w in range(width):
                if abs(x2 - x1) >= abs(y2 - y1):
                    self.dot(x, y + w)
                else:
                    self.dot(x + w, y)

    def rect(self, x1, y1, x2, y2, fill=False):
        if fill:
            for y in range(y1, y2 + 1):
                self.line(x1, y, x2, y)
        else:
            self.line(x1, y1, x2, y1)
            self.line(x1, y2, x2, y2)
            self.line(x1, y1, x1, y2)
            self.line(x2, y1, x2, y2)

    def circle(self, cx, cy, r, fill=False):
        for y in range(-r, r + 1):
            for x in range(-r, r + 1):
                d = math.hypot(x, y)
                if (fill and d <= r + 0.3) or (not fill and abs(d - r) < 0.6):
                    self.dot(cx + x, cy + y)

    def arrow_head(self, x, y, dx, dy, size=5):
        for i in range(size):
            for j in range(-i, i + 1):
                if dx:
                    self.dot(x - dx * i, y + j)
                else:
                    self.dot(x + j, y - dy * i)

    def fit(self, count, border):
        """Grows the picture with border dots, or trims them, to exactly `count` pixels."""
        extra = [p for p in border if p not in self.pixels]
        need = count - len(self.pixels)
        assert 0 <= need <= len(extra), f"border cannot make up {need} pixels"
        # Spread the dots evenly over the border so that it reads as one even line.
        self.pixels.update(extra[i * len(extra) // need] for i in range(need))
        assert len(self.pixels) == count

    def numbers(self):
        return [1000 * x + y for x, y in sorted(self.pixels)]


def start_picture(font):
    """Start screen: the name, and a back-reflection camera in the space above the dialogue."""
    p = Picture(font, 0, 639)
    p.text(28, 14, "backlaue", scale=4, bold=True)
    p.text(30, 86, "back-reflection Laue orientation", scale=1)
    # The camera, side view: X-ray tube, collimator through the film, crystal on its goniometer.
    y0 = 160
    p.rect(10, y0 - 16, 64, y0 + 16)              # tube housing
    p.rect(13, y0 - 13, 61, y0 + 13)
    p.text(18, y0 - 8, "X-ray")
    p.rect(64, y0 - 3, 212, y0 + 3, fill=True)     # collimator
    p.rect(170, y0 - 40, 175, y0 + 40, fill=True)  # film, with the collimator through it
    p.text(134, y0 - 46, "film")
    p.rect(290, y0 - 9, 306, y0 + 9, fill=True)    # crystal
    p.line(298, y0 + 9, 298, y0 + 30, width=3)     # goniometer post
    p.rect(282, y0 + 30, 314, y0 + 36, fill=True)
    p.text(270, y0 - 36, "crystal")
    p.line(212, y0, 290, y0, dash=4)               # incident beam
    p.arrow_head(286, y0, 1, 0)
    for dy in (-34, -22, 24, 36):                  # back-reflected rays reaching the film
        p.line(290, y0, 176, y0 + dy, dash=3)
        p.arrow_head(178, y0 + dy, -1, 0, 3)
    # A small Laue pattern as the film shows it, in the free corner under the pattern window.
    cx, cy = 538, 392
    p.circle(cx, cy, 62)
    p.circle(cx, cy, 3, fill=True)
    for k in range(6):
        a = k * math.pi / 3
        for r in (18, 30, 42, 54):
            p.circle(cx + r * math.cos(a), cy + r * math.sin(a), 2, fill=True)
        b = a + math.pi / 6
        for r in (26, 47):
            p.circle(cx + r * math.cos(b), cy + r * math.sin(b), 1, fill=True)
    border = [(x, y) for y in (2, 3, 197, 198) for x in range(4, 440)] + \
             [(x, y) for x in (2, 3, 440, 441) for y in range(4, 197)]
    p.fit(P1_COUNT, border)
    return p


def model_picture(font):
    """Model view strip: an emblem in rows 0 to 201 and the keys of the cursor lower down."""
    p = Picture(font, 362, 639)
    cx, cy = 500, 90
    for r in range(68, 74):  # a heavy ring: the edge of the film
        p.circle(cx, cy, r)
    p.circle(cx, cy, 5, fill=True)
    for k in range(8):
        a = k * math.pi / 4
        for r in (20, 36, 52):
            p.circle(cx + r * math.cos(a), cy + r * math.sin(a), 3 if r == 20 else 2, fill=True)
        b = a + math.pi / 8
        p.circle(cx + 44 * math.cos(b), cy + 44 * math.sin(b), 1, fill=True)
    p.text(436, 170, "backlaue", scale=2)
    # Key help, above the spot text field that begins at text row 24.
    x0, y0 = 384, 236
    p.text(x0, y0, "MODEL VIEW KEYS", scale=1, bold=True)
    p.line(x0, y0 + 18, x0 + 128, y0 + 18)
    rows = [("", "move the cursor"), ("PgUp/PgDn", "step x2 / /2"), ("End", "leave the view")]
    for i, (key, what) in enumerate(rows):
        y = y0 + 30 + 22 * i
        if i == 0:  # the four arrow keys as small arrows
            for (ax, ay, dx, dy) in ((x0 + 6, y + 8, -1, 0), (x0 + 30, y + 8, 1, 0),
                                     (x0 + 18, y + 2, 0, -1), (x0 + 18, y + 14, 0, 1)):
                p.arrow_head(ax, ay, dx, dy, 5)
            p.text(x0 + 48, y, what)
        else:
            p.text(x0, y, key)
            p.text(x0 + 84, y, what)
    border = [(x, y) for y in (212, 213, 360, 361) for x in range(366, 636)] + \
             [(x, y) for x in (366, 367, 634, 635) for y in range(214, 360)]
    p.fit(P2_COUNT, border)
    return p


def write(path, numbers):
    # Written beside the file and renamed, so that a stopped run never leaves half a picture.
    temporary = f"{path}.{os.getpid()}.part"
    try:
        with open(temporary, "w", newline="") as out:
            for i in range(0, len(numbers), 10):
                out.write(",".join(str(n) for n in numbers[i:i + 10]) + "\r\n")
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "data"
    font = load_font(sys.argv[2] if len(sys.argv) > 2 else FONT)
    write(f"{outdir}/p1w.ima", start_picture(font).numbers())
    write(f"{outdir}/p2w.ima", model_picture(font).numbers())


if __name__ == "__main__":
    main()
