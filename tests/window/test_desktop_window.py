"""The picture's size and place in a real window: the scaled window is the 1x picture with
every pixel tripled, full screen centres the picture on black, Alt+Enter switches both ways
during a game; the settings chosen with real clicks come back after a restart, the command
line wins over the file for one run, and a rebound key drives the input-log cartridge."""
import os
import time
import unittest

from xharness import KIV_BUILD, Session

ALLMODES = os.path.join(KIV_BUILD, "carts", "allmodes.bin")
FINESCROLL = os.path.join(KIV_BUILD, "carts", "finescroll.bin")
INPUTLOG = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
WHITE = (255, 255, 255)
FPS_CORNER = (296, 8)  # the frame-rate figure's corner of the 1x picture: it changes


def selected_controller(s):
    """The controller radio button selected when the menu last closed, from the exit line."""
    deadline = time.time() + 10
    while time.time() < deadline:
        lines = [l for l in s.stderr_lines() if l.startswith("Exit ")]
        if lines:
            flags = [int(f) for f in lines[-1].split(":")[1].split()]
            return [n for n, f in zip(("keyboard", "joystick", "mouse"), flags) if f & 2]
        time.sleep(0.1)
    raise AssertionError("the menu never closed")


def on_screen(rgb):
    """A palette colour as the window shows it (6 bits a channel)."""
    return tuple(((rgb >> shift & 0xFF) >> 2) * 255 // 63 for shift in (16, 8, 0))


def rgb_at(data, width, x, y):
    i = 3 * (y * width + x)
    return tuple(data[i:i + 3])


class PictureTest(unittest.TestCase):
    def picture(self, *args, cartridge=ALLMODES, size=(1024, 768), env=None):
        """The window's pixels and size for a run of a cartridge."""
        with Session(*size) as s:
            s.start(cartridge, "--nosound", *args, env=env)
            time.sleep(1.5)
            w, h = s.window_size()
            return s.window_pixels(), w, h

    def test_scale_3_is_the_1x_picture_with_every_pixel_tripled(self):
        small, w1, h1 = self.picture("--scale", "1")
        big, w3, h3 = self.picture("--scale", "3")
        self.assertEqual(((w1, h1), (w3, h3)), ((320, 240), (960, 720)))
        wrong = 0
        for y in range(h3):
            for x in range(w3):
                if x // 3 >= FPS_CORNER[0] and y // 3 < FPS_CORNER[1]:
                    continue
                wrong += rgb_at(big, w3, x, y) != rgb_at(small, w1, x // 3, y // 3)
        self.assertEqual(wrong, 0)
        self.assertGreater(len(set(small[i:i + 3] for i in range(0, len(small), 3))), 4)  # a real picture

    def test_picture_sent_by_the_program_is_allegros_blit_pixel_for_pixel(self):
        # The program writes the X11 driver's image itself (at scale 1 from the 8-bit screen,
        # above it straight from the enlargement); KIV_ALLEGRO_BLIT=1 leaves it to Allegro's
        # blit and its colour conversion. Both windows show the same pixels.
        for scale in (1, 3):
            with self.subTest(scale=scale):
                direct, w1, h1 = self.picture("--scale", str(scale))
                blitted, w2, h2 = self.picture("--scale", str(scale), env={"KIV_ALLEGRO_BLIT": "1"})
                self.assertEqual(((w1, h1), (w2, h2)), ((320 * scale, 240 * scale),) * 2)
                wrong = sum(rgb_at(direct, w1, x, y) != rgb_at(blitted, w1, x, y)
                            for y in range(h1) for x in range(w1)
                            if not (x // scale >= FPS_CORNER[0] and y // scale < FPS_CORNER[1]))
                self.assertEqual(wrong, 0)
                self.assertGreater(len(set(direct[i:i + 3] for i in range(0, len(direct), 3))), 4)  # a real picture

    def test_overscan_shows_all_384_columns(self):
        # The fine-scroll cartridge draws wide playfield lines on rows 82..99, out to x 383.
        wide, w, h = self.picture("--scale", "2", "--overscan", cartridge=FINESCROLL)
        self.assertEqual((w, h), (768, 480))
        beyond_319 = set(rgb_at(wide, w, x, y) for x in range(640, 768, 2) for y in range(2 * 82, 2 * 100, 2))
        self.assertNotEqual(beyond_319, {(0, 0, 0)})
        _, w, h = self.picture("--scale", "2", cartridge=FINESCROLL)
        self.assertEqual((w, h), (640, 480))


class FullScreenTest(unittest.TestCase):
    def setUp(self):
        self.s = Session(800, 600)

    def tearDown(self):
        self.s.close()

    def assert_centred_picture(self, shot):
        # 800 x 600 holds the picture twice its size: 640 x 480 at (80, 60), black around it.
        for x, y in [(0, 0), (79, 300), (720, 300), (400, 59), (400, 540), (799, 599)]:
            self.assertEqual(self.s.pixel(shot, x, y), (0, 0, 0), (x, y))
        inside = set(self.s.pixel(shot, x, y) for x, y in [(82, 62), (200, 200), (400, 300), (700, 500)])
        self.assertNotEqual(inside, {(0, 0, 0)})

    def test_full_screen_is_the_screens_size_with_the_picture_centred(self):
        self.s.start(ALLMODES, "--nosound", "--fullscreen")
        time.sleep(1.5)
        shot = self.s.screenshot("fullscreen.png")
        self.assert_centred_picture(shot)
        # The picture at 2x: the pixel pairs of a row agree.
        self.assertEqual(self.s.pixel(shot, 80 + 2 * 10, 60 + 2 * 20), self.s.pixel(shot, 81 + 2 * 10, 61 + 2 * 20))
        # The menu over it sits in the middle, at the picture's scale, in its own colours.
        self.s.key("Escape")
        self.s.wait_colour(80 + 2 * 20, 60 + 2 * 40, WHITE)
        self.s.screenshot("fullscreen-menu.png")
        self.s.click(80 + 2 * 256, 60 + 2 * 142)  # Quit
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertEqual(self.s.read_settings()["fullscreen"], "no")  # the command line's, for one run

    def test_alt_enter_switches_to_full_screen_and_back_during_a_game(self):
        self.s.start(ALLMODES, "--nosound")
        time.sleep(1.0)
        self.assertEqual(self.s.window_size(), (320, 240))
        before = self.s.screenshot("window.png")
        self.s.key("alt+Return")
        time.sleep(1.5)
        shot = self.s.screenshot("alt-enter-full.png")
        self.assert_centred_picture(shot)
        self.s.key("alt+Return")
        time.sleep(1.5)
        self.s.wait_window()
        self.assertEqual(self.s.window_size(), (320, 240))
        back = self.s.screenshot("alt-enter-window.png")
        for x, y in [(10, 30), (100, 100), (200, 150)]:
            self.assertEqual(self.s.pixel(back, x, y), self.s.pixel(before, x, y), (x, y))
        self.assertTrue(self.s.running())
        # Still the same game, and the keys still reach it.
        self.assertEqual(self.s.stderr_lines().count("Resetting 6502..."), 1)
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)


class SettingsWindowTest(unittest.TestCase):
    def test_menu_choices_made_by_clicks_come_back_after_a_restart(self):
        with Session() as s:
            s.start()
            s.click(124, 82)    # Mouse
            s.click(156, 108)   # Sound Off
            s.click(28, 118)    # HQ sound, checked by default: the classic stream
            s.click(234, 118)   # the volume slider near its left end
            s.click(256, 142)   # Quit
            self.assertEqual(s.wait_exit(), 0)
            saved = s.read_settings()
            self.assertEqual((saved["controller"], saved["sound"], saved["scale"]), ("mouse", "off", "1"))
            self.assertEqual(saved["sound_quality"], "classic")
            self.assertLess(int(saved["volume"]), 48)
            self.assertFalse(os.path.exists(s.settings_path + ".tmp"))

            s.start()
            s.key("Escape")
            self.assertEqual(selected_controller(s), ["mouse"])
            shot = s.screenshot("restarted-menu.png")
            self.assertEqual(s.pixel(shot, 156, 108), WHITE)  # Sound Off's button is filled
            s.click(256, 142)
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.read_settings()["volume"], saved["volume"])

    def test_the_command_line_wins_for_one_run(self):
        with Session(settings="controller = mouse\nscale = 1\nsound = off\n") as s:
            s.start("--controller", "keyboard", "--scale", "2")
            self.assertEqual(s.window_size(), (640, 480))
            s.key("Escape")
            self.assertEqual(selected_controller(s), ["keyboard"])  # as the command line said
            # The menu at the picture's scale, filling the window as the game does.
            s.wait_colour(2 * 20, 2 * 40, WHITE)
            s.screenshot("scaled-menu.png")
            s.click(2 * 256, 2 * 142)  # Quit
            self.assertEqual(s.wait_exit(), 0)
            saved = s.read_settings()
            self.assertEqual((saved["controller"], saved["scale"], saved["sound"]), ("mouse", "1", "off"))

    def test_a_damaged_file_is_told_and_the_menu_comes_up_with_the_defaults(self):
        with Session(settings="scale = 9\nsound = loud\n") as s:
            s.start()
            self.assertEqual(s.window_size(), (640, 480))  # the default: the largest that fits 800 x 600
            err = [l for l in s.stderr_lines() if l.startswith("kiv5200: ")]
            self.assertEqual(err, [f"kiv5200: settings file {s.settings_path}, line 1: scale is \"9\", expected auto "
                                   "or 1 to 6; the default stands for what is bad"])
            s.click(2 * 256, 2 * 142)  # Quit, at the scale of the picture
            self.assertEqual(s.wait_exit(), 0)
            saved = s.read_settings()  # written whole again, with the defaults for what was bad
            self.assertEqual((saved["scale"], saved["sound"]), ("auto", "on"))

    def test_a_rebound_key_drives_the_input_log_cartridge(self):
        # The input-log cartridge shows KBCODE as the colour of the top half and POT0 as the
        # colour of the bottom half (see test_input_window).
        orange, blue, yellow = on_screen(0xC85F24), on_screen(0x7183FF), on_screen(0xD6E149)
        with Session(settings="scale = 1\nkey.5 = K\nc1.right = L\n") as s:
            s.start(INPUTLOG, "--nosound")
            time.sleep(1.0)
            s.wait_colour(100, 180, blue)      # stick centred
            s.key("k")
            s.wait_colour(100, 50, orange)     # K is the keypad's 5: KBCODE $14
            s.xdotool("keydown", "Right")
            time.sleep(0.5)
            s.wait_colour(100, 180, blue)      # Right moves nothing now
            s.xdotool("keyup", "Right")
            s.xdotool("keydown", "l")
            s.wait_colour(100, 180, yellow)    # L does: POT0 220
            s.xdotool("keyup", "l")
            s.screenshot("rebound.png")


if __name__ == "__main__":
    unittest.main()
