#include "tellit.h"

int main(int argc, char** argv) { return tellit_run(argc, argv, stdin, stdout); }
