# Autoconf macros for the programs of tellgauge.
#
# TELLGAUGE_PROG_HOSTGAUGE
# TELLGAUGE_PROG_TELLIT
# ------------------------
# Set and substitute HOSTGAUGE (or TELLIT), a precious variable: the command
# that runs the program built for the host system, the one this package is
# built for. hostgauge describes the machine it runs on, so a build machine's
# copy would describe the wrong one: when cross-compiling (--host other than
# --build) the variable must be given, a command that may begin with an
# emulator, for example
#   HOSTGAUGE="qemu-s390x -L /usr/s390x-linux-gnu /opt/s390x/bin/hostgauge"
# Otherwise the installed program is found through pkg-config (tellgauge.pc)
# or on the PATH. The command is tried once; configure stops when it fails.
# Call them after AC_PROG_CC or AC_PROG_CXX.
AC_DEFUN([TELLGAUGE_PROG_HOSTGAUGE],
[_TELLGAUGE_PROG([HOSTGAUGE], [hostgauge],
  [$HOSTGAUGE conftest.arch >&AS_MESSAGE_LOG_FD 2>&1 &&
   grep '^#define ARCH_SIZEOF_PTR ' conftest.arch >/dev/null 2>&1])])

AC_DEFUN([TELLGAUGE_PROG_TELLIT],
[_TELLGAUGE_PROG([TELLIT], [tellit],
  [test "x`$TELLIT -q tellit-works 2>&AS_MESSAGE_LOG_FD`" = xtellit-works])])

# _TELLGAUGE_PROG(VARIABLE, PROGRAM, TRIAL)
m4_define([_TELLGAUGE_PROG],
[AC_ARG_VAR([$1], [command that runs $2 for the host system (may begin with an emulator)])
AS_IF([test -n "$$1"],
  [AC_MSG_CHECKING([for $2])
   AC_MSG_RESULT([$$1])],
  [test "x$cross_compiling" = xyes ||
   { test -n "$host_alias" && test "x$host_alias" != "x$build_alias"; }],
  [AC_MSG_ERROR([cross-compiling for $host_alias: set $1 to the command that runs a $2 built for $host_alias, for example $1="qemu-s390x -L /usr/s390x-linux-gnu /opt/s390x/bin/$2"])],
  [AS_IF([pkg-config --exists tellgauge >/dev/null 2>&1],
     [$1=`pkg-config --variable=$2 tellgauge`])
   AC_PATH_PROG([$1], [$2])
   AS_IF([test -z "$$1"],
     [AC_MSG_ERROR([$2 not found: install tellgauge, put its bin directory on the PATH or its .pc file on PKG_CONFIG_PATH, or set $1])])])
AC_MSG_CHECKING([whether $2 runs])
AS_IF([$3],
  [AC_MSG_RESULT([yes])
   rm -f conftest.arch],
  [AC_MSG_RESULT([no])
   rm -f conftest.arch
   AC_MSG_ERROR([$1 ($$1) does not run here; see config.log])])
AC_SUBST([$1])])
