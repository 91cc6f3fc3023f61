#!/usr/bin/python3
"""Draws the capture tab's button icons and download spinner (run from this
folder with Debian's python3-pil): record, pause (PNG) and spinner.gif. Play,
stop and the state lights are shared: resources/app and resources/imager_icons."""
from PIL import Image, ImageDraw

S = 64


def icon(name, draw):
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    draw(ImageDraw.Draw(im))
    im.resize((32, 32), Image.LANCZOS).save(name)


icon("record.png", lambda d: d.ellipse((14, 14, 50, 50), fill=(220, 60, 60, 255)))
icon("pause.png", lambda d: (d.rectangle((16, 14, 27, 50), fill=(230, 190, 70, 255)), d.rectangle((37, 14, 48, 50), fill=(230, 190, 70, 255))))

frames = []
for k in range(12):
    im = Image.new("RGB", (S, S), (39, 39, 39))
    d = ImageDraw.Draw(im)
    for j in range(12):
        shade = 60 + int(180 * ((j - k) % 12) / 11)
        d.arc((8, 8, 56, 56), j * 30, j * 30 + 20, fill=(shade, shade, shade), width=7)
    frames.append(im.resize((32, 32), Image.LANCZOS))
frames[0].save("spinner.gif", save_all=True, append_images=frames[1:], duration=80, loop=0)
