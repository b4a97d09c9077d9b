"""The instruction-mix cartridge run headless for a fixed number of cycles: the results it
stored in RAM, each worked out by hand from the processor's rules (see cpumix.s)."""
import os
import subprocess
import tempfile
import unittest

KIV_BIN = os.environ["KIV_BIN"]
KIV_BUILD = os.environ["KIV_BUILD"]
BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")
CART = os.path.join(KIV_BUILD, "carts", "cpumix.bin")

# address: (expected byte, what produced it)
EXPECTED = {
    0x0400: (0x80, "ADC $7F+$01"),
    0x0401: (0xE4, "status after it: N V G I"),
    0x0402: (0x04, "decimal ADC $58+$46"),
    0x0403: (0x01, "decimal ADC $00+$00 with the carry of $58+$46"),
    0x0404: (0x75, "decimal SBC $25-$50"),
    0x0405: (0x2C, "status after it: G D I, no carry"),
    0x0406: (0xCC, "(($F0 AND $3C) OR $03) EOR $FF"),
    0x0407: (0x01, "ASL ROL ROR LSR of $81 in A"),
    0x0480: (0x40, "ROR ASL ROL LSR of $40 in memory, carry in 1"),
    0x0408: (0x01, "the carry those left"),
    0x0409: (0x03, "branches not taken, counted"),
    0x040A: (0xFA, "S inside a subroutine after three pushes"),
    0x040B: (0x22, "PLA after PHA PHX PHY"),
    0x040C: (0x11, "PLY"),
    0x040D: (0x33, "PLX"),
    0x0490: (0xCD, "STA (zp,X)"),
    0x0495: (0xAB, "STA (zp),Y"),
    0x040E: (0xCD, "LDA (zp)"),
    0x040F: (0xAB, "LDA (zp),Y"),
    0x0482: (0x0F, "TSB $0F then TRB $F0 of $F0"),
    0x0483: (0xFF, "STZ then DEC"),
    0x0410: (0xEF, "INA DEA DEA of $F0"),
    0x0411: (0x60, "JMP (abs,X) took the second table entry"),
    0x0412: (0x02, "ASO of $81"),
    0x0084: (0x81, "ASO leaves memory alone"),
    0x0413: (0x81, "RLA of $40, carry in 1, A $FF"),
    0x0085: (0x81, "RLA's rotated byte"),
    0x0414: (0x12, "RRA of $03 into A $10"),
    0x0086: (0x01, "RRA's rotated byte"),
    0x0415: (0x05, "INS of $FF from A $05"),
    0x0087: (0x00, "INS's incremented byte"),
    0x0416: (0x9C, "LAX loads X"),
    0x0417: (0xF9, "AXA of $FF sets S to A - 4"),
    0x0418: (0xFD, "AXA of $FF"),
    0x0419: (0x11, "SKB and SKW stepped over their operands"),
    0x041A: (0xE7, "status after BIT #$C0 with A 0: N V G I Z C"),
    0x041B: (0x37, "10 + 9 + ... + 1"),
    0x041C: (0x42, "INC of a cartridge byte"),
    0x041D: (0x41, "STA to a cartridge byte is dropped"),
    0x041E: (0x5A, "JMP (abs) arrived"),
    0x041F: (0xA5, "the end was reached"),
}


class CpuMixTest(unittest.TestCase):
    def test_results_in_ram(self):
        with tempfile.TemporaryDirectory() as tmp:
            dump = os.path.join(tmp, "image.bin")
            subprocess.run([KIV_BIN, "--headless", "--bios", BIOS, "--cycles", "20000", "--dump", dump, CART],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            with open(dump, "rb") as f:
                image = f.read()
        self.assertEqual(len(image), 65536)
        for address, (byte, what) in EXPECTED.items():
            with self.subTest(address=f"${address:04X}", what=what):
                self.assertEqual(image[address], byte, f"${image[address]:02X}")


if __name__ == "__main__":
    unittest.main()
