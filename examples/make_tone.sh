#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes one second of a 440 Hz sine tone at 8000 samples per second,
# amplitude 10000, as a sample file: the rate, then one sample per line.
# Usage: sh examples/make_tone.sh > examples/tone440.hang
LC_ALL=C awk 'BEGIN {
    rate = 8000; pi = atan2(0, -1)
    print rate
    for (n = 0; n < rate; n++) {
        x = 10000 * sin(2 * pi * 440 * n / rate)
        printf "%d\n", (x < 0 ? x - 0.5 : x + 0.5)
    }
}'
