/* A self-test that reports through RAM rather than an unused address: a global in BSS
** (which cc65's start-up zeroes), an initialised global (which it copies from the ROM) and
** a fixed RAM address (which the BIOS clears). Every one of those start-up writes comes
** before main; a headless run with --exit-on-write on any of them must end at main's
** write, with REPORT as its exit code. main writes them again and again, so that a run
** from a state saved in this loop meets a write too.
*/
#define FIXED (*(volatile unsigned char *)0x0600)

volatile unsigned char in_bss;
volatile unsigned char in_data = 0x77;

int main(void)
{
    for (;;) {
        in_data = REPORT;
        in_bss = REPORT;
        FIXED = REPORT;
    }
    return 0;
}
