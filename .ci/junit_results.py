#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CI's check of one test run, from its JUnit results file: CTest's
(--output-junit, the test presets' outputJUnitFile) or GoogleTest's
(--gtest_output=xml).

  junit_results.py RESULTS [--expect-loop LOOP] [--output-of NAME]

Prints each test that did not pass and a tally, and exits 1 unless every
test passed: a failure, a skip, a disabled test (CTest's "disabled",
GoogleTest's DISABLED_) and a test not run all fail the run, and so does a
missing or unreadable file. A test that cannot apply here is not registered
(tests/README.md), so no step expects a skip; a packaging test that lacks a
tool skips, which HANG2WAV_REQUIRE_TOOLS turns into a failure in CI. With
--expect-loop, the test of that expected loop must be there and have passed
(the loop test presets name, HANG2WAV_EXPECT_LOOP: a loop the processor
lacks has no tests at all). With --output-of, the output of the test NAME
is printed too, where it ran.
"""
import argparse
import sys
import xml.etree.ElementTree as ET

# The unit test that is registered, named by the loop, where a loop is
# expected (tests/unit/scan_loop_test.cpp).
EXPECTED_LOOP_TEST = "ScanLoops/ExpectedLoopTest.AutomaticReadsWithIt/"


def outcome(case):
    """passed, failed, skipped, disabled or not run, from either runner's form."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    status, skipped = case.get("status"), case.find("skipped") is not None
    if status == "disabled" or case.get("result") == "suppressed":
        return "disabled"  # CTest's DISABLED property (a DISABLED_ test discovered), GoogleTest's DISABLED_
    if skipped:
        return "skipped"  # GoogleTest's GTEST_SKIP; CTest's SKIP_RETURN_CODE or SKIP_REGULAR_EXPRESSION
    if status == "notrun":
        return "not run"  # CTest: a required fixture failed, or the command was not found
    return "passed" if status in ("run", None) else "failed"


def full_name(case):
    """CTest's test name; GoogleTest's SUITE.TEST, as gtest_discover_tests names it."""
    if case.get("file") is not None or case.get("result") is not None:
        return f'{case.get("classname")}.{case.get("name")}'
    return case.get("name", "").partition("  # GetParam()")[0]


def check(path, expect_loop="", output_of=None, out=sys.stdout):
    """The lines to print and whether the run passed."""
    try:
        cases = list(ET.parse(path).iter("testcase"))
    except (OSError, ET.ParseError) as error:
        print(f"no test results in {path}: {error}", file=out)
        return False
    if not cases:
        print(f"no test results in {path}: no test ran", file=out)
        return False
    counts = dict.fromkeys(("passed", "failed", "skipped", "disabled", "not run"), 0)
    outcomes = {}
    for case in cases:
        name, result = full_name(case), outcome(case)
        counts[result] += 1
        outcomes[name] = result
        if result != "passed":
            message = case.find("skipped") if case.find("skipped") is not None else case.find("failure")
            why = " ".join(((message.get("message") if message is not None else "") or "").split())
            print(f"{result.upper()}: {name}{': ' + why if why else ''}", file=out)
        if output_of and name == output_of:
            print(case.findtext("system-out") or "", end="", file=out)
    tally = f"{len(cases)} tests: " + ", ".join(f"{n} {what}" for what, n in counts.items() if n or what == "passed")
    passed = counts["passed"] == len(cases)
    if expect_loop:
        loop_result = outcomes.get(EXPECTED_LOOP_TEST + expect_loop, "missing")
        tally += f"; expected loop {expect_loop}: {loop_result}"
        passed = passed and loop_result == "passed"
    print(tally, file=out)
    return passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("results")
    parser.add_argument("--expect-loop", default="")
    parser.add_argument("--output-of")
    args = parser.parse_args()
    sys.exit(0 if check(args.results, args.expect_loop, args.output_of) else 1)


if __name__ == "__main__":
    main()
