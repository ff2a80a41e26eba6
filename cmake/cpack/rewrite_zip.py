#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a zip archive again, the same files in it with the same Unix modes,
but sorted by name, each dated EPOCH (seconds since 1970, as UTC) and with
no owner or extra time fields, so that the archive does not depend on the
file system's order of a folder nor on who made it.

Usage: rewrite_zip.py ZIP EPOCH
"""
import sys
import time
import zipfile

UNIX = 3  # the "made by" system of the members, so that their modes count
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01, where a zip's dates start


def rewrite(path, epoch):
    date_time = time.gmtime(max(epoch, EARLIEST_ZIP_TIME))[:6]
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename)
    with zipfile.ZipFile(path, "w") as target:
        for info, data in members:
            entry = zipfile.ZipInfo(info.filename, date_time)
            entry.create_system = UNIX
            entry.external_attr = info.external_attr & 0xFFFF0000  # the Unix mode only
            entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)


if __name__ == "__main__":
    rewrite(sys.argv[1], int(sys.argv[2]))
