#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CI's result check (.ci/junit_results.py, its path the first argument) on
small results files in each runner's form, as CTest 3.25 (--output-junit)
and GoogleTest 1.12 (--gtest_output=xml) write them: each row a step's
results, the loop its test preset expects, and the status the check must
give (0 passed, 1 failed) with the tally it prints."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]


def ctest(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)"\n\ttests="%d"\n\t>\n%s</testsuite>\n'
            % (len(cases), "".join(cases)))


def ctest_case(name, status, inner=""):
    return f'\t<testcase name="{name}" classname="{name}" time="0.002" status="{status}">\n{inner}\t</testcase>\n'


def gtest(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="%d" name="AllTests">\n'
            '  <testsuite name="S" tests="%d">\n%s  </testsuite>\n</testsuites>\n' % (len(cases), len(cases), "".join(cases)))


def gtest_case(suite, name, status="run", result="completed", inner=""):
    attributes = (f'name="{name}" file="/src/t.cpp" line="2" status="{status}" result="{result}" '
                  f'time="0" timestamp="2027-01-05T05:17:53.783" classname="{suite}"')
    return f"    <testcase {attributes} />\n" if not inner else f"    <testcase {attributes}>\n{inner}    </testcase>\n"


OUT = "\t\t<system-out>Running main() from gtest_main.cc\n</system-out>\n"
C_PASSED = ctest_case("S.Passes", "run", OUT)
C_LOOP = lambda loop: ctest_case(f"ScanLoops/ExpectedLoopTest.AutomaticReadsWithIt/{loop}  # GetParam() = {loop}", "run", OUT)
C_FAILED = ctest_case("S.Fails", "fail", '\t\t<failure message=""/>\n' + OUT)
C_TIMEOUT = ctest_case("slow", "fail", '\t\t<failure message=""/>\n\t\t<system-out></system-out>\n')
C_GTEST_SKIP = ctest_case("S.Skips", "notrun", '\t\t<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>\n'
                          "\t\t<system-out>t.cpp:4: Skipped\nno reason\n</system-out>\n")
C_SCRIPT_SKIP = ctest_case("rpm_package", "notrun", '\t\t<skipped message="SKIP_RETURN_CODE=77"/>\n'
                           "\t\t<system-out>skipped: rpm is missing\n</system-out>\n")
C_DISABLED = ctest_case("S.Off", "disabled", "\t\t<system-out>Disabled</system-out>\n")
C_NOT_RUN = ctest_case("debian_package", "notrun", "\t\t<system-out>Failed test dependencies: cpack_package</system-out>\n")
G_PASSED = gtest_case("S", "Passes")
G_LOOP = lambda loop: gtest_case("ScanLoops/ExpectedLoopTest", f"AutomaticReadsWithIt/{loop}")
G_FAILED = gtest_case("S", "Fails", inner='      <failure message="t.cpp:3&#x0A;Expected equality" type=""></failure>\n')
G_SKIPPED = gtest_case("S", "Skips", result="skipped",
                       inner='      <skipped message="t.cpp:4&#x0A;no reason"><![CDATA[t.cpp:4\nno reason]]></skipped>\n')
G_DISABLED = gtest_case("S", "DISABLED_Off", status="notrun", result="suppressed")

# (what the row shows, the step, its results file (None: missing), the loop
# its test preset expects, the status, what the tally must say)
ROWS = [
    ("all passed, no loop expected (native x86-64)", "release", ctest(C_PASSED, C_PASSED), "", 0, "2 tests: 2 passed"),
    ("all passed with the expected loop's test", "armhf", ctest(C_PASSED, C_LOOP("swar")), "swar", 0,
     "2 tests: 2 passed; expected loop swar: passed"),
    ("a failure", "release", ctest(C_PASSED, C_FAILED), "", 1, "2 tests: 1 passed, 1 failed"),
    ("a test past its time limit", "s390x", ctest(C_PASSED, C_TIMEOUT, C_LOOP("swar")), "swar", 1,
     "3 tests: 2 passed, 1 failed; expected loop swar: passed"),
    ("a GoogleTest skip under CTest", "asan", ctest(C_PASSED, C_GTEST_SKIP), "", 1, "2 tests: 1 passed, 1 skipped"),
    ("a script's skip (exit 77)", "release", ctest(C_PASSED, C_SCRIPT_SKIP), "", 1, "2 tests: 1 passed, 1 skipped"),
    ("CTest's disabled (a DISABLED_ test discovered)", "mingw", ctest(C_PASSED, C_DISABLED), "", 1,
     "2 tests: 1 passed, 1 disabled"),
    ("CTest's not run (a fixture failed)", "release", ctest(C_PASSED, C_NOT_RUN), "", 1, "2 tests: 1 passed, 1 not run"),
    ("the expected loop's test missing", "arm64", ctest(C_PASSED, C_PASSED), "neon", 1,
     "2 tests: 2 passed; expected loop neon: missing"),
    ("another loop's test where one is expected", "arm64", ctest(C_PASSED, C_LOOP("swar")), "neon", 1,
     "2 tests: 2 passed; expected loop neon: missing"),
    ("the expected loop's test failed", "arm64", ctest(C_PASSED, C_FAILED.replace("S.Fails", "ScanLoops/ExpectedLoopTest.AutomaticReadsWithIt/neon")),
     "neon", 1, "2 tests: 1 passed, 1 failed; expected loop neon: failed"),
    ("an empty run", "release", ctest(), "", 1, "no test ran"),
    ("a missing file", "release", None, "", 1, "no test results in"),
    ("a file cut short", "release", ctest(C_PASSED)[:120], "", 1, "no test results in"),
    ("GoogleTest: all passed with the expected loop", "Haswell", gtest(G_PASSED, G_LOOP("avx2")), "avx2", 0,
     "2 tests: 2 passed; expected loop avx2: passed"),
    ("GoogleTest: a failure", "Haswell", gtest(G_LOOP("avx2"), G_FAILED), "avx2", 1,
     "2 tests: 1 passed, 1 failed; expected loop avx2: passed"),
    ("GoogleTest: a skip with its reason", "Westmere", gtest(G_LOOP("swar"), G_SKIPPED), "swar", 1,
     "2 tests: 1 passed, 1 skipped; expected loop swar: passed"),
    ("GoogleTest: a DISABLED_ test", "Westmere", gtest(G_LOOP("swar"), G_DISABLED), "swar", 1,
     "2 tests: 1 passed, 1 disabled; expected loop swar: passed"),
    ("GoogleTest: the expected loop missing", "Haswell", gtest(G_PASSED, G_LOOP("swar")), "avx2", 1,
     "2 tests: 2 passed; expected loop avx2: missing"),
]


def main():
    wrong = 0
    with tempfile.TemporaryDirectory() as folder:
        for i, (what, step, results, loop, status, tally_says) in enumerate(ROWS):
            path = os.path.join(folder, f"{i}.xml")
            if results is not None:
                with open(path, "w", encoding="utf-8") as file:
                    file.write(results)
            run = subprocess.run([sys.executable, CHECK, path, "--expect-loop", loop],
                                 capture_output=True, text=True, check=False)
            tally = (run.stdout.strip().splitlines() or [""])[-1]
            verdict = "ok" if run.returncode == status and tally_says in tally else "WRONG"
            wrong += verdict != "ok"
            print(f"{verdict}: {step}, {what}: status {run.returncode} ({tally}), expected {status} ({tally_says})")
    print(f"{len(ROWS) - wrong} of {len(ROWS)} rows give their status")
    sys.exit(1 if wrong else 0)


main()
