# Shared by the end-to-end tests (sourced, not run): a folder of the test's own, made the
# current one and removed at the end (work), and fail (says why and ends the test).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
