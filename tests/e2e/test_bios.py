"""The project's BIOS (build/rom/kivbios.bin) run headless: what its reset leaves for a
cartridge, its NMI, VBI and keypad conventions (through the probe cartridge biosprobe.s,
whose results a memory dump shows), and its title screen with a cartridge's name against
a golden picture. KIV_UPDATE_GOLDEN=1 rewrites the golden."""
import os
import unittest

import kivrun
import png8
from scratch import scratch_dir

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
GOLDEN = os.path.join(kivrun.KIV_SOURCE, "tests", "golden")
RESULTS = 0x3F00


def word(image, address):
    return image[address] | image[address + 1] << 8


def in_bios_code(address):
    return 0xFC00 <= address <= 0xFFF9


class BiosImage(unittest.TestCase):
    def test_layout(self):
        with open(BIOS, "rb") as f:
            rom = f.read()
        self.assertEqual(len(rom), 2048)
        self.assertEqual(rom[0xFD32 - 0xF800], 0xE8, "cc65's joystick driver counts four ports from it")
        with open(os.path.join(kivrun.KIV_BUILD, "generated", "charset.bin"), "rb") as f:
            self.assertEqual(rom[:1024], f.read(), "the character set sits at $F800")
        for name, offset in (("NMI", 0x7FA), ("reset", 0x7FC), ("IRQ", 0x7FE)):
            self.assertTrue(in_bios_code(word(rom, offset)), f"{name} vector")
        self.assertEqual(rom[0xFC00 - 0xF800], 0x6C, "IRQ entry: JMP (VIMIRQ)")
        self.assertEqual(rom[0xFEA1 - 0xF800], 0x40, "OSDLI: RTI")

    def test_vector_presets_are_the_published_entries(self):
        # minimal.bin changes no vector; its year byte $FF skips the title.
        result, image = kivrun.dump(kivrun.cart("minimal.bin"), "--frames", "20", bios=BIOS)
        self.assertEqual(result.code, 0, result.stderr)
        presets = {0x0200: 0xFC03, 0x0202: 0xFCB8, 0x0204: 0xFCB2, 0x0206: 0xFEA1,
                   0x0208: 0xFD02, 0x020A: 0xFCB2}  # SYSIRQ SYSVBL XITVBL OSDLI SYSKBD XITVBL
        self.assertEqual({v: word(image, v) for v in presets}, presets)


class BiosProbe(unittest.TestCase):
    """One run of the probe: RAM filled with $A5 and a second reset, the stick of controller 1
    held left, keypad 5 and Start pressed, attract mode from RTCLOK 40 and CRITIC from 60.
    RTCLOK starts at the second reset, some 18 frames into the run."""

    @classmethod
    def setUpClass(cls):
        workdir = scratch_dir("kivbios-")
        script = os.path.join(workdir, "input.txt")
        with open(script, "w") as f:
            f.write("0 down LEFT\n40 press 5\n43 press ENTER\n")
        cls.result, cls.image = kivrun.dump(kivrun.cart("biosprobe.bin"), "--frames", "100",
                                            "--input", script, bios=BIOS, cwd=workdir)

    def test_run_succeeds(self):
        self.assertEqual(self.result.code, 0, self.result.stderr)
        self.assertIsNotNone(self.image)

    def test_reset_state_handed_to_the_cartridge(self):
        image = self.image
        self.assertEqual(image[RESULTS], 0xFF, "stack pointer")
        status = image[RESULTS + 1]
        self.assertEqual(status & 0x08, 0, "decimal mode off")
        self.assertEqual(status & 0x04, 0x04, "interrupts disabled")
        self.assertLessEqual(image[RESULTS + 2], 1, "no title when $BFFD holds $FF")
        self.assertEqual(image[RESULTS + 4], 0x40, "NMIEN: vertical blank only")
        self.assertEqual(image[0xD409], 0xF8, "CHBASE")
        self.assertEqual(image[0x07], 0x22, "SDMCTL: normal playfield with display-list fetch")
        # The stack page is left out: the interrupts push the probe's X = $A5 there. So are
        # the vectors, checked below: the probe's handler addresses may hold the byte $A5.
        junk = image[:0x100].count(0xA5) + image[0x21C:RESULTS].count(0xA5)
        self.assertEqual(junk, 0, "RAM cleared by the reset")
        changed = {0x0204, 0x0206, 0x020A}  # the probe's own DLI, deferred VBI and key handlers
        for vector in range(0x0200, 0x021C, 2):
            if vector not in changed:
                self.assertTrue(in_bios_code(word(image, vector)), f"vector ${vector:04X}")

    def test_interrupt_handlers_keep_registers_and_see_their_events(self):
        image = self.image
        self.assertEqual(image[RESULTS + 0x30], 0, "A, X or Y changed under the main loop")
        self.assertEqual(image[RESULTS + 0x0F], 2, "keys passed on")
        self.assertEqual(list(image[RESULTS + 0x10:RESULTS + 0x12]), [5, 0x0C], "keypad 5, then Start")
        self.assertGreaterEqual(image[RESULTS + 0x20], 50, "DLIs through VDSLST")

    def test_vbi_clock_pots_and_critic(self):
        image = self.image
        self.assertGreaterEqual(image[0x02], 75, "RTCLOK counts on while CRITIC is set")
        self.assertEqual(image[0x01], 0)
        self.assertEqual(image[RESULTS + 3], 60)
        self.assertLessEqual(image[RESULTS + 0x21], 60, "no deferred VBI once CRITIC was set")
        self.assertGreaterEqual(image[RESULTS + 0x21], 55)
        self.assertEqual(list(image[0x11:0x19]), [20, 120, 120, 120, 128, 128, 128, 128],
                         "pot shadows: stick 1 left, stick 2 centred, POT4-7")

    def test_attract_mode_dims_the_copied_colours(self):
        # Last copied at RTCLOK 60 with ATRACT $80 and RTCLOK high byte 0: colour AND $F6.
        want = [c & 0xF6 for c in (0x21, 0x22, 0x23, 0x24, 0x11, 0x12, 0x13, 0x14, 0x15)]
        self.assertEqual(list(self.image[0xC012:0xC01B]), want)
        self.assertEqual(self.image[0x04], 0x80, "ATRACT holds at $80")


class BiosTitle(unittest.TestCase):
    def test_title_with_cartridge_name_matches_golden(self):
        workdir = scratch_dir("kivbios-")
        out = os.path.join(workdir, "title.png")
        r = kivrun.headless(DEMO, "--frames", "60", "--screenshot", out, bios=BIOS, cwd=workdir)
        self.assertEqual(r.code, 0, r.stderr)
        golden = os.path.join(GOLDEN, "bios_title.png")
        got, want = png8.against_golden(out, golden)
        self.assertEqual(got.rows, want.rows, f"picture in {out} differs from {golden}")


if __name__ == "__main__":
    unittest.main()
