"""The Mouse controller in a real window: the pointer's place over the picture is the
stick's (the console's stick is analogue and stays where it is put), from 1 at the left
edge through 120 in the middle to 227 at the right; while the game runs the pointer cannot
leave the window, and the menu lets it go.

The input-log cartridge shows POT0 as the colour of the picture's bottom half."""
import os
import subprocess
import unittest

import png8
from kivrun import headless
from xharness import KIV_BUILD, Session

INPUTLOG = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
BOTTOM = (100, 180)
WHITE = (255, 255, 255)


def palette():
    """The console's colours as the program writes them, from a headless screenshot."""
    r = headless(INPUTLOG, "--frames", "1", "--screenshot", "palette.png")
    image = png8.read(r.file("palette.png"))
    return [tuple(image.palette[3 * i:3 * i + 3]) for i in range(256)]


def on_screen(rgb):
    return tuple((c >> 2) * 255 // 63 for c in rgb)  # the 8-bit window's 6 bits a channel


class MouseWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.colours = palette()

    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def pointer(self):
        out = subprocess.run(["xdotool", "getmouselocation"], env=self.s.env, capture_output=True, text=True,
                             check=True).stdout
        fields = dict(f.split(":") for f in out.split())
        return int(fields["x"]), int(fields["y"])

    def test_the_pointer_is_the_stick_and_stays_in_the_window_while_playing(self):
        self.s.start(INPUTLOG, "--nosound", "--controller", "mouse")
        # left edge, middle, right edge of the 320-column picture: (x, POT0)
        for x, pot in ((0, 1), (160, 120), (319, 227)):
            with self.subTest(x=x):
                self.s.xdotool("mousemove", str(x), "120")
                self.s.wait_colour(*BOTTOM, on_screen(self.colours[pot]))
        # However slowly it comes there, the place is what counts: three pixels right of the
        # middle are two steps of the stick.
        self.s.xdotool("mousemove", "163", "120")
        self.s.wait_colour(*BOTTOM, on_screen(self.colours[122]))
        self.s.xdotool("mousemove", "790", "590")  # out of the window: held at its edge
        self.s.wait_colour(*BOTTOM, on_screen(self.colours[227]))
        x, y = self.pointer()
        self.assertTrue(x < 320 and y < 240, (x, y))
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)  # the menu: the pointer goes where it likes again
        self.s.xdotool("mousemove", "790", "590")
        self.assertEqual(self.pointer(), (790, 590))


if __name__ == "__main__":
    unittest.main()
