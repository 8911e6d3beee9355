# Shared by the end-to-end tests (sourced, not run): a folder of the test's own, made the
# current one and removed at the end (work), fail (says why and ends the test), skip (says
# why and ends it as skipped), need TOOL... (skips unless every tool is on the PATH) and
# need_jsonschema (sets python, and skips unless it can check a report against its schema)
# and without_run FILE... (rescue's reports and pages, this run's own record taken out).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
need() {
  local tool
  for tool; do command -v "$tool" >/dev/null || skip "$tool missing"; done
}
need_jsonschema() {
  python=/usr/bin/python3
  "$python" -c 'import jsonschema' 2>/dev/null || skip "python3-jsonschema missing"
}
# What is a run's own (its date and command line) out of rescue's reports and pages, in
# place: two runs' outputs then compare.
without_run() { sed -i -e '/^<p class="run">/d' -e '/^  "run": {$/,/^  },$/d' "$@"; }
