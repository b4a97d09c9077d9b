"""The menu, the file selector and the alerts at the picture's scale: at scale 4 the menu
fills the 1280 x 960 window as the game does, its text four times the font's size, and real
clicks reach its buttons where they are drawn."""
import os
import unittest

from xharness import KIV_BUILD, Session

WHITE = (255, 255, 255)
MENU_FILL = (56, 56, 56)  # colour 2 ($393939 in 6 bits a channel)
ALERT_FILL = (255, 203, 130)  # Allegro's dialog colour, as the console's palette has it
SCALE = 4
LOAD, OK, QUIT = (64, 142), (158, 142), (256, 142)


def at(x, y):
    """A point of the 320 x 240 layout on the scaled screen."""
    return x * SCALE, y * SCALE


class ScaledMenusTest(unittest.TestCase):
    def setUp(self):
        self.s = Session(1400, 1000, settings=f"scale = {SCALE}\n")

    def tearDown(self):
        self.s.close()

    def row(self, y, x0=0, x1=1280):
        """The screen's pixels of one row, as (r, g, b) tuples."""
        self.s.screenshot("row.png")
        data = self.s.window_pixels()
        w, _ = self.s.window_size()
        return [tuple(data[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(x0, x1)]

    def test_the_menu_fills_the_window_and_takes_clicks_where_it_is_drawn(self):
        self.s.start()
        self.assertEqual(self.s.window_size(), (1280, 960))
        # The box's corners, four times as far out: its frame is a line of one pixel.
        self.s.wait_colour(*at(20, 40), WHITE)
        self.s.wait_colour(20 * SCALE + 280 * SCALE - 1, 40 * SCALE + 184 * SCALE - 1, WHITE)
        self.assertEqual(self.s.pixel(self.s.screenshot("menu.png"), *at(60, 80)), MENU_FILL)
        # The title's letters are four pixels to a font pixel: every lit run of the row is a
        # multiple of four long.
        title = self.row(at(0, 44)[1] + 1, *(v * SCALE for v in (24, 220)))
        runs, n = [], 0
        for p in title + [None]:
            if p == WHITE:
                n += 1
            elif n:
                runs.append(n)
                n = 0
        self.assertTrue(runs and all(r % SCALE == 0 for r in runs), runs)
        # OK with no cartridge: the alert is as wide as its text at four times the size.
        self.s.click(*at(*OK))
        self.s.wait_colour(100, 480, ALERT_FILL)  # the alert, drawn: it reads keys from here on
        middle = self.row(480)
        filled = [x for x, p in enumerate(middle) if p == ALERT_FILL]
        self.assertGreater(max(filled) - min(filled), len("Choose one with Load ROM first.") * 8 * SCALE)
        self.s.key("Return")
        self.s.wait_colour(*at(20, 40), WHITE)
        self.s.click(*at(*QUIT))
        self.assertEqual(self.s.wait_exit(), 0)

    def test_the_file_selector_is_drawn_at_the_scale_and_loads(self):
        os.symlink(os.path.join(KIV_BUILD, "carts", "minimal.bin"), os.path.join(self.s.workdir, "game.rom"))
        self.s.start()
        self.s.wait_colour(*at(20, 40), WHITE)
        before = self.s.window_pixels()
        self.s.click(*at(*LOAD))
        self.s.wait_change(before)
        self.s.screenshot("selector.png")
        middle = self.row(480)
        lit = [x for x, p in enumerate(middle) if p != (0, 0, 0)]
        self.assertGreater(max(lit) - min(lit), 1000)
        self.s.type("game.rom")
        self.s.key("Return")
        self.s.wait_stderr("32k cart.")


if __name__ == "__main__":
    unittest.main()
