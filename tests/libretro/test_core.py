"""The libretro core (kiv5200_libretro.so) in a small host of our own (retro_host, which
loads it with dlopen), held against the headless program: the same cartridges, BIOS and
input give the same pictures (through the palette), the same RAM and the same (high-quality) sound
samples. Also: save states (serialize, run, unserialize, run again; a damaged or cut state
refused; the program's own state files in both directions), the RetroPad and keyboard as
the console's controllers, the options, load errors, and an hour of sound in step with
emulated time."""
import os
import shutil
import struct
import subprocess
import unittest
import wave

import kivrun
import png8
from scratch import scratch_dir

BUILD = kivrun.KIV_BUILD
CORE = os.path.join(BUILD, "kiv5200_libretro.so")
HOST = os.path.join(BUILD, "tests", "retro_host")
DEMO = os.path.join(BUILD, "rom", "demo.bin")
OWN_BIOS = os.path.join(BUILD, "rom", "kivbios.bin")
TEST_BIOS = kivrun.TEST_BIOS
RAM = 0x4000
RATE = 48000  # the core's default sound, the high-quality output
CLASSIC_RATE = 21280
CYCLES_PER_FRAME = 29868
CPU_CLOCK = 1789773
FIRST_FRAME_CYCLES = 250 * 114  # from the reset at line -2 to the vertical blank at 248

# demo variables in page zero (rom/demo.s)
SHIP_X, SHIP_Y = 0x83, 0x84


class Host:
    """One run of the test host; its outputs in a folder of its own."""

    def __init__(self, game, *args, frames=60, script="", bios=None, expect_load=True, make_bios=None, timeout=600):
        self.dir = scratch_dir("kivretro-")
        system = os.path.join(self.dir, "system")
        os.makedirs(system)
        if bios:
            shutil.copy(bios, os.path.join(system, "5200.bin"))
        if make_bios:
            make_bios(os.path.join(system, "5200.bin"))
        cmd = [HOST, CORE, game, "--frames", str(frames), "--system", system,
               "--screenshot", self.file("shot.ppm"), "--ram", self.file("ram.bin"), "--wav", self.file("sound.wav"),
               *args]
        if script:
            with open(self.file("input.txt"), "w") as f:
                f.write(script)
            cmd += ["--input", self.file("input.txt")]
        self.proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        if expect_load:
            assert self.proc.returncode == 0, self.proc.stdout + self.proc.stderr

    def file(self, name):
        return os.path.join(self.dir, name)

    def picture(self):
        with open(self.file("shot.ppm"), "rb") as f:
            _, size, _, pixels = f.read().split(b"\n", 3)
        width, height = map(int, size.split())
        return width, height, pixels

    def ram(self):
        with open(self.file("ram.bin"), "rb") as f:
            return f.read()

    def sound(self):
        """The left channel (the right must be the same), and the WAV's rate."""
        with wave.open(self.file("sound.wav")) as w:
            assert (w.getnchannels(), w.getsampwidth()) == (2, 2)
            data = w.readframes(w.getnframes())
            rate = w.getframerate()
        values = struct.unpack(f"<{len(data) // 2}h", data)
        assert values[0::2] == values[1::2], "left and right differ"
        return values[0::2], rate


def headless(game, frames, script="", bios=OWN_BIOS, extra=()):
    """The headless program's picture, memory image and high-quality sound for the same run."""
    workdir = scratch_dir("kivretro-h-")
    args = ["--headless", "--bios", bios, "--frames", str(frames), "--screenshot", os.path.join(workdir, "shot.png"),
            "--dump", os.path.join(workdir, "dump.bin"), "--wav-hq", os.path.join(workdir, "sound.wav"), *extra]
    if script:
        with open(os.path.join(workdir, "input.txt"), "w") as f:
            f.write(script)
        args += ["--input", os.path.join(workdir, "input.txt")]
    r = kivrun.run(*args, game, cwd=workdir)
    assert r.code == 0, r.stderr
    with open(os.path.join(workdir, "dump.bin"), "rb") as f:
        image = f.read()
    with wave.open(os.path.join(workdir, "sound.wav")) as w:
        samples = struct.unpack(f"<{w.getnframes()}h", w.readframes(w.getnframes()))
    return png8.read(os.path.join(workdir, "shot.png")), image, samples


