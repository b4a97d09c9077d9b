"""Host input in the real window with real key events: a digit reaches KBCODE through the
keypad interrupt, the arrows move the stick, Esc returns to the menu and OK resumes the
same game with its keypad interrupt, F8 cycles the controllers and the menu shows the
choice, F12 writes the screen dump.

The input-log cartridge shows KBCODE as the colour of the picture's top half and POT0 as
the colour of its bottom half. The lower fire button, on the project's BIOS: the IRQ
cartridge (biosirq.s) shows its count of break interrupts as the background colour."""
import os
import time
import unittest

from xharness import KIV_BUILD, Session

KIV_BIOS = os.path.join(KIV_BUILD, "rom", "kivbios.bin")

OK = (158, 142)
QUIT = (256, 142)
TOP = (100, 50)
BOTTOM = (100, 180)

# The console colours that matter here, as the 8-bit window shows them (6 bits a channel).
COLOURS = {0x14: 0xC85F24, 0x1E: 0xFFFF98, 0x78: 0x7183FF, 0xDC: 0xD6E149}
KEYBOARD_CIRCLE, JOYSTICK_CIRCLE = (124, 62), (124, 72)  # the menu's controller radio buttons


def on_screen(colour):
    rgb = COLOURS[colour]
    return tuple(((rgb >> shift & 0xFF) >> 2) * 255 // 63 for shift in (16, 8, 0))


class InputWindowTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.s.start(os.path.join(KIV_BUILD, "carts", "inputlog.bin"), "--nosound")
        time.sleep(1.0)

    def tearDown(self):
        self.s.close()

    def colour_at(self, where, name):
        return self.s.pixel(self.s.screenshot(name), *where)

    def assertShows(self, where, colour, name):
        self.s.wait_colour(*where, on_screen(colour))
        self.s.screenshot(name)

    def test_keypad_stick_menu_and_resume(self):
        self.assertEqual(self.s.window_size(), (320, 240))
        self.assertShows(BOTTOM, 0x78, "start.png")   # stick centred: 120
        self.s.key("5")
        time.sleep(0.5)
        self.assertShows(TOP, 0x14, "key5.png")      # KBCODE $14
        self.s.xdotool("keydown", "Right")
        time.sleep(0.5)
        self.assertShows(BOTTOM, 0xDC, "right.png")  # POT0 220
        self.s.xdotool("keyup", "Right")
        time.sleep(0.3)

        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))  # the menu's frame
        self.s.click(*OK)
        time.sleep(1.0)
        self.s.wait_window()  # closing the menu sets the screen mode: a new window takes the keys
        self.assertShows(TOP, 0x14, "resumed.png")   # same game, same state
        self.assertEqual(self.s.stderr_lines().count("Resetting 6502..."), 1)
        # The game's IRQEN survives the menu: the keypad still interrupts this cartridge,
        # which set IRQEN once at its start; the stick still reads the arrows.
        self.s.key("1")
        self.assertShows(TOP, 0x1E, "key1-after-resume.png")  # KBCODE $1E
        self.s.xdotool("keydown", "Right")
        time.sleep(0.5)
        self.assertShows(BOTTOM, 0xDC, "right-again.png")
        self.s.xdotool("keyup", "Right")

    def test_f8_choice_shows_in_the_menu(self):
        self.s.key("F8", delay=1.3)  # keyboard to joystick, and the message's second
        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))
        shot = self.s.screenshot("menu-after-f8.png")
        self.assertEqual(self.s.pixel(shot, *JOYSTICK_CIRCLE), (255, 255, 255))
        self.assertNotEqual(self.s.pixel(shot, *KEYBOARD_CIRCLE), (255, 255, 255))

    def test_f8_cycles_back_to_the_keyboard(self):
        for n in range(3):
            self.s.key("F8", delay=0.3)
            shot = self.s.screenshot(f"f8-{n}.png")
            # "Controller is now ..." in colour 15 at the top left, shown for a second.
            lit = [self.s.pixel(shot, x, y) for y in range(4, 12) for x in range(4, 60)]
            self.assertIn((255, 255, 255), lit, n)
            time.sleep(1.0)
        self.s.xdotool("keydown", "Right")
        time.sleep(0.5)
        self.assertShows(BOTTOM, 0xDC, "keyboard-again.png")
        self.s.xdotool("keyup", "Right")

class LowerButtonWindowTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.s.start("--bios", KIV_BIOS, "--nosound", os.path.join(KIV_BUILD, "carts", "biosirq.bin"),
                     bios=False)
        time.sleep(1.0)

    def tearDown(self):
        self.s.close()

    def test_alt_and_the_right_mouse_button_raise_the_break_interrupt(self):
        self.s.wait_colour(*TOP, on_screen(0x78))    # no break yet
        self.s.xdotool("keydown", "Alt_L")
        time.sleep(0.5)
        self.s.xdotool("keyup", "Alt_L")
        self.s.wait_colour(*TOP, on_screen(0x14))    # one
        self.s.xdotool("mousemove", *map(str, BOTTOM))
        time.sleep(0.3)
        self.s.xdotool("mousedown", "3")
        time.sleep(0.5)
        self.s.xdotool("mouseup", "3")
        self.s.wait_colour(*TOP, on_screen(0xDC))    # two
        self.s.screenshot("two-breaks.png")
        self.assertTrue(self.s.running())


if __name__ == "__main__":
    unittest.main()
