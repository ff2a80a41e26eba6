#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What CI takes from CMakePresets.json, read as JSON (a preset's fields
after its `inherits`, as CMake resolves them: the first parent that sets a
field wins, and environment maps merge).

  cmake_presets.py architectures        each Debian architecture (a configure
                                        preset inheriting `cross`) and the
                                        triplet of its toolchain file
  cmake_presets.py expected-loop STEP   the HANG2WAV_EXPECT_LOOP of the test
                                        preset that the workflow preset STEP
                                        runs, or of the test preset STEP
                                        (empty where none is stated)
  cmake_presets.py emulated-processors  each qemu-x86_64 processor of CI's
                                        emulated step (the hidden test presets
                                        `emulated-CPU`) and its expected loop
"""
import json
import pathlib
import sys

PRESETS = json.loads((pathlib.Path(__file__).resolve().parent.parent / "CMakePresets.json").read_text())


def by_name(kind):
    return {preset["name"]: preset for preset in PRESETS.get(kind, [])}


def parents(preset):
    inherits = preset.get("inherits", [])
    return [inherits] if isinstance(inherits, str) else inherits


def field(presets, name, key):
    preset = presets[name]
    if key in preset:
        return preset[key]
    for parent in parents(preset):
        value = field(presets, parent, key)
        if value is not None:
            return value
    return None


def environment(presets, name):
    merged = {}
    if name not in presets:
        return merged
    for parent in reversed(parents(presets[name])):
        merged.update(environment(presets, parent))
    merged.update(presets[name].get("environment", {}))
    return merged


def inherits_from(presets, name, ancestor):
    return any(p == ancestor or inherits_from(presets, p, ancestor) for p in parents(presets[name]))


def test_preset_of(step):
    for workflow in PRESETS.get("workflowPresets", []):
        if workflow["name"] == step:
            return next(s["name"] for s in workflow["steps"] if s["type"] == "test")
    return step


def main(command, *args):
    configure, tests = by_name("configurePresets"), by_name("testPresets")
    if command == "architectures":
        for name, preset in configure.items():
            if not preset.get("hidden") and inherits_from(configure, name, "cross"):
                toolchain = field(configure, name, "toolchainFile")
                print(name, pathlib.PurePath(toolchain).name.removesuffix(".cmake"))
    elif command == "expected-loop":
        print(environment(tests, test_preset_of(args[0])).get("HANG2WAV_EXPECT_LOOP", ""))
    elif command == "emulated-processors":
        for name in tests:
            if name.startswith("emulated-"):
                print(name.removeprefix("emulated-"), environment(tests, name)["HANG2WAV_EXPECT_LOOP"])
    else:
        sys.exit(f"cmake_presets.py: no command {command}")


if __name__ == "__main__":
    main(*sys.argv[1:])