class Comparison(unittest.TestCase):
    def assert_same_run(self, host, shot, image, samples):
        width, height, pixels = host.picture()
        self.assertEqual(height, shot.height)
        rows = [bytes(b"".join(shot.palette[3 * i:3 * i + 3] for i in shot.rows[y][:width])) for y in range(height)]
        got = [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]
        wrong = [y for y in range(height) if rows[y] != got[y]]
        self.assertEqual(wrong, [], "picture rows that differ from the headless screenshot")
        self.assertEqual(host.ram(), image[:RAM], "RAM differs from the headless dump")
        sound, rate = host.sound()
        self.assertEqual(rate, RATE)
        self.assertEqual(sound, samples, "sound differs from the headless WAV")


def car_file(path, raw, board_type):
    with open(raw, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(b"CART" + struct.pack(">II", board_type, sum(data) & 0xFFFFFFFF) + bytes(4) + data)
    return path


class SameAsHeadless(Comparison):
    def test_cartridges_give_the_headless_programs_pictures_memory_and_sound(self):
        workdir = scratch_dir("kivretro-car-")
        cases = [
            # cartridge, BIOS in the system folder (None: the built-in one), frames
            (DEMO, None, 200),
            (car_file(os.path.join(workdir, "demo.car"), DEMO, 4), None, 120),
            (kivrun.cart("allmodes.bin"), TEST_BIOS, 3),
            (kivrun.cart("finescroll.bin"), TEST_BIOS, 30),
            (kivrun.cart("pmgmove.bin"), TEST_BIOS, 40),
            (kivrun.cart("cart16k.bin"), TEST_BIOS, 5),
            (kivrun.cart("banks40k.bin"), TEST_BIOS, 5),
            (kivrun.cart("steadytone.bin"), TEST_BIOS, 30),
            (kivrun.cart("blips.bin"), TEST_BIOS, 60),
        ]
        for game, bios, frames in cases:
            with self.subTest(game=os.path.basename(game)):
                host = Host(game, frames=frames, bios=bios)
                self.assert_same_run(host, *headless(game, frames, bios=bios or OWN_BIOS))

    def test_built_in_bios_option_ignores_the_system_folder(self):
        host = Host(DEMO, "--option", "kiv5200_bios=built in", frames=100, bios=TEST_BIOS)
        self.assert_same_run(host, *headless(DEMO, 100))
        self.assertIn("BIOS: the project's own, built in", host.proc.stderr)

    def test_a_system_folder_bios_that_is_no_bios_file_leaves_the_built_in_one(self):
        # Each is told in the log and the game runs on the project's own BIOS; a FIFO is
        # not waited on (a plain open of one with no writer would never return).
        def large(path):
            with open(path, "wb") as f:
                f.write(b"\xff" * (64 * 1024 + 1))
        cases = [("a FIFO", os.mkfifo, "not a regular file"),
                 ("a folder", os.mkdir, "not a regular file"),
                 ("larger than 64 KiB", large, "larger than 64 KiB")]
        for what, make, reason in cases:
            with self.subTest(bios=what):
                host = Host(DEMO, frames=100, make_bios=make, timeout=60)
                self.assertIn(f"5200.bin: {reason}; the project's own BIOS instead", host.proc.stderr)
                self.assertIn("BIOS: the project's own, built in", host.proc.stderr)
                self.assert_same_run(host, *headless(DEMO, 100))

    def test_accurate_profile_is_the_programs(self):
        host = Host(DEMO, "--option", "kiv5200_profile=accurate", frames=150)
        self.assert_same_run(host, *headless(DEMO, 150, extra=["--accurate"]))

    def test_overscan_shows_all_384_columns(self):
        for args in (["--option", "kiv5200_overscan=enabled"],
                     ["--legacy-options", "--option", "kiv5200_overscan=enabled"]):
            with self.subTest(args=args):
                host = Host(kivrun.cart("allmodes.bin"), *args, frames=3, bios=TEST_BIOS)
                self.assertEqual(host.picture()[:2], (384, 240))
                self.assert_same_run(host, *headless(kivrun.cart("allmodes.bin"), 3, bios=TEST_BIOS))

    def test_classic_sound_is_the_programs(self):
        host = Host(DEMO, "--option", "kiv5200_sound=classic", "--info", frames=240,
                    script=START_PAD + "160 key 53 53\n")
        self.assertIn("timing 59.922760 fps 21280.0 Hz", host.proc.stdout)
        workdir = scratch_dir("kivretro-classic-")
        wav = os.path.join(workdir, "classic.wav")
        with open(os.path.join(workdir, "input.txt"), "w") as f:
            f.write(START_KEYS + "160 press 5\n")
        r = kivrun.run("--headless", "--bios", OWN_BIOS, "--frames", "240", "--input", "input.txt", "--wav", wav,
                       "--dump", "dump.bin", DEMO, cwd=workdir)
        self.assertEqual(r.code, 0, r.stderr)
        with wave.open(wav) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()), (CLASSIC_RATE, 1, 1))
            want = w.readframes(w.getnframes())
        sound, rate = host.sound()
        self.assertEqual(rate, CLASSIC_RATE)
        self.assertEqual(bytes((v >> 8) + 128 for v in sound), want)
        with open(os.path.join(workdir, "dump.bin"), "rb") as f:
            self.assertEqual(host.ram(), f.read()[:RAM])

    def test_options_changed_while_playing(self):
        # Overscan takes effect at once; a new profile starts the game again, so that the
        # last 60 frames are the accurate profile's first 60.
        script = "20 option kiv5200_overscan enabled\n40 option kiv5200_profile accurate\n"
        host = Host(DEMO, frames=100, script=script)
        self.assertEqual(host.picture()[:2], (384, 240))
        self.assertIn("the game starts again", host.proc.stderr)
        shot, image, _ = headless(DEMO, 60, extra=["--accurate"])
        width, height, pixels = host.picture()
        self.assertEqual(pixels, b"".join(shot.palette[3 * i:3 * i + 3] for row in shot.rows for i in row))
        self.assertEqual(host.ram(), image[:RAM])

    def test_rgb565_where_the_front_end_refuses_xrgb8888(self):
        host = Host(DEMO, "--rgb565", "--info", frames=200)
        self.assertIn("pixel format 2", host.proc.stdout)
        shot, _, _ = headless(DEMO, 200)
        width, height, pixels = host.picture()
        for y in range(0, height, 7):
            for x in range(0, width, 5):
                i = shot.rows[y][x]
                want = bytes(c & mask for c, mask in zip(shot.palette[3 * i:3 * i + 3], (0xF8, 0xFC, 0xF8)))
                self.assertEqual(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3], want, (x, y))


