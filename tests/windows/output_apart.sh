#!/bin/sh
# Runs a command with its output in a file and prints the file once the command has ended. Under
# Wine the first window of a session starts the prefix's desktop process, which keeps the output
# handles of the program that started it for as long as the desktop lives; given the test's own
# output, that would hold the test open until the last Windows test of the run ended.
#
#   tests/windows/output_apart.sh COMMAND [ARGS...]
log=$(mktemp "${TMPDIR:-/tmp}/vrn-output-XXXXXX") || exit 1
"$@" >"$log" 2>&1
rc=$?
cat "$log"
rm -f "$log"
exit $rc
