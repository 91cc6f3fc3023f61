#!/usr/bin/python3
"""Draws the capture tab's button icons, state lights and download spinner
(run from this folder with Debian's python3-pil): play, record, pause, stop,
led-grey/green/orange/red (PNG) and spinner.gif."""
from PIL import Image, ImageDraw

S = 64


def icon(name, draw):
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    draw(ImageDraw.Draw(im))
    im.resize((32, 32), Image.LANCZOS).save(name)


icon("play.png", lambda d: d.polygon([(18, 12), (52, 32), (18, 52)], fill=(90, 200, 90, 255)))
icon("record.png", lambda d: d.ellipse((14, 14, 50, 50), fill=(220, 60, 60, 255)))
icon("pause.png", lambda d: (d.rectangle((16, 14, 27, 50), fill=(230, 190, 70, 255)), d.rectangle((37, 14, 48, 50), fill=(230, 190, 70, 255))))
icon("stop.png", lambda d: d.rectangle((16, 16, 48, 48), fill=(200, 200, 200, 255)))
for name, colour in (("grey", (128, 128, 128)), ("green", (60, 200, 80)), ("orange", (240, 160, 40)), ("red", (230, 50, 50))):
    icon("led-%s.png" % name, lambda d, c=colour: d.ellipse((12, 12, 52, 52), fill=c + (255,), outline=(30, 30, 30, 255), width=3))

frames = []
for k in range(12):
    im = Image.new("RGB", (S, S), (39, 39, 39))
    d = ImageDraw.Draw(im)
    for j in range(12):
        shade = 60 + int(180 * ((j - k) % 12) / 11)
        d.arc((8, 8, 56, 56), j * 30, j * 30 + 20, fill=(shade, shade, shade), width=7)
    frames.append(im.resize((32, 32), Image.LANCZOS))
frames[0].save("spinner.gif", save_all=True, append_images=frames[1:], duration=80, loop=0)