class Interface(unittest.TestCase):
    def test_system_and_av_info(self):
        out = Host(DEMO, "--info", frames=1).proc.stdout
        self.assertIn("library Kiv's 5200 0.2a, extensions a52|bin|car|rom, api 1", out)
        self.assertIn("geometry 320x240 max 384x240 aspect 1.3333", out)
        self.assertIn("timing 59.922760 fps 48000.0 Hz", out)
        self.assertIn("pixel format 1", out)
        for option in ("kiv5200_profile default standard", "kiv5200_bios default system folder",
                       "kiv5200_overscan default disabled", "kiv5200_dead_zone default 5",
                       "kiv5200_sound default high quality"):
            self.assertIn("option " + option, out)

    def test_every_frame_is_delivered(self):
        out = Host(DEMO, frames=90).proc.stdout
        self.assertIn("frames 90, video calls 90, null frames 0", out)

    def test_load_errors_go_to_the_log_and_fail_the_load(self):
        workdir = scratch_dir("kivretro-bad-")
        bad = os.path.join(workdir, "odd.bin")
        with open(bad, "wb") as f:
            f.write(bytes(5000))
        host = Host(bad, expect_load=False)
        self.assertEqual(host.proc.returncode, 3)
        self.assertIn("core log 3: [kiv5200] Cartridge size not 16k or 32k !!!", host.proc.stderr)
        self.assertIn("retro_load_game failed", host.proc.stderr)
        large = os.path.join(workdir, "large.bin")
        with open(large, "wb") as f:
            f.write(bytes(100000))
        host = Host(large, expect_load=False)
        self.assertEqual(host.proc.returncode, 3)
        self.assertIn("core log 3: [kiv5200] Cartridge size not 16k or 32k !!!", host.proc.stderr)


