"""The debug monitor driven by scripted keys in headless runs and read back from its log:
one block per command, each holding the 30 text rows of the status panel and of the
listing area as they stood once that command's result was on the screen."""
import os
import re
import unittest

from kivrun import cart, headless
from scratch import scratch_dir


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


# A 32 KiB cartridge: sets PMBASE to $20, a missile byte at $2300 and HPOSP0, then loops
# at $400F with JMP $400F.
PM_PROGRAM = bytes([
    0xA9, 0x20, 0x8D, 0x07, 0xD4,   # LDA #$20 / STA PMBASE
    0xA9, 0x81, 0x8D, 0x00, 0x23,   # LDA #$81 / STA $2300
    0xA9, 0x2A, 0x8D, 0x00, 0xC0,   # LDA #42  / STA HPOSP0
    0x4C, 0x0F, 0x40,               # JMP $400F
])
LOOP_ADDRESS = 0x400F


def pm_cart(folder):
    image = bytearray(32768)
    image[0:len(PM_PROGRAM)] = PM_PROGRAM
    image[0x7FFE:0x8000] = bytes([0x00, 0x40])   # $BFFE: start at $4000
    return write(os.path.join(folder, "pm.bin"), bytes(image))


class Block:
    def __init__(self, label, status, listing):
        self.label, self.status, self.listing = label, status, listing

    def field(self, name):
        """The number after a status panel caption, e.g. field("TOTAL")."""
        m = re.search(r"\b" + re.escape(name) + r"\s+(-?\w+)", "\n".join(self.status))
        return m.group(1) if m else None


def parse_log(path):
    with open(path) as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    while i < len(lines) and lines[i].startswith("=== "):
        label = lines[i][4:-4]
        assert lines[i + 1] == "--- status ---" and lines[i + 32] == "--- listing ---", lines[i:i + 2]
        blocks.append(Block(label, lines[i + 2:i + 32], lines[i + 33:i + 63]))
        i += 63
    assert lines[i:] == [""], lines[i:i + 3]
    return blocks


def monitor_run(keys, cartridge=None, events=(), dump=False):
    """Runs the monitor on one line of keys (and frame events); returns (result, blocks, image)."""
    folder = scratch_dir("kivmon-")
    script = os.path.join(folder, "keys.txt")
    with open(script, "w") as f:
        f.write("monitor " + keys + "\n")
        for e in events:
            f.write(e + "\n")
    log = os.path.join(folder, "monitor.log")
    args = ["--debug", "--input", script, "--monitor-log", log]
    if dump:
        args += ["--dump", os.path.join(folder, "dump.bin")]
    r = headless(cartridge or cart("minimal.bin"), *args, cwd=folder)
    image = None
    if dump:
        with open(os.path.join(folder, "dump.bin"), "rb") as f:
            image = f.read()
    return r, parse_log(log), image


