"""The closing line of a unittest run, counted by test method: a method whose subtests
failed counts once as failed, one that was skipped (wholly or in its subtests) once as
skipped."""


def method_id(test):
    return getattr(test, "test_case", test).id()


def summary_line(name, result):
    failed = {method_id(t) for t, _ in result.failures + result.errors}
    skipped = {method_id(t) for t, _ in result.skipped} - failed
    passed = result.testsRun - len(failed) - len(skipped)
    return "%s: %d passed, %d failed, %d skipped" % (name, passed, len(failed), len(skipped))
