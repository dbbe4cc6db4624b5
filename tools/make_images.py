#!/usr/bin/env python3
"""Draws the program icon and the menu bar images and writes them as a
16-colour ICO and BMP, byte by byte, so the build needs no imaging library.

Usage: make_images.py [output directory]   (default: ../resources)
"""

import os
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, DARK_GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)

CLEAR = None  # transparent in icons (set in the AND mask)


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, left, top, right, bottom, colour):
        """Fills the rectangle with inclusive corners."""
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                self.put(x, y, colour)

    def frame(self, left, top, right, bottom, colour):
        self.rect(left, top, right, top, colour)
        self.rect(left, bottom, right, bottom, colour)
        self.rect(left, top, left, bottom, colour)
        self.rect(right, top, right, bottom, colour)


def draw_icon(size):
    """A small window holding a list: title bar, rows, and a selected row.

    resources/veltrane.svg draws the same on the same grid for the desktop's
    icons; a test compares the two, so change them together."""
    c = Canvas(size, size, CLEAR)
    s = size // 16  # one unit of the 16x16 design
    c.rect(1 * s, 1 * s, 15 * s - 1, 15 * s - 1, WHITE)
    c.frame(1 * s, 1 * s, 15 * s - 1, 15 * s - 1, BLACK)
    c.rect(1 * s, 1 * s, 15 * s - 1, 4 * s - 1, NAVY)
    c.rect(12 * s, 2 * s, 14 * s - 1, 3 * s - 1, WHITE)  # close box
    for row in (5, 11, 13):
        c.rect(3 * s, row * s, 12 * s - 1, row * s + s - 1, GREY)
    c.rect(2 * s, 7 * s, 14 * s - 1, 10 * s - 1, BLUE)  # the selected row
    c.rect(3 * s, 8 * s, 12 * s - 1, 9 * s - 1, WHITE)
    return c


def draw_switch_to(c, x0):
    """Image 0: a list with an arrow pointing out of it."""
    c.rect(x0 + 1, 2, x0 + 9, 13, WHITE)
    c.frame(x0 + 1, 2, x0 + 9, 13, BLACK)
    for y in (4, 10):
        c.rect(x0 + 3, y, x0 + 7, y, GREY)
    c.rect(x0 + 6, 7, x0 + 11, 8, GREEN)  # shaft
    for i in range(4):  # head, narrowing to the tip
        c.rect(x0 + 11 + i, 4 + i, x0 + 11 + i, 11 - i, GREEN)


def draw_end(c, x0):
    """Image 1: a red cross, two pixels wide."""
    for i in range(10):
        for d in (0, 1):
            c.put(x0 + 3 + i + d, 3 + i, RED)
            c.put(x0 + 12 - i + d, 3 + i, RED)


def pack_4bpp_rows(canvas, transparent_index=0):
    """XOR bits, bottom row first, each row padded to 4 bytes."""
    stride = ((canvas.width * 4 + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray(stride)
        for x in range(canvas.width):
            colour = canvas.pixels[y][x]
            index = transparent_index if colour is CLEAR else colour
            if x % 2 == 0:
                row[x // 2] |= index << 4
            else:
                row[x // 2] |= index
        out += row
    return bytes(out)


def pack_mask_rows(canvas):
    """AND mask, 1 bit a pixel, set where the icon is transparent."""
    stride = ((canvas.width + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray(stride)
        for x in range(canvas.width):
            if canvas.pixels[y][x] is CLEAR:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def info_header(width, height, image_size):
    # BITMAPINFOHEADER: 4 bpp, uncompressed, all 16 colours used.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 16)


def icon_image(canvas):
    bits = pack_4bpp_rows(canvas)
    mask = pack_mask_rows(canvas)
    # An icon's DIB is twice as tall as the image: colour rows, then mask rows.
    return info_header(canvas.width, canvas.height * 2, len(bits) + len(mask)) + palette_bytes() + bits + mask


def ico_file(canvases):
    images = [icon_image(c) for c in canvases]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for canvas, image in zip(canvases, images):
        entries += struct.pack("<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


def bmp_file(canvas):
    bits = pack_4bpp_rows(canvas)
    info = info_header(canvas.width, canvas.height, len(bits)) + palette_bytes()
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return file_header + info + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")

    menubar = Canvas(32, 16, SILVER)
    draw_switch_to(menubar, 0)
    draw_end(menubar, 16)

    with open(os.path.join(out_dir, "veltrane.ico"), "wb") as f:
        f.write(ico_file([draw_icon(32), draw_icon(16)]))
    with open(os.path.join(out_dir, "menubar.bmp"), "wb") as f:
        f.write(bmp_file(menubar))


if __name__ == "__main__":
    main()
