#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lints a manual page; any message is a failure.
# Usage: man_page_lint_test.sh groff|mandoc PAGE
# Exits 77 (skipped) when the linter is not installed, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
linter=$1 page=$2
case $linter in
groff) command=(groff -ww -z -man "$page") package=groff-base ;;
mandoc) command=(mandoc -T lint -W style "$page") package=mandoc ;;
*) echo "unknown linter $linter"; exit 2 ;;
esac
source "$(dirname "$0")/script_support.sh"
require_tools "${command[0]}:$package"
messages=$("${command[@]}" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    echo "FAILED: ${command[*]} (status $status):"
    echo "$messages"
    exit 1
fi
echo "${command[*]}: no messages"