class MonitorTest(unittest.TestCase):
    def run_ok(self, keys, **kw):
        r, blocks, image = monitor_run(keys, **kw)
        self.assertEqual(r.code, 0, r.stderr)
        return blocks, image

    def test_start_shows_the_panel_prompt_and_bios_listing_with_names(self):
        blocks, _ = self.run_ok("q")
        self.assertEqual([b.label for b in blocks], ["monitor start", "after command 'q'"])
        start = blocks[0]
        self.assertEqual(start.status[0], "A  0  X  0  Y  0  S FF  PC F800 NVGBDIZC")
        self.assertEqual(start.status[1], " " * 32 + "00100000")
        self.assertEqual(start.status[27], " F800>")
        self.assertEqual(blocks[1].status[27], " F800> q")
        self.assertEqual(start.listing[0], "f800: SEI")
        self.assertEqual(start.listing[1], "f801: CLD")
        self.assertTrue(any(re.fullmatch(r"f8[0-9a-f]{2}: STA  ImmIRQVec", l) for l in start.listing),
                        start.listing)

    def test_step_shows_the_flags_24_under_their_letters(self):
        blocks, _ = self.run_ok("s")
        after = blocks[1]
        self.assertEqual(after.label, "after command 's'")
        self.assertEqual(after.status[0][-13:], "F801 NVGBDIZC")
        self.assertEqual(after.status[1], " " * 32 + "00100100")   # SEI set I
        self.assertEqual(after.listing[0], "f801: CLD")

    def test_view_then_any_key_returns_without_acting_on_it(self):
        blocks, _ = self.run_ok("vs{ENTER}")
        labels = [b.label for b in blocks]
        self.assertEqual(labels, ["monitor start", "after command 'v'", "after command Enter",
                                  "after command Esc"])
        self.assertTrue(blocks[1].listing[0].startswith("f800: 78  D8"), blocks[1].listing[0])
        self.assertEqual(blocks[2].field("PC"), "F800")   # the s went to the view
        self.assertEqual(blocks[2].field("TOTAL"), "0")

    def test_hexview_at_a_typed_address_and_a_fresh_line_each_time(self):
        blocks, _ = self.run_ok("Vf800{ENTER}xV2000{ENTER}xV{ENTER}x")
        views = [b for b in blocks if b.label == "after command 'V'"]
        self.assertEqual(len(views), 3)
        first = views[0].listing
        self.assertEqual([row[:6] for row in first[:16]], ["%4x: " % (0xF800 + 8 * i) for i in range(16)])
        self.assertTrue(first[0].startswith("f800: 78  D8  A2  FF"), first[0])
        self.assertEqual(first[25], "PRESS ANY KEY TO CONTINUE...")
        self.assertEqual(views[0].status[27], " F800> V f800")
        self.assertEqual(views[1].listing[0][:6], "2000: ")
        self.assertEqual(views[2].listing[0][:6], "2000: ")   # an empty line keeps the number

    def test_run_cycles_is_hexadecimal_and_zero_runs_nothing(self):
        blocks, _ = self.run_ok("R0{ENTER}R10{ENTER}")
        runs = [b for b in blocks if b.label == "after command 'R'"]
        self.assertEqual(int(runs[0].field("TOTAL")), 0)
        self.assertGreaterEqual(int(runs[1].field("TOTAL")), 16)
        self.assertLess(int(runs[1].field("TOTAL")), 16 + 7)

    def test_trace_to_the_current_pc_runs_nothing_and_to_an_address_stops_there(self):
        blocks, _ = self.run_ok("Tf800{ENTER}T%x{ENTER}" % LOOP_ADDRESS, cartridge=pm_cart(scratch_dir()))
        traces = [b for b in blocks if b.label == "after command 'T'"]
        self.assertEqual(traces[0].field("TOTAL"), "0")
        self.assertEqual(traces[1].field("PC"), "%X" % LOOP_ADDRESS)
        self.assertEqual(traces[1].listing[0], "400f: JMP  $400f")

    def test_trace_to_an_address_never_reached_ends_on_esc(self):
        blocks, _ = self.run_ok("T3000{ENTER}", cartridge=pm_cart(scratch_dir()), events=["3 press ESC"])
        trace = blocks[1]
        self.assertEqual(trace.label, "after command 'T'")
        self.assertEqual(trace.field("PC")[:3], "400")
        self.assertGreater(int(trace.field("TOTAL")), 2 * 29868)

    def test_frame_runs_to_each_vertical_blank(self):
        blocks, _ = self.run_ok("ffffffffff")
        totals = [int(b.field("TOTAL")) for b in blocks[1:-1]]
        self.assertGreaterEqual(totals[0], 250 * 114)    # line 248, from line -2 after the reset
        self.assertLess(totals[0], 250 * 114 + 7)
        for earlier, later in zip(totals, totals[1:]):
            self.assertLess(abs(later - earlier - 29868), 7)
        self.assertEqual({b.field("VCOUNT") for b in blocks[1:-1]}, {"7C"})  # 248 / 2, every time

    def test_keyboard_interrupt_with_irqen_bit_6_clear_takes_no_interrupt(self):
        blocks, image = self.run_ok("K", dump=True)
        after = blocks[1]
        self.assertIn("IRQST 10111111", after.status[4])
        self.assertIn("IRQEN 00000000", after.status[3])
        self.assertEqual(after.field("PC"), "F800")
        self.assertIn("NMI: 0   IRQ: 0", after.status[20])
        self.assertEqual(image[0xE809], 0x18)

    def test_player_missile_view_at_pmbase_20(self):
        blocks, _ = self.run_ok("T%x{ENTER}px" % LOOP_ADDRESS, cartridge=pm_cart(scratch_dir()))
        view = [b for b in blocks if b.label == "after command 'p'"][0]
        self.assertIn("PMBASE 2000", view.status[6])
        self.assertEqual(view.listing[29], " " * 16 + "42  0   0   0")
        self.assertEqual(view.listing[:29], [""] * 29)

    def test_help_panel_and_the_any_key_line(self):
        blocks, _ = self.run_ok("hx")
        help_rows = blocks[1].listing
        self.assertEqual(help_rows[0], "KEYS  (addr: hex or symbol)")
        self.assertIn("f       run to the next vertical blank", help_rows)
        self.assertIn("T addr  run to addr", help_rows)
        self.assertEqual(help_rows[29], "lines: Bksp Esc Up Down  views: any key")
        self.assertEqual(blocks[1].status[26], "VIEW: ANY KEY RETURNS")
        self.assertEqual(blocks[2].label, "after command Esc")   # the x left the view only

    def test_status_counts_to_the_vertical_blank_and_shows_the_vcount_register(self):
        blocks, _ = self.run_ok("s")
        self.assertEqual(blocks[0].field("VBI"), "28501")        # 250 lines from line -2, plus one cycle
        self.assertEqual(int(blocks[1].field("VBI")), 28501 - int(blocks[1].field("TOTAL")))
        self.assertIn("VCOUNT FF", blocks[0].status[9])          # line -2 reads $FF

    def test_charset_view_writes_5200chrs_pcx(self):
        folder = scratch_dir("kivmon-")
        script = write(os.path.join(folder, "keys.txt"), b"monitor cx\n")
        r = headless(cart("minimal.bin"), "--debug", "--input", script, cwd=folder)
        self.assertEqual(r.code, 0, r.stderr)
        with open(os.path.join(folder, "5200chrs.pcx"), "rb") as f:
            header = f.read(128)
        self.assertEqual(header[0], 0x0A)          # PCX
        self.assertEqual(header[3], 8)             # bits per pixel
        self.assertEqual(int.from_bytes(header[8:10], "little"), 319)
        self.assertEqual(int.from_bytes(header[10:12], "little"), 239)

    def test_disassemble_at_a_typed_address(self):
        blocks, _ = self.run_ok("Df806{ENTER}x")
        view = blocks[1]
        self.assertEqual(view.label, "after command 'D'")
        self.assertTrue(view.listing[0].startswith("f806: "), view.listing[0])
        self.assertEqual(view.status[27], " F800> D f806")


if __name__ == "__main__":
    unittest.main()
