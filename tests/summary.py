"""A test script's run of its unittest cases and the run's closing line, counted by test
method: a method whose subtests failed counts once as failed, one that was skipped (wholly
or in its subtests) once as skipped."""

import sys
import unittest


def method_id(test):
    return getattr(test, "test_case", test).id()


def summary_line(name, result):
    failed = {method_id(t) for t, _ in result.failures + result.errors}
    skipped = {method_id(t) for t, _ in result.skipped} - failed
    passed = result.testsRun - len(failed) - len(skipped)
    return "%s: %d passed, %d failed, %d skipped" % (name, passed, len(failed), len(skipped))


def run_tests(name, rest):
    """Runs the calling script's test cases with the arguments argparse left (rest), prints
    the closing line under name and exits 0 when every case passed, 1 otherwise."""
    r = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                      verbosity=2).result
    print(summary_line(name, r))
    sys.exit(0 if r.wasSuccessful() else 1)
