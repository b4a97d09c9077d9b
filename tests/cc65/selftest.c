/* A homebrew program's self-test, as a CI job would run it: it checks a few C computations
** and writes the number that failed to $D3FF, an address the console leaves unused. A
** headless run with --exit-on-write D3FF ends there, with that number as its exit code.
** Built with -DBREAK_ONE it expects one wrong result, so that the run must fail.
*/
#include <string.h>

#define TEST_REPORT (*(volatile unsigned char *)0xD3FF)

/* Read at run time, so that the compiler cannot work the answers out itself. */
static volatile unsigned int seven = 7, three_hundred = 300;
static volatile unsigned char two_hundred = 200;

static unsigned int fibonacci(unsigned char n)
{
    unsigned int a = 0, b = 1, t;
    while (n--) {
        t = a + b;
        a = b;
        b = t;
    }
    return a;
}

int main(void)
{
    unsigned char failed = 0;
    char text[16];
    if (fibonacci(10) != 55) ++failed;
    if (40000u / seven != 5714 || 40000u % seven != 2) ++failed;
    if ((long)three_hundred * three_hundred != 90000L) ++failed;
    if ((unsigned char)(two_hundred + 100) != 44) ++failed;
    strcpy(text, "HELLO");
    if (strlen(text) != 5 || text[4] != 'O') ++failed;
#ifdef BREAK_ONE
    if (fibonacci(12) != 143) ++failed;  /* it is 144 */
#endif
    TEST_REPORT = failed;
    for (;;) {
    }
    return 0;
}
