#!/usr/bin/env bash
# `cmake --install` under a prefix of its own (as `make install PREFIX=...` runs it): the same
# files the Debian package holds, the program stripped, the man page complete, the watch's unit
# starting the program at that prefix, and the bash completion working from there.
# Usage: install_test.sh <tarnwick binary> [<fake service binary, unused>]
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/checks.bash"
source "$here/installed.bash"

build=$(dirname "$(realpath "$1")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/some prefix"

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"

check_installed_files "$prefix" "$(find "$prefix" -type f)"
check_stripped "$prefix/bin/tarnwick"
check_man_page "$prefix/share/man/man1/tarnwick.1.gz" "$prefix/bin/tarnwick"
check_unit "$prefix/lib/systemd/user/tarnwick-watch.service" "$prefix/bin/tarnwick"

PATH="$prefix/bin:$PATH" check_watch_completion \
    "source $(printf %q "$prefix/share/bash-completion/completions/tarnwick")"

finish_checks "install"
