# make_jpegs.py FOLDER COUNT WIDTH HEIGHT: COUNT JPEGs of a colour ramp (GdkPixbuf, python3-gi).
import shutil
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

folder, count, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
row = bytes(v for x in range(w) for v in (x * 255 // w, 128, 255 - x * 255 // w))
image = GdkPixbuf.Pixbuf.new_from_bytes(
    GLib.Bytes.new(row * h), GdkPixbuf.Colorspace.RGB, False, 8, w, h, w * 3
)
first = f"{folder}/p00.jpg"
image.savev(first, "jpeg", ["quality"], ["90"])
for i in range(1, count):
    shutil.copyfile(first, f"{folder}/p{i:02d}.jpg")
