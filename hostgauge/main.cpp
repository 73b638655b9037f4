/*
 * Hands hostgauge_run the process's stderr and exits with its returned status.
 */
#include "hostgauge.h"

int main(int argc, char** argv) { return hostgauge_run(argc, argv, stderr); }
