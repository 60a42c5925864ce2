#!/usr/bin/env python3
"""The README's commands, so that the user's page never shows a command that fails.

Every command in README.md is either run here or named in COVERED with the script that
runs it. Here: each "$ fillmeter ..." (with the built program, without a display) and
"$ df ..." line exits 0 and prints the column titles of the README's first line below it;
the example data, the same on every machine, must be printed whole. A README command that is neither run
here nor in COVERED fails the test, so a new one gets its check.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from summary import run_tests  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ARGS = None

# The commands other scripts run, with {version} for the project's version.
COVERED = {
    "sudo apt-get install ./fillmeter_{version}_amd64.deb ./fillmeter-window_{version}_amd64.deb":
        "scripts/package-test.sh: apt-get install --simulate with the .debs it built",
    "bash scripts/report.sh": "scripts/package-test.sh",
    "bash scripts/check.sh": ".ci/run",
}


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def project_version():
    return re.search(r"^project\(fillmeter VERSION ([0-9.]+)", read("CMakeLists.txt"),
                     re.M).group(1)


def readme_commands(text):
    """(command, the lines printed below it) for each command of the README's code blocks:
    every line of a sh block (its comment cut off), every "$ " line of a plain one."""
    commands = []
    for lang, body in re.findall(r"^```(\w*)\n(.*?)^```", text, re.M | re.S):
        lines = body.splitlines()
        if lang == "sh":
            commands += [(re.sub(r"\s+#.*", "", l).strip(), []) for l in lines if l.strip()]
            continue
        for line in lines:
            if line.startswith("$ "):
                commands.append((line[2:], []))
            elif commands:
                commands[-1][1].append(line)
    return commands


class ReadmeCommands(unittest.TestCase):
    def test_each_command_is_run_here_or_by_a_named_script(self):
        covered = {c.format(version=project_version()) for c in COVERED}
        for command, _ in readme_commands(read("README.md")):
            if shlex.split(command)[0] not in ("fillmeter", "df"):
                with self.subTest(command=command):
                    self.assertIn(command, covered)

    def test_examples_exit_0_and_print_what_the_readme_shows(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "NO_COLOR")}
        examples = [(c, want) for c, want in readme_commands(read("README.md"))
                    if shlex.split(c)[0] in ("fillmeter", "df")]
        self.assertGreaterEqual(len(examples), 5)
        for command, want in examples:
            with self.subTest(command=command):
                argv = shlex.split(command)
                if argv[0] == "fillmeter":
                    argv[0] = ARGS.exe
                run = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                got = run.stdout.splitlines()
                if "--logic" in argv and "mock" in argv:
                    self.assertEqual(got, want)
                else:
                    # The column titles; df widens its first column to the longest device.
                    self.assertEqual(got[0].split(), want[0].split())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    ARGS, rest = parser.parse_known_args()
    run_tests("readme", rest)
