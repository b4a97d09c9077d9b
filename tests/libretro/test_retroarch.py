"""The libretro core in a real front end: Debian's RetroArch on an Xvfb display of its own
loads kiv5200_libretro.so and the demo without a person at it (--max-frames with a
screenshot), with the project's BIOS as 5200.bin in its system folder. Its picture after
200 frames is the demo's title, pixel for pixel the headless program's screenshot of the
same frame (tests/golden/demo_title.png) through the palette, and its log shows the core's own BIOS line."""
import os
import shutil
import subprocess
import unittest

import kivrun
import png8
from scratch import scratch_dir
from xharness import Session

BUILD = kivrun.KIV_BUILD
CORE = os.path.join(BUILD, "kiv5200_libretro.so")
INFO = os.path.join(BUILD, "kiv5200_libretro.info")
DEMO = os.path.join(BUILD, "rom", "demo.bin")
OWN_BIOS = os.path.join(BUILD, "rom", "kivbios.bin")
FRAMES = 200
TITLE = os.path.join(kivrun.KIV_SOURCE, "tests", "golden", "demo_title.png")  # the program's frame 200

# The settings that let RetroArch 1.14 run unattended on Xvfb: the core's own frame in the
# screenshot (not the window's), no sound device, nothing written outside its home.
SETTINGS = """video_driver = "gl"
audio_driver = "null"
audio_enable = "true"
input_driver = "x"
menu_driver = "rgui"
video_fullscreen = "false"
video_vsync = "false"
video_threaded = "false"
pause_nonactive = "false"
config_save_on_exit = "false"
savestate_auto_load = "false"
savestate_auto_save = "false"
video_font_enable = "false"
gamemode_enable = "false"
history_list_enable = "false"
video_gpu_screenshot = "false"
screenshot_add_timestamp = "false"
menu_show_load_content_animation = "false"
notification_show_autoconfig = "false"
libretro_info_path = "{home}/info"
system_directory = "{home}/system"
savefile_directory = "{home}/saves"
savestate_directory = "{home}/states"
screenshot_directory = "{home}/shots"
"""


def read_ppm(data):
    _, size, _, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


class RetroArch(unittest.TestCase):
    def test_retroarch_shows_the_demo_title(self):
        home = scratch_dir("kivra-")
        for folder in ("info", "system", "saves", "states", "shots"):
            os.makedirs(os.path.join(home, folder))
        shutil.copy(INFO, os.path.join(home, "info"))
        shutil.copy(OWN_BIOS, os.path.join(home, "system", "5200.bin"))
        config = os.path.join(home, "ra-test.cfg")
        with open(config, "w") as f:
            f.write(SETTINGS.format(home=home))
        shot = os.path.join(home, "shot.png")

        with Session(width=1024, height=768, workdir=home) as session:
            env = dict(session.env, HOME=home)
            # RetroArch aborts at start-up without a D-Bus session to talk to.
            proc = subprocess.run(
                ["dbus-run-session", "--", "retroarch", "-c", config, "-L", CORE, DEMO, f"--max-frames={FRAMES}",
                 "--max-frames-ss", f"--max-frames-ss-path={shot}", "--verbose"],
                cwd=home, env=env, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
        log = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, log[-3000:])
        self.assertIn("[kiv5200] BIOS: " + os.path.join(home, "system", "5200.bin"), log)

        want = png8.read(TITLE)
        # RetroArch writes an RGB PNG; ImageMagick makes it a plain pixel map to compare.
        width, height, pixels = read_ppm(subprocess.run(["convert", shot, "ppm:-"], capture_output=True,
                                                        check=True).stdout)
        self.assertEqual((width, height), (320, 240))
        wrong = 0
        for y in range(height):
            row = b"".join(want.palette[3 * i:3 * i + 3] for i in want.rows[y][:width])
            wrong += row != pixels[y * width * 3:(y + 1) * width * 3]
        self.assertEqual(wrong, 0, f"{wrong} rows of RetroArch's screenshot differ from the program's")


if __name__ == "__main__":
    unittest.main()
