# Autoconf macros for the programs of tellgauge. They take pkg-config from
# pkg.m4 (PKG_PROG_PKG_CONFIG, so a cross build asks $host-pkg-config first).
#
# TELLGAUGE_PROG_HOSTGAUGE([MINIMUM-VERSION])
# TELLGAUGE_PROG_TELLIT([MINIMUM-VERSION])
# -------------------------------------------
# Set and substitute HOSTGAUGE (or TELLIT), a precious variable: the command
# that runs the program built for the host system, the one this package is
# built for, as shell words (make recipes run it through the shell, and so
# does configure). hostgauge describes the machine it runs on, so a build
# machine's copy would describe the wrong one: when cross-compiling the
# variable is taken only as given, a command that may begin with an emulator,
# for example
#   HOSTGAUGE="qemu-s390x -L /usr/s390x-linux-gnu /opt/s390x/bin/hostgauge"
# Otherwise the installed program is found through pkg-config (tellgauge.pc,
# of at least MINIMUM-VERSION when given) or, with no MINIMUM-VERSION, on
# the PATH. The command is tried once; configure stops when it fails. Call
# them after AC_PROG_CC or AC_PROG_CXX.
#
# Cross-compiling with HOSTGAUGE not given, nothing of the host system runs:
# TELLGAUGE_CHECK_HEADER compiles the probe source (TELLGAUGE_PROBE, from
# tellgauge.pc's probe), a C source, with the C compiler (the C++ compiler
# without AC_PROG_CC, which takes it too) and reads it with ARCHHEADER,
# the build machine's archheader (precious; from the PATH, since the host's
# tellgauge.pc names one built for the host). The cache variables
# tellgauge_cv_arch_cache1_size, tellgauge_cv_arch_cache2_size,
# tellgauge_cv_arch_ptrs_are_signed and tellgauge_cv_arch_can_shift_full_long
# pin the values only a run shows, from the probe or in a measured header;
# TELLGAUGE_VALUES, substituted, holds them as archheader's NAME=VALUE words.
# A HOSTGAUGE run when cross-compiling goes through an emulator, whose timing
# gives the cache sizes: configure names those not pinned.
AC_DEFUN([TELLGAUGE_PROG_HOSTGAUGE],
[_TELLGAUGE_VALUES
AC_ARG_VAR([ARCHHEADER], [this build machine's archheader, as shell words (default: from the PATH when cross-compiling)])
AC_ARG_VAR([TELLGAUGE_PROBE], [tellgauge's probe source (default: from tellgauge.pc)])
AS_IF([test -z "$HOSTGAUGE" && test "x$cross_compiling" = xyes],
  [_TELLGAUGE_PROG_ARCHHEADER
   AS_IF([test -z "$TELLGAUGE_PROBE"], [_TELLGAUGE_PKG_VARIABLE([TELLGAUGE_PROBE], [probe], [$1])])
   AS_IF([test -f "$TELLGAUGE_PROBE"], [],
     [AC_MSG_ERROR([tellgauge's probe source not found (TELLGAUGE_PROBE is '$TELLGAUGE_PROBE'): put tellgauge.pc on PKG_CONFIG_PATH or set TELLGAUGE_PROBE to its share/tellgauge/probe/tellgauge_probe.c])])],
  [_TELLGAUGE_PROG([HOSTGAUGE], [hostgauge],
    [eval "$HOSTGAUGE conftest.arch" >&AS_MESSAGE_LOG_FD 2>&1 &&
     grep '^#define ARCH_SIZEOF_PTR ' conftest.arch >/dev/null 2>&1], [$1])
   AS_IF([test -n "$TELLGAUGE_VALUES"], [_TELLGAUGE_PROG_ARCHHEADER])])
AC_SUBST([TELLGAUGE_PROBE])])

# _TELLGAUGE_VALUES
# Sets TELLGAUGE_VALUES from the cache variables, refusing any value that is
# not digits alone (the words go through the shell and make unquoted), and
# tellgauge_unknown to the names not given.
m4_define([_TELLGAUGE_VALUES],
[TELLGAUGE_VALUES=
tellgauge_unknown=
for tellgauge_name in ARCH_CACHE1_SIZE ARCH_CACHE2_SIZE ARCH_PTRS_ARE_SIGNED ARCH_CAN_SHIFT_FULL_LONG; do
  tellgauge_cv=tellgauge_cv_`echo $tellgauge_name | tr 'A-Z' 'a-z'`
  eval "tellgauge_value=\${$tellgauge_cv-}"
  AS_CASE([$tellgauge_value],
    [''], [tellgauge_unknown="$tellgauge_unknown $tellgauge_name"],
    [*[[!0-9]]*], [AC_MSG_ERROR([$tellgauge_cv is '$tellgauge_value', not a number])],
    [TELLGAUGE_VALUES="$TELLGAUGE_VALUES $tellgauge_name=$tellgauge_value"])
done
AC_SUBST([TELLGAUGE_VALUES])])

# _TELLGAUGE_PROG_ARCHHEADER
# Sets ARCHHEADER to this machine's archheader: as given, else natively from
# tellgauge.pc or the PATH, cross-compiling from the PATH; tried once.
m4_define([_TELLGAUGE_PROG_ARCHHEADER],
[AS_IF([test -z "$ARCHHEADER"],
  [AS_IF([test "x$cross_compiling" != xyes],
     [_TELLGAUGE_PKG_VARIABLE([tellgauge_archheader_path], [archheader])])
   AS_IF([test -z "$tellgauge_archheader_path"],
     [AC_PATH_PROG([tellgauge_archheader_path], [archheader])])
   AS_IF([test -z "$tellgauge_archheader_path"],
     [_TELLGAUGE_EMULATOR
      AC_MSG_ERROR([cross-compiling for $host_alias: set HOSTGAUGE to the command that runs a hostgauge built for $host_alias, for example HOSTGAUGE="$tellgauge_emulator /opt/$host_alias/bin/hostgauge", or ARCHHEADER to this machine's archheader to read the probe instead (none is on the PATH)])])
   ARCHHEADER=$(printf '%s\n' "$tellgauge_archheader_path" | sed 's/[[^A-Za-z0-9_./+:=@%,-]]/\\&/g')])
AC_MSG_CHECKING([whether $ARCHHEADER runs here])
AS_IF([eval "$ARCHHEADER" 2>&1 | grep '^archheader: usage: ' >/dev/null 2>&1],
  [AC_MSG_RESULT([yes])],
  [AC_MSG_RESULT([no])
   AC_MSG_ERROR([ARCHHEADER ($ARCHHEADER) does not run here: it must be a program of this build machine])])])

AC_DEFUN([TELLGAUGE_PROG_TELLIT],
[_TELLGAUGE_PROG([TELLIT], [tellit],
  [test "x$(eval "$TELLIT -q tellit-works" 2>&AS_MESSAGE_LOG_FD)" = xtellit-works], [$1])])

# TELLGAUGE_CHECK_HEADER([HEADER = arch.h], [MINIMUM-VERSION])
# -------------------------------------------------------------
# Writes HEADER in the build directory with $HOSTGAUGE (or from the probe,
# through $ARCHHEADER, with the values given pinned), leaving it as it was
# when its text is the same (so nothing that includes it rebuilds), and compiles
# tellgauge's static checks against it with the compilers that AC_PROG_CC and
# AC_PROG_CXX found and their CFLAGS, CXXFLAGS and CPPFLAGS. Nothing is run:
# the checks compare the header with what the compiler knows of its target
# (sizes, alignments, limits, byte order), so a hostgauge of another machine,
# or flags that change the layout, stop configure with a message naming the
# ARCH_ line. A language level without static assertions (C before C11,
# C++98) skips that language's check. Sets and substitutes
# TELLGAUGE_HEADER_CHECK_DIR, the directory of the checks (precious; by
# default the variable headercheckdir of tellgauge.pc, of at least
# MINIMUM-VERSION when given), for the build's own checks of a header it
# probes again.
AC_DEFUN([TELLGAUGE_CHECK_HEADER],
[AC_REQUIRE([TELLGAUGE_PROG_HOSTGAUGE])dnl
AC_ARG_VAR([TELLGAUGE_HEADER_CHECK_DIR], [directory of tellgauge's header checks (default: from tellgauge.pc)])
AS_IF([test -z "$TELLGAUGE_HEADER_CHECK_DIR"],
  [_TELLGAUGE_PKG_VARIABLE([TELLGAUGE_HEADER_CHECK_DIR], [headercheckdir], [$2])])
AS_IF([test -f "$TELLGAUGE_HEADER_CHECK_DIR/checks.h"], [],
  [AC_MSG_ERROR([tellgauge's header checks not found (TELLGAUGE_HEADER_CHECK_DIR is '$TELLGAUGE_HEADER_CHECK_DIR'): put tellgauge.pc on PKG_CONFIG_PATH or set TELLGAUGE_HEADER_CHECK_DIR to its share/tellgauge/header_check])])
tellgauge_header=m4_default([$1], [arch.h])
AS_IF([test -n "$HOSTGAUGE"],
  [AC_MSG_CHECKING([whether $HOSTGAUGE writes $tellgauge_header])
   AS_IF([eval "$HOSTGAUGE conftest.arch.h" >&AS_MESSAGE_LOG_FD 2>&1],
     [AC_MSG_RESULT([yes])],
     [AC_MSG_RESULT([no])
      rm -f conftest.arch.h
      AC_MSG_ERROR([$HOSTGAUGE $tellgauge_header failed; see config.log])])
   AS_IF([test "x$cross_compiling" = xyes], [_TELLGAUGE_EMULATED_CACHES])
   tellgauge_input=conftest.arch.h],
  [AC_PROVIDE_IFELSE([AC_PROG_CC],
     [tellgauge_compile="$CC $CPPFLAGS $CFLAGS"],
     [AC_PROVIDE_IFELSE([AC_PROG_CXX],
        [tellgauge_compile="$CXX $CPPFLAGS $CXXFLAGS -x c++"],
        [AC_MSG_ERROR([the header comes from the probe, a C source: call AC_PROG_@&t@CC])])])
   tellgauge_compiler=${tellgauge_compile%% *}
   AC_MSG_CHECKING([whether $tellgauge_compiler compiles tellgauge's probe])
   AS_IF([eval "$tellgauge_compile -c -o conftest_probe.$ac_objext \"\$TELLGAUGE_PROBE\"" >&AS_MESSAGE_LOG_FD 2>&1],
     [AC_MSG_RESULT([yes])],
     [AC_MSG_RESULT([no])
      AC_MSG_ERROR([$tellgauge_compiler cannot compile $TELLGAUGE_PROBE; see config.log])])
   tellgauge_input=conftest_probe.$ac_objext
   AS_IF([test -n "$tellgauge_unknown"],
     [AC_MSG_NOTICE([$tellgauge_header from the probe, without running the host system:$tellgauge_unknown known only there])])])
AS_IF([test -n "$ARCHHEADER" && test "x$tellgauge_input$TELLGAUGE_VALUES" != xconftest.arch.h],
  [AS_IF([eval "$ARCHHEADER conftest.arch.h \"\$tellgauge_input\" $TELLGAUGE_VALUES" 2>conftest.err],
     [cat conftest.err >&AS_MESSAGE_LOG_FD],
     [tellgauge_error=`cat conftest.err`
      rm -f conftest.arch.h conftest.err
      AC_MSG_ERROR([$tellgauge_error])])
   rm -f conftest_probe.$ac_objext conftest.err])
AS_IF([cmp -s conftest.arch.h "$tellgauge_header"],
  [AC_MSG_NOTICE([$tellgauge_header unchanged])
   rm -f conftest.arch.h],
  [mv -f conftest.arch.h "$tellgauge_header"])
AC_PROVIDE_IFELSE([AC_PROG_CC], [_TELLGAUGE_CHECK_HEADER_IN([C], [check.c])])
AC_PROVIDE_IFELSE([AC_PROG_CXX], [_TELLGAUGE_CHECK_HEADER_IN([C++], [check.cpp])])
AC_SUBST([TELLGAUGE_HEADER_CHECK_DIR])])

# _TELLGAUGE_EMULATED_CACHES
# Cross-compiling, HOSTGAUGE ran under an emulator: says which cache sizes in
# conftest.arch.h the emulator's timing gave, those not pinned.
m4_define([_TELLGAUGE_EMULATED_CACHES],
[tellgauge_found=
tellgauge_pins=
for tellgauge_name in $tellgauge_unknown; do
  AS_CASE([$tellgauge_name], [ARCH_CACHE[[12]]_SIZE],
    [tellgauge_value=`sed -n "s/^#define $tellgauge_name //p" conftest.arch.h`
     tellgauge_found="${tellgauge_found:+$tellgauge_found and }$tellgauge_name $tellgauge_value"
     tellgauge_pins="$tellgauge_pins tellgauge_cv_`echo $tellgauge_name | tr 'A-Z' 'a-z'`=<bytes>"])
done
AS_IF([test -n "$tellgauge_found"],
  [AC_MSG_NOTICE([$tellgauge_header: hostgauge ran under an emulator, whose timing gave $tellgauge_found, not the host system's caches; pin them with configure$tellgauge_pins])])])

# _TELLGAUGE_CHECK_HEADER_IN(LANGUAGE, SOURCE)
m4_define([_TELLGAUGE_CHECK_HEADER_IN],
[AC_LANG_PUSH([$1])
AC_MSG_CHECKING([whether $tellgauge_header agrees with the $1 compiler])
case $tellgauge_header in
  /*) tellgauge_path=$tellgauge_header ;;
  *) tellgauge_path=`pwd`/$tellgauge_header ;;
esac
tellgauge_lines=`wc -l < config.log | tr -d ' '`
AC_COMPILE_IFELSE([AC_LANG_SOURCE([[#define TELLGAUGE_ARCH_H "$tellgauge_path"
#include "$TELLGAUGE_HEADER_CHECK_DIR/$2"]])],
  [AS_IF([sed "1,${tellgauge_lines}d" config.log | grep 'architecture header is not checked' >/dev/null 2>&1],
     [AC_MSG_RESULT([not checked: this language level has no static assertions])],
     [AC_MSG_RESULT([yes])])],
  [tellgauge_line=$(sed "1,${tellgauge_lines}d" config.log | sed -n 's/^.*disagrees with this compiler: //p' | sed 's/[["'\'']]*$//;1q')
   AC_MSG_RESULT([no])
   AS_IF([test -n "$tellgauge_line"],
     [AC_MSG_ERROR([$tellgauge_header disagrees with this compiler: $tellgauge_line (the $1 compiler with these flags; does HOSTGAUGE, $HOSTGAUGE, run a hostgauge built for the host system?)])],
     [AC_MSG_ERROR([the check of $tellgauge_header does not compile; see config.log])])])
AC_LANG_POP([$1])])

# _TELLGAUGE_PKG_VARIABLE(VARIABLE, PC-VARIABLE, MINIMUM-VERSION)
# Sets VARIABLE, which is empty, to the variable of tellgauge.pc (of at least
# MINIMUM-VERSION when given) as a plain path (the escapes that pkgconf puts
# before spaces removed), or leaves it empty.
m4_define([_TELLGAUGE_PKG_VARIABLE],
[m4_ifndef([PKG_CHECK_VAR],
  [m4_fatal([tellgauge.m4 needs PKG_CHECK_VAR from pkg.m4 (pkg-config 0.28 or later)])])dnl
PKG_CHECK_VAR([$1], [tellgauge]m4_ifval([$3], [[ >= $3]]), [$2],
  [$1=$(printf '%s\n' "$$1" | sed 's/\\\(.\)/\1/g')])])

# _TELLGAUGE_EMULATOR
# Sets tellgauge_emulator to the qemu-user command that runs programs of
# $host_alias here, for the examples of the messages.
m4_define([_TELLGAUGE_EMULATOR],
[AS_CASE([$host_alias],
  [i?86-*], [tellgauge_cpu=i386],
  [powerpc-*], [tellgauge_cpu=ppc],
  [powerpc64-*], [tellgauge_cpu=ppc64],
  [powerpc64le-*], [tellgauge_cpu=ppc64le],
  [arm*-*], [tellgauge_cpu=arm],
  [tellgauge_cpu=${host_alias%%-*}])
tellgauge_emulator="qemu-$tellgauge_cpu -L /usr/$host_alias"])

# _TELLGAUGE_PROG(VARIABLE, PROGRAM, TRIAL, MINIMUM-VERSION)
m4_define([_TELLGAUGE_PROG],
[AC_REQUIRE([PKG_PROG_PKG_CONFIG])dnl
AC_ARG_VAR([$1], [command that runs $2 for the host system (shell words; may begin with an emulator)])
AS_IF([test -n "$$1"],
  [AC_MSG_CHECKING([for $2])
   AC_MSG_RESULT([$$1])],
  [test "x$cross_compiling" = xyes],
  [_TELLGAUGE_EMULATOR
   AC_MSG_ERROR([cross-compiling for $host_alias: set $1 to the command that runs a $2 built for $host_alias, for example $1="$tellgauge_emulator /opt/$host_alias/bin/$2"])],
  [_TELLGAUGE_PKG_VARIABLE([$1], [$2], [$4])
   tellgauge_$2_path=$$1
   m4_ifval([$4],
     [AS_IF([test -z "$tellgauge_$2_path"],
        [AC_MSG_ERROR([$2 not found: no tellgauge.pc of version $4 or later (PKG_CONFIG is '$PKG_CONFIG'; see config.log): put its directory on PKG_CONFIG_PATH, or set $1])])],
     [AS_IF([test -z "$tellgauge_$2_path"],
        [AC_PATH_PROG([tellgauge_$2_path], [$2])])
      AS_IF([test -z "$tellgauge_$2_path"],
        [AC_MSG_ERROR([$2 not found: install tellgauge, put its bin directory on the PATH or its .pc file on PKG_CONFIG_PATH, or set $1])])])
   # A command is shell words: the path with its special characters escaped.
   $1=$(printf '%s\n' "$tellgauge_$2_path" | sed 's/[[^A-Za-z0-9_./+:=@%,-]]/\\&/g')
   AC_MSG_CHECKING([for $2])
   AC_MSG_RESULT([$$1])])
AC_MSG_CHECKING([whether $2 runs])
AS_IF([$3],
  [AC_MSG_RESULT([yes])
   rm -f conftest.arch],
  [AC_MSG_RESULT([no])
   rm -f conftest.arch
   AC_MSG_ERROR([$1 ($$1) does not run here; see config.log])])
AC_SUBST([$1])])
