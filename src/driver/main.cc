/*
 * Passes the command line to zeb_main, whose result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return zeb_main(argc, argv); }
