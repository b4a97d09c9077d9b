/* A homebrew program built with cl65 -t atari5200 that runs on the project's BIOS:
** conio text with a visible cursor, and the joystick driver steering a marker.
** Each frame it reports the stick of port 1 on line 2 and moves the marker '*' one cell
** in the pushed direction inside rows 5-22; the fire button prints "FIRE" on line 3.
*/
#include <conio.h>
#include <joystick.h>
#include <atari5200.h>

static void wait_frame(void)
{
    unsigned char start = *(volatile unsigned char *)0x02;   /* RTCLOK low byte, counted by the VBI */
    while (*(volatile unsigned char *)0x02 == start) {
    }
}

int main(void)
{
    unsigned char x = 10, y = 12;
    unsigned char joy;

    clrscr();
    gotoxy(0, 0);
    cputs("HELLO FROM CC65");
    if (joy_install(joy_static_stddrv) != JOY_ERR_OK) {
        gotoxy(0, 1);
        cputs("NO JOYSTICK");
        for (;;) {
        }
    }
    gotoxy(0, 1);
    cprintf("PORTS %u", joy_count());
    for (;;) {
        joy = joy_read(JOY_1);
        gotoxy(0, 2);
        cputs(JOY_UP(joy) ? "UP " : JOY_DOWN(joy) ? "DN " : "-- ");
        cputs(JOY_LEFT(joy) ? "LT" : JOY_RIGHT(joy) ? "RT" : "--");
        gotoxy(0, 3);
        cputs(JOY_BTN_1(joy) ? "FIRE" : "    ");
        gotoxy(x, y);
        cputc(' ');
        if (JOY_UP(joy) && y > 5) --y;
        if (JOY_DOWN(joy) && y < 22) ++y;
        if (JOY_LEFT(joy) && x > 0) --x;
        if (JOY_RIGHT(joy) && x < 19) ++x;
        gotoxy(x, y);
        cputc('*');
        gotoxy(x, y);
        cursor(1);
        wait_frame();
    }
    return 0;
}
