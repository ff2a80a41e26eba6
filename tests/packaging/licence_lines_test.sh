#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every file of ours that git tracks names its licence: the line
# "SPDX-License-Identifier: MIT" within its first five lines.
# Ours are every file under src/, tests/, bench/, fuzz/ and cmake/, every
# CMakeLists.txt and shell script (*.sh), .ci/run and man/ (the manual
# page's source and scripts); not the Markdown files, nor data where a
# comment would be data too (fuzz/corpus/, *.hang, *.wav, *.json).
# Usage: licence_lines_test.sh SOURCE_DIR
# Outside a git checkout (an unpacked source archive) there is no list of
# tracked files, and the check is skipped.
set -u
source_dir=$1
source "$(dirname "$0")/script_support.sh"
require_git_checkout "$source_dir" "its tracked files are unknown"

checked=0
missing=()
while IFS= read -r -d '' file; do
    case $file in
    fuzz/corpus/* | *.md | *.hang | *.wav | *.json) continue ;;
    src/* | tests/* | bench/* | fuzz/* | cmake/* | CMakeLists.txt | */CMakeLists.txt | *.sh | .ci/run | man/*) ;;
    *) continue ;;
    esac
    [ -f "$source_dir/$file" ] || continue # deleted, not yet committed
    checked=$((checked + 1))
    head -n 5 "$source_dir/$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done < <(git -C "$source_dir" ls-files -z)

[ "$checked" -gt 0 ] || { echo "FAILED: git lists none of our files in $source_dir"; exit 1; }
if [ "${#missing[@]}" -gt 0 ]; then
    printf 'FAILED: no "SPDX-License-Identifier: MIT" in the first 5 lines of %s\n' "${missing[@]}"
    echo "${#missing[@]} of $checked files lack the licence line"
    exit 1
fi
echo "all $checked files carry the licence line"
