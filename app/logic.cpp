// Console logic runner.
