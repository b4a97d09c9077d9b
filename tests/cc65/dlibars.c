/* A homebrew program built with cl65 -t atari5200 that runs on the project's BIOS with a
** display-list interrupt: twelve colour bands, each started by the DLI routine in
** dlibars_dli.s, under a background set through the BIOS's COLOR4 shadow. It counts the
** frames by the BIOS clock and keeps the DLI count after 600 frames of DLIs, which
** should be exactly 12 a frame.
*/
#include <atari5200.h>

#define RTCLOK_LOW (*(volatile unsigned char *)0x02)
#define COLOR4 (*(unsigned char *)0x10)
#define SDLST (*(void **)0x05)
#define VDSLST (*(void **)0x0206)
#define FRAMES_COUNTED 600

extern unsigned char bars_list[];
extern void dli(void);
extern volatile unsigned int dli_count;

unsigned int frames;
unsigned int dli_count_after_600;

static void wait_frame(void)
{
    unsigned char start = RTCLOK_LOW;
    while (RTCLOK_LOW == start) {
    }
}

int main(void)
{
    COLOR4 = 0x04;
    VDSLST = dli;
    SDLST = bars_list;
    wait_frame();               /* the BIOS's vertical blank has shown bars_list */
    ANTIC.nmien = 0xC0;         /* DLIs from the next row 0 on */
    for (;;) {
        wait_frame();
        if (++frames == FRAMES_COUNTED) {
            dli_count_after_600 = dli_count;
        }
    }
    return 0;
}
