#!/usr/bin/env bash
# check_no_test_hooks.sh FILE...: what is shipped carries none of the tests'
# hooks: no fault injection, no stand-in for the clipboard's other owner, no
# presenter or trace observer to install, no worker-count hook. Read from the
# whole symbol table, local symbols included, and from the strings.
set -euo pipefail
hooks='fault::|clipboard_testing|setMessageBoxPresenter|setTraceObserver|readLoaded|FCITestSetWorkers|testWorkers|TEST_HOOKS'
status=0
for file in "$@"; do
  found=$( { nm -C "$file" 2>/dev/null || true; strings "$file"; } | grep -E "$hooks" | sort -u || true)
  if [ -n "$found" ]; then
    echo "$file carries test hooks:"
    echo "$found"
    status=1
  else
    echo "$file: no test hook"
  fi
done
exit $status
