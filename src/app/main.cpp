// Placeholder entry point.
#include <allegro.h>
int main(int argc, char **argv) { return 0; }
