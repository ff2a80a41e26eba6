# SPDX-License-Identifier: MIT
# Sourced by the tests that run the commands a document shows: the command
# blocks of a Markdown file, read one way for all of them. Neither CMake, CTest
# nor Debian's tools list a Markdown file's fenced code blocks, so this does.
#
# A block fenced with ```sh holds commands, one per line; a bare ``` block is
# text shown (an input file, a program's lines, a table of figures). Any other
# fence tag (```bash, ```console, ...) is an error, so that a block of commands
# cannot slip past the tests under a tag they do not read.

# Writes each ```sh block of FILE, in order, as one string (its lines joined
# by line ends) followed by a NUL byte: read them with
#   mapfile -d '' blocks < <(command_blocks FILE)
# Fails, naming the line, on a fence tag other than sh, and on a block left open.
command_blocks() {
    awk -v file="$1" '
        !inside && /^```/ {
            tag = substr($0, 4)
            if (tag != "sh" && tag != "") { printf "%s:%d: a block tagged \"%s\", neither sh nor none\n", file, NR, tag > "/dev/stderr"; bad = 1 }
            inside = 1; commands = (tag == "sh"); block = ""; next
        }
        inside && /^```$/ { inside = 0; if (commands) printf "%s%c", block, 0; next }
        inside && commands { block = block (block == "" ? "" : "\n") $0 }
        END {
            if (inside) { printf "%s: a block left open\n", file > "/dev/stderr"; bad = 1 }
            exit bad
        }' "$1"
}

# Sets the array `blocks` to the command blocks of FILE, as command_blocks
# writes them; returns non-zero, with command_blocks' message, where it fails.
read_command_blocks() {
    local listed status
    listed=$(mktemp) || return 1
    command_blocks "$1" >"$listed"
    status=$?
    mapfile -d '' blocks <"$listed"
    rm -f "$listed"
    return "$status"
}