# An event of the host's script at frame N and one of the program's at frame N both come
# right after the N-th vertical blank; a pad button is held from one frame to the next.
START_PAD = "130 0 down start\n131 0 up start\n"
START_KEYS = "130 press ENTER\n"


class Controllers(Comparison):
    def test_pad_moves_the_ship_as_the_programs_joystick_does(self):
        script = START_PAD + "140 0 down right\n140 0 down up\n150 0 up up\n160 0 up right\n" \
                             "161 0 down b\n162 0 up b\n"
        headless_script = START_KEYS + "140 joy 128 -128\n150 joy 128 0\n160 joy 0 0\n" \
                                       "161 joybutton down\n162 joybutton up\n"
        host = Host(DEMO, frames=165, script=script)
        self.assertEqual((host.ram()[SHIP_X], host.ram()[SHIP_Y]), (164, 168))
        self.assert_same_run(host, *headless(DEMO, 165, headless_script, extra=["--controller", "joystick"]))

    def test_analogue_stick_is_proportional_with_its_dead_zone(self):
        # Half right (64 of 128 pot counts) moves the ship; 4% of the travel is within the
        # default dead zone of 5% and moves nothing.
        script = START_PAD + "140 0 analog 16384 1300\n160 0 analog 0 0\n"
        headless_script = START_KEYS + "140 joy 64 0\n160 joy 0 0\n"
        host = Host(DEMO, frames=165, script=script)
        self.assertEqual((host.ram()[SHIP_X], host.ram()[SHIP_Y]), (164, 188))
        self.assert_same_run(host, *headless(DEMO, 165, headless_script, extra=["--controller", "joystick"]))

    def test_keyboard_and_pad_play_keypad_notes(self):
        # 5 on the keyboard, then the pad's L (keypad 1), as the program's 5 and 1.
        script = START_PAD + "160 key 53 53\n200 0 down l\n201 0 up l\n"
        headless_script = START_KEYS + "160 press 5\n200 press 1\n"
        host = Host(DEMO, frames=240, script=script)
        self.assert_same_run(host, *headless(DEMO, 240, headless_script))
        sound, _ = host.sound()
        pitches = distinct_pitches(sound)
        self.assertEqual(len(pitches), 3, pitches)
        for heard, note in zip(pitches, [2455, 887, 523]):  # the start jingle's note, then 5 and 1
            self.assertAlmostEqual(heard, note, delta=note * 0.003, msg=pitches)

    def test_shifted_and_numeric_keypad_keys(self):
        # Shift+3 (#) and the numeric keypad's 5 reach the keypad as the program's F5 and 5.
        script = START_PAD + "160 key 51 35 1\n180 key 261 53\n"
        headless_script = START_KEYS + "160 press F5\n180 press 5\n"
        host = Host(DEMO, frames=220, script=script)
        self.assert_same_run(host, *headless(DEMO, 220, headless_script))

    def test_reset_is_the_consoles_reset_key(self):
        host = Host(DEMO, frames=200, script=START_PAD + "170 reset\n")
        self.assert_same_run(host, *headless(DEMO, 200, START_KEYS + "170 press F3\n"))


