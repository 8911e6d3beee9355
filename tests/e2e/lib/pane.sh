# Shared by the tests that read a program's screen off a tmux pane (sourced, not run).
# Expects `tm` (tmux on the test's own server) and `pane` (the pane's target); optional:
# `pane_wait` (seconds, 20 unless set) and `pane_stderr` (a file holding the program's
# standard error). Gives screen (the pane with its history), on_screen (grep with the
# given options and pattern over the pane), fail (says why, shows the pane and the
# standard error, ends the test) and wait_for (polls the pane until a line matches the
# extended regex, for pane_wait seconds).
screen() { tm capture-pane -p -t "$pane" -S -200; }
# The pane is read whole before grep looks at it: grep -q stops at the first match, and
# under pipefail the end of a writer still writing (SIGPIPE) would read as no match.
on_screen() {
  local text
  text=$(screen)
  grep "$@" <<<"$text"
}

fail() {
  echo "FAIL: $*" >&2
  echo "--- the pane:" >&2
  screen >&2 || true
  if [ -n "${pane_stderr:-}" ] && [ -s "$pane_stderr" ]; then
    echo "--- standard error:" >&2
    cat "$pane_stderr" >&2
  fi
  exit 1
}

wait_for() {
  for _ in $(seq $((${pane_wait:-20} * 20))); do
    on_screen -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed /$1/"
}
