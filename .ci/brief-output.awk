# Filters the output of the build and of ctest down to what needs reading:
# drops ninja's "[n/m] step" lines and ctest's "Start N: name" and
# "... Passed" lines, and passes every other line as it comes: compiler
# messages, a failed build step with its command, a failed test with its
# whole output (ctest --output-on-failure), ctest's summary and the list of
# failed tests.
/^\[[0-9]+\/[0-9]+\] / { next }
/^ *Start +[0-9]+: / { next }
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ { next }
{ print; fflush() }