def distinct_pitches(samples, block=2048):
    """The pitches of the blocks whose rising crossings are evenly spaced, repeats (within 1 %) merged."""
    found, last = [], None
    for b in range(len(samples) // block):
        part = samples[b * block:(b + 1) * block]
        edges = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
        gaps = [y - x for x, y in zip(edges, edges[1:])]
        if len(gaps) >= 4 and max(gaps) - min(gaps) <= 1:
            hz = round(RATE * len(gaps) / (edges[-1] - edges[0]))
            if last is None or abs(hz - last) > last // 100:
                found.append(hz)
            last = hz
    return found


class SaveStates(Comparison):
    def test_serialize_run_unserialize_run_again(self):
        script = START_PAD + "140 0 down right\n160 0 down b\n175 0 up b\n180 key 53 53\n190 0 up right\n"
        for game, bios, n, m in [(DEMO, None, 150, 60), (kivrun.cart("banks40k.bin"), TEST_BIOS, 3, 10),
                                 (kivrun.cart("blips.bin"), TEST_BIOS, 20, 40)]:
            with self.subTest(game=os.path.basename(game)):
                host = Host(game, "--state-check", str(n), str(m), script=script if game == DEMO else "", bios=bios)
                self.assertIn("damaged state refused", host.proc.stdout)
                self.assertIn("state check passed", host.proc.stdout)

    def test_state_is_the_programs_byte_for_byte(self):
        # All but the version of the build that wrote it (and so the checksum).
        workdir = scratch_dir("kivretro-st-")
        core_state, program_state = os.path.join(workdir, "core.kivstate"), os.path.join(workdir, "program.kivstate")
        script = START_PAD + "140 0 down right\n160 0 down b\n175 0 up b\n180 key 53 53\n190 0 up right\n"
        Host(DEMO, "--save-state", core_state, frames=200, script=script)
        headless(DEMO, 200, START_KEYS + "140 joy 128 0\n160 joybutton down\n175 joybutton up\n180 press 5\n"
                            "190 joy 0 0\n", extra=["--controller", "joystick", "--save-state", program_state])
        with open(core_state, "rb") as f:
            core = f.read()
        with open(program_state, "rb") as f:
            program = f.read()
        version = slice(20, 84)
        self.assertEqual(len(core), len(program))
        self.assertEqual(core[:version.start] + core[version.stop:-4], program[:version.start] + program[version.stop:-4])

    def test_states_are_the_programs_state_files(self):
        # The core's state after 150 frames, run on 50 in the program; the program's state
        # after 150, run on 50 in the core: both the same as 200 frames in one go.
        workdir = scratch_dir("kivretro-st-")
        core_state = os.path.join(workdir, "core.kivstate")
        Host(DEMO, "--save-state", core_state, frames=150)
        whole = Host(DEMO, frames=200)
        _, image, _ = headless(DEMO, 50, extra=["--load-state", core_state])
        self.assertEqual(image[:RAM], whole.ram())

        program_state = os.path.join(workdir, "program.kivstate")
        r = kivrun.run("--headless", "--bios", OWN_BIOS, "--frames", "150", "--wav", os.path.join(workdir, "a.wav"),
                       "--save-state", program_state, DEMO, cwd=workdir)
        self.assertEqual(r.code, 0, r.stderr)
        resumed = Host(DEMO, "--load-state", program_state, frames=50)
        self.assertEqual(resumed.ram(), whole.ram())
        self.assertEqual(resumed.picture(), whole.picture())


class SoundTimeline(unittest.TestCase):
    def test_an_hour_of_sound_keeps_to_emulated_time(self):
        minutes = 10 if os.environ.get("KIV_SANITIZED") == "1" else 60
        frames = round(minutes * 60 * CPU_CLOCK / CYCLES_PER_FRAME)  # 215,722 for an hour
        out = Host(DEMO, "--count-sound", frames=frames).proc.stdout
        line = next(l for l in out.splitlines() if l.startswith("frames "))
        pairs = int(line.split("sample pairs ")[1].split()[0])
        cycles = FIRST_FRAME_CYCLES + (frames - 1) * CYCLES_PER_FRAME
        self.assertLessEqual(abs(pairs - cycles * RATE // CPU_CLOCK), 1, line)
        # 801 or 802 pairs every frame (764 in the first, which starts at the reset).
        self.assertIn("(764 to 802 a frame)", line)
        self.assertLessEqual(abs(pairs - RATE * 60 * minutes), RATE // 100, "the minutes' samples at 48,000 Hz")


if __name__ == "__main__":
    unittest.main()
