# Sourced by the checks here: a scratch folder $work removed at exit, and
# problem TEXT, which reports a failed check and makes the exit status 1.
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }
# A cross build's programs start through its emulator (VORN_EMULATOR).
emulator=(${VORN_EMULATOR:-})
