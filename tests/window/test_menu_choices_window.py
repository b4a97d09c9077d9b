"""The menu's own choices in a real window: the file selector lists the games' four kinds of
file or, with "All files", every file; scale, overscan, the machine, fast-forward and the
selector's choice are kept in the settings file and come back; a scale the screen cannot
hold is brought down with one line saying so; Recent loads one of the last cartridges."""
import os
import shutil
import time
import unittest

from xharness import KIV_BUILD, Session

WHITE = (255, 255, 255)
LOAD, OK, QUIT = (64, 142), (158, 142), (256, 142)
SCALE, FAST_FORWARD = (60, 168), (190, 168)
OVERSCAN, ACCURATE, ALL_FILES, HOLD_F9 = (28, 187), (140, 187), (28, 203), (140, 203)
RECENT = (256, 203)
# The file selector's list, as Allegro lays it out on a 320 x 240 screen: an entry a font
# row, the parent folder first.
LIST_X, FIRST_ENTRY_Y, ENTRY_ROWS = (32, 150), 84, 8


def cart(name):
    return os.path.join(KIV_BUILD, "carts", name)


class MenuChoicesTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def listed_entries(self):
        """The file entries the selector's list shows, counted by the rows with text in them."""
        count = 0
        while self.s.region_shows(self.listed_colour, LIST_X[0], LIST_X[1], FIRST_ENTRY_Y + count * ENTRY_ROWS,
                                  FIRST_ENTRY_Y + (count + 1) * ENTRY_ROWS):
            count += 1
        return count

    def open_selector(self):
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)

    def test_the_selector_lists_the_games_and_with_all_files_every_file(self):
        for name in ("a.bin", "b.a52", "c.car", "d.rom", "notes.txt", "e.zip"):
            with open(os.path.join(self.s.workdir, name), "wb") as f:
                f.write(b"x")
        self.s.start()
        self.s.wait_colour(20, 40, WHITE)
        self.open_selector()
        self.listed_colour = self.s.pixel(self.s.screenshot("selector.png"), 23, 90)  # the list frame: the text colour
        # 5200.bin (the test BIOS) and the four games
        self.assertEqual(self.listed_entries(), 5)
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*ALL_FILES)
        every_file = len(os.listdir(self.s.workdir))  # with the program's output and the test's screenshots
        self.open_selector()
        self.assertEqual(self.listed_entries(), every_file)
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertEqual(self.s.read_settings()["selector"], "all")

    def test_a_rom_file_loads_through_the_selector(self):
        shutil.copy(cart("minimal.bin"), os.path.join(self.s.workdir, "game.rom"))
        self.s.start()
        self.s.wait_colour(20, 40, WHITE)
        self.open_selector()
        self.s.type("game.rom")
        self.s.key("Return")
        self.s.wait_stderr("32k cart.")

    def test_choices_are_kept_and_shape_the_next_game(self):
        self.s.start()
        self.s.wait_colour(20, 40, WHITE)
        for where in (SCALE, FAST_FORWARD, OVERSCAN, ACCURATE, HOLD_F9):
            before = self.s.window_pixels()
            self.s.click(*where)
            self.s.wait_change(before)
        self.s.screenshot("chosen.png")
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        saved = self.s.read_settings()
        self.assertEqual([saved[k] for k in ("scale", "fast_forward", "overscan", "profile", "fast_forward_key")],
                         ["2", "8", "yes", "accurate", "hold"])
        # The next start plays at scale 2 with every column, on the accurate machine.
        shutil.copy(cart("minimal.bin"), self.s.workdir)
        self.s.start("minimal.bin", "--nosound")
        self.assertEqual(self.s.window_size(), (768, 480))
        self.s.kill()

    def test_a_scale_the_screen_cannot_hold_is_brought_down(self):
        self.s.start(cart("minimal.bin"), "--nosound", "--scale", "6")
        self.assertEqual(self.s.window_size(), (640, 480))
        self.s.wait_stderr("kiv5200: scale 6 does not fit the 800x600 screen; playing at scale 2")

    def test_recent_loads_one_of_the_last_cartridges(self):
        for name in ("cart16k.bin", "minimal.bin"):
            shutil.copy(cart(name), self.s.workdir)
        recent = [os.path.join(os.path.realpath(self.s.workdir), n) for n in ("minimal.bin", "cart16k.bin")]
        self.s.write_settings("scale = 1\n" + "".join(f"recent = {p}\n" for p in recent))
        self.s.start()
        self.s.wait_colour(20, 40, WHITE)
        before = self.s.window_pixels()
        self.s.click(*RECENT)
        self.s.wait_change(before)
        self.s.key("Down", "Return")  # the second: cart16k.bin
        self.s.wait_stderr("16k cart.")
        self.s.wait_window()
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        with open(self.s.settings_path) as f:
            self.assertEqual([l.split("=", 1)[1].strip() for l in f if l.startswith("recent")], recent[::-1])


if __name__ == "__main__":
    unittest.main()
