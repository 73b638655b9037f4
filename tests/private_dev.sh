#!/bin/bash
# Runs the command in a user and mount namespace of its own whose /dev is a
# tmpfs holding the usual links and the machine's null, full, zero, random
# and urandom bound in, marked by /dev/.private: what the command does to
# /dev stays there. Exit status 77 where no such namespace can be made.
set -eu
if ! unshare -rm true 2>/dev/null; then
    echo "SKIPPED: unshare -rm fails here"
    exit 77
fi
# shellcheck disable=SC2016  # expanded in the namespace
exec unshare -rm bash -c '
    set -eu
    real=$(mktemp -d)
    mount --rbind /dev "$real"
    mount -t tmpfs tmpfs /dev
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    ln -s /proc/self/fd /dev/fd
    for d in null full zero random urandom; do
        touch "/dev/$d"
        mount --bind "$real/$d" "/dev/$d"
    done
    touch /dev/.private
    "$@"' private_dev "$@"
