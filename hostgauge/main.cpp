/*
 * Exits with the status of the run.
 */
#include "hostgauge.h"
#include "output.h"

int main(int argc, char** argv) {
    // Precedes the run because catch_signals skips signals already ignored.
    ignore_write_signals();
    return hostgauge_run(argc, argv, stderr);
}
