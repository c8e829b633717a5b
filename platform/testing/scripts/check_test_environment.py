#!/usr/bin/python3
# Fails when a test of the build folder lacks an entry of the common test environment
# (VH_TEST_ENVIRONMENT in cmake/VhModule.cmake): a test registered without vh_test_environment.
# Usage: check_test_environment.py <ctest> <build folder> <VAR=value>...
import json
import subprocess
import sys


def main():
    ctest, build, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    missing = []
    for test in tests:
        environment = []
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment = prop["value"]
        lacking = [entry for entry in wanted if entry not in environment]
        if lacking:
            missing.append("%s lacks %s" % (test["name"], ", ".join(lacking)))
    print("%d tests checked" % len(tests))
    if missing:
        print("Tests registered without vh_test_environment:\n  " + "\n  ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
