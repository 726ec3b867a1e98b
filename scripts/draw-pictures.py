#!/usr/bin/env python3
"""Draws the pictures of resources/ listed below: flat shapes in the bundle's colours, written as
PNG with the standard library alone. The output is committed; run this again after changing the
table (it rewrites only the pictures it lists).

Usage: scripts/draw-pictures.py [resources folder]
"""

import math
import os
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
GREY = (190, 190, 196, 255)
LIGHT = (220, 224, 230, 255)
LINE = (210, 212, 218, 255)
BLUE = (60, 140, 220, 255)
DARK_BLUE = (35, 95, 170, 255)
RED = (220, 60, 60, 255)
GREEN = (60, 170, 90, 255)
GOLD = (200, 150, 30, 255)
INK = (90, 90, 90, 255)


class Canvas:
    SAMPLES = 4  # per side: shapes are edged by coverage of 16 points a pixel

    def __init__(self, width, height, background=CLEAR):
        self.width = width
        self.height = height
        self.pixels = [list(background) for _ in range(width * height)]

    def _blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        alpha = color[3] / 255 * coverage
        pixel = self.pixels[y * self.width + x]
        out_alpha = alpha + pixel[3] / 255 * (1 - alpha)
        if out_alpha <= 0:
            return
        for i in range(3):
            pixel[i] = round((color[i] * alpha + pixel[i] * pixel[3] / 255 * (1 - alpha)) / out_alpha)
        pixel[3] = round(out_alpha * 255)

    def shape(self, inside, color, box=None):
        """Paints every pixel by the share of its sample points for which inside(x, y) holds."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        n = self.SAMPLES
        for y in range(max(0, int(y0)), min(self.height, math.ceil(y1))):
            for x in range(max(0, int(x0)), min(self.width, math.ceil(x1))):
                hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
                self._blend(x, y, color, hits / (n * n))

    def rect(self, x0, y0, x1, y1, color, radius=0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
        self.shape(inside, color, (x0, y0, x1, y1))

    def circle(self, cx, cy, r, color, inner=0):
        self.shape(lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2, color,
                   (cx - r, cy - r, cx + r, cy + r))

    def polygon(self, points, color):
        def inside(x, y):
            crossings = False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    crossings = not crossings
            return crossings
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, color, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def line(self, ax, ay, bx, by, width, color):
        length = math.hypot(bx - ax, by - ay)
        nx, ny = -(by - ay) / length * width / 2, (bx - ax) / length * width / 2
        self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)], color)

    def polyline(self, points, width, color):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, color)
        for x, y in points[1:-1]:
            self.circle(x, y, width / 2, color)

    def png(self):
        rows = b"".join(b"\0" + bytes(v for p in self.pixels[y * self.width:(y + 1) * self.width] for v in p)
                        for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


# Marks drawn in white (or a given colour) inside a w × h box.

def cross(c, x0, y0, x1, y1, width, color=WHITE):
    c.line(x0, y0, x1, y1, width, color)
    c.line(x0, y1, x1, y0, width, color)


def down_arrow(c, cx, top, bottom, half, width, color=WHITE):
    c.line(cx, top, cx, bottom - width, width, color)
    c.polygon([(cx - half, bottom - half), (cx + half, bottom - half), (cx, bottom)], color)


def star(c, cx, cy, r, color=WHITE):
    points = []
    for i in range(10):
        angle = -math.pi / 2 + i * math.pi / 5
        radius = r if i % 2 == 0 else r * 0.45
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    c.polygon(points, color)


def bin_mark(c, cx, cy, size, color=WHITE):
    c.rect(cx - size * 0.55, cy - size * 0.6, cx + size * 0.55, cy - size * 0.45, color)
    c.rect(cx - size * 0.15, cy - size * 0.75, cx + size * 0.15, cy - size * 0.55, color)
    c.polygon([(cx - size * 0.45, cy - size * 0.4), (cx + size * 0.45, cy - size * 0.4),
               (cx + size * 0.35, cy + size * 0.6), (cx - size * 0.35, cy + size * 0.6)], color)


def check(c, points, width, color=WHITE):
    c.polyline(points, width, color)


def on(width, height, background, mark):
    """A picture of one colour with a mark drawn over it."""
    def draw():
        c = Canvas(width, height, background)
        mark(c)
        return c
    return draw


# The bar buttons of the common lists: as the bundle's selected buttons (64 × 44), in grey.
def bar_button(mark):
    return on(64, 44, GREY, mark)


def swipe_button(background, mark):
    return on(50, 50, background, mark)


def empty_page(mark):
    """An empty list's picture, as the bundle's others: a light page of 100 × 140."""
    return on(100, 140, LIGHT, mark)


def space_icon(color, mark):
    def draw():
        c = Canvas(80, 80)
        c.rect(6, 14, 74, 70, color, radius=6)
        c.rect(6, 8, 34, 20, color, radius=4)
        mark(c)
        return c
    return draw


def save_button(color):
    def draw():
        c = Canvas(32, 32)
        c.rect(2, 2, 30, 30, color, radius=5)
        check(c, [(9, 16), (14, 21), (23, 11)], 3)
        return c
    return draw


def solid(width, height, color):
    return lambda: Canvas(width, height, color)


def full_screen(inward):
    def draw():
        c = Canvas(30, 30)
        c.rect(0, 0, 30, 30, (0, 0, 0, 110), radius=5)
        for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
            # An L at each corner whose arms run along the edges; drawn near the centre with its
            # arms towards the corner, it reads as "smaller".
            if inward:
                x, y, ax, ay = 15 - sx * 3, 15 - sy * 3, -sx * 6, -sy * 6
            else:
                x, y, ax, ay = 15 - sx * 10, 15 - sy * 10, sx * 6, sy * 6
            c.polyline([(x + ax, y), (x, y), (x, y + ay)], 2, WHITE)
        return c
    return draw


def original_button(color):
    def draw():
        c = Canvas(90, 30)
        c.rect(0, 0, 90, 30, color, radius=15)
        return c
    return draw


def preview_error():
    c = Canvas(100, 140, LIGHT)
    c.circle(50, 62, 24, RED)
    c.rect(47, 47, 53, 68, WHITE)
    c.circle(50, 75, 3.5, WHITE)
    return c


def message_thumbnail():
    c = Canvas(116, 116)
    c.rect(0, 0, 116, 116, BLUE, radius=24)
    c.circle(50, 66, 22, WHITE)
    c.circle(74, 58, 26, WHITE)
    c.rect(40, 66, 86, 88, WHITE)
    return c


PICTURES = {
    # The common lists' bar, disabled.
    "button_download_disabled.png": bar_button(lambda c: down_arrow(c, 32, 10, 34, 7, 4)),
    "button_collect_disabled.png": bar_button(lambda c: star(c, 32, 23, 13)),
    "button_delete_disabled.png": bar_button(lambda c: bin_mark(c, 32, 24, 16)),
    # The offline list's swipe buttons: download again, remove.
    "offlint_update_click.png": swipe_button(BLUE, lambda c: down_arrow(c, 25, 12, 38, 7, 4)),
    "offline_cancel_click.png": swipe_button(RED, lambda c: cross(c, 17, 17, 33, 33, 4)),
    # Marks on a row's thumbnail: shared, incompletely downloaded.
    "file_delivery.png": lambda: _delivery(),
    "offline_error.png": lambda: _offline_error(),
    # The favourites list when empty, separators.
    "collect_empty.png": empty_page(lambda c: star(c, 50, 62, 26, WHITE)),
    "vertical_line.png": solid(1, 8, LINE),
    "set_file_line.png": solid(8, 1, LINE),
    # The spaces at the top of the destination picker.
    "button_ent_default.png": space_icon(BLUE, lambda c: c.rect(28, 32, 52, 60, WHITE)),
    "button_self_default.png": space_icon(GREEN, lambda c: (c.circle(40, 34, 8, WHITE), c.rect(27, 46, 53, 62, WHITE, radius=6))),
    "button_shareout_default.png": space_icon(GOLD, lambda c: c.polygon([(26, 34), (44, 34), (44, 26), (56, 42), (44, 58), (44, 50), (26, 50)], WHITE)),
    "button_sharein_defaut.png": space_icon(GOLD, lambda c: c.polygon([(54, 34), (36, 34), (36, 26), (24, 42), (36, 58), (36, 50), (54, 50)], WHITE)),
    # Save buttons of the note and text editors.
    "newnote_save_normal.png": save_button(BLUE),
    "newnote_save_highlight.png": save_button(DARK_BLUE),
    "newnote_save_disable.png": save_button(GREY),
    # The preview pane and the image previewer.
    "button_fullscreen_selected.png": full_screen(inward=False),
    "button_fullscreen_cancel.png": full_screen(inward=True),
    "detail_preview_error.png": preview_error,
    "original_normal.png": original_button((0, 0, 0, 110)),
    "original_pressed.png": original_button(BLUE),
    "original_cancel.png": original_button((0, 0, 0, 160)),
    # The thumbnail of a link sent to the messaging application.
    "58x58@2x.png": message_thumbnail,
}


# The note editor's tool bar: each tool in grey, and in blue while pressed (32 × 32).

def tool(mark):
    def variants(color):
        def draw():
            c = Canvas(32, 32)
            mark(c, color)
            return c
        return draw
    return variants


def text_lines(c, color, starts_ends):
    for row, (x0, x1) in enumerate(starts_ends):
        c.rect(x0, 8 + row * 5, x1, 10 + row * 5, color)


def letter_t(c, color, size):
    top = 16 - size / 2
    c.rect(16 - size / 2, top, 16 + size / 2, top + max(2, size / 6), color)
    c.rect(16 - max(1, size / 12), top, 16 + max(1, size / 12), top + size, color)


def bold_mark(c, color):
    c.rect(9, 7, 13, 25, color)
    for top, bottom in ((7, 16), (15, 25)):
        cy, r = (top + bottom) / 2, (bottom - top) / 2
        c.shape(lambda x, y, cy=cy, r=r: x >= 12 and (r - 3.5) ** 2 <= (x - 14) ** 2 + (y - cy) ** 2 <= r ** 2 or
                (11 <= x <= 14 and abs(y - cy) >= r - 3.5 and abs(y - cy) <= r), color)


def image_mark(c, color):
    c.rect(5, 7, 27, 25, color)
    c.rect(7, 9, 25, 23, WHITE)
    c.polygon([(8, 22), (15, 13), (20, 19), (22, 17), (25, 22)], color)
    c.circle(21, 12.5, 2, color)


def colour_mark(c, color):
    for (x, y), dot in zip(((11, 12), (21, 12), (16, 21)), (RED, GREEN, BLUE)):
        c.circle(x, y, 5, dot)
    c.circle(16, 16, 13, color, inner=11.5)


def numbered(c, color, bullet):
    for row in range(3):
        y = 9 + row * 7
        if bullet:
            c.circle(8, y + 1, 2, color)
        else:
            c.rect(6, y - 1, 8.5, y + 3, color)
        c.rect(12, y, 27, y + 2, color)


TOOLS = {
    "bold": bold_mark,
    "fontsize": lambda c, color: (letter_t(c, color, 12), c.rect(20, 21, 27, 23, color), c.rect(20, 25, 27, 27, color)),
    "fontsize_1": lambda c, color: letter_t(c, color, 20),
    "fontsize_2": lambda c, color: letter_t(c, color, 14),
    "fontsize_3": lambda c, color: letter_t(c, color, 9),
    "fontcolor": colour_mark,
    "typesetting": lambda c, color: text_lines(c, color, [(6, 26), (6, 20), (6, 26), (6, 16)]),
    "typesetting_left": lambda c, color: text_lines(c, color, [(6, 26), (6, 18), (6, 24), (6, 14)]),
    "typesetting_center": lambda c, color: text_lines(c, color, [(6, 26), (10, 22), (7, 25), (12, 20)]),
    "typesetting_right": lambda c, color: text_lines(c, color, [(6, 26), (14, 26), (8, 26), (18, 26)]),
    "typesetting_li": lambda c, color: numbered(c, color, bullet=True),
    "typesetting_number": lambda c, color: numbered(c, color, bullet=False),
    "insertimage": image_mark,
}


def send_button():
    c = Canvas(64, 44, (120, 95, 200, 255))
    c.polygon([(20, 21), (44, 12), (36, 33), (31, 24)], WHITE)
    return c


def _delivery():
    c = Canvas(13, 13)
    c.circle(6.5, 6.5, 6.5, BLUE)
    c.polygon([(3, 5), (7, 5), (7, 3), (10.5, 6.5), (7, 10), (7, 8), (3, 8)], WHITE)
    return c


def _offline_error():
    c = Canvas(21, 21)
    c.circle(10.5, 10.5, 9.5, RED)
    c.circle(10.5, 10.5, 10.5, WHITE, inner=9.5)
    c.rect(9.2, 4.5, 11.8, 12.5, WHITE)
    c.circle(10.5, 15.5, 1.6, WHITE)
    return c


for _tool, _mark in TOOLS.items():
    PICTURES[_tool + "_normal.png"] = tool(_mark)(INK)
    PICTURES[_tool + "_highlight.png"] = tool(_mark)(BLUE)
# The preview's operation bar: send by mail.
PICTURES["button_send_selected.png"] = send_button


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, draw in sorted(PICTURES.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(draw().png())
        print(name)


if __name__ == "__main__":
    main()
