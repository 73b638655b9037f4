# Shared part of the Windows toolchains: the programs run under wine.
# A prefix of the build's own, created without prompts: no mono or gecko
# installers, no debug chatter on standard error.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= wine)

set(TELLGAUGE_TEST_HOST windows CACHE STRING "Host kind the black-box tables assume (linux or windows)")
# A wine process can take seconds to start.
set(TELLGAUGE_TEST_TIMEOUT_SCALE 6 CACHE STRING "Factor on black-box timeouts, for slow wrappers")
