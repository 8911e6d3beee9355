# Shared by the tests that read a program's screen off a tmux pane (sourced, not run).
# Expects `tm` (tmux on the test's own server) and `pane` (the pane's target); gives
# screen (the pane with its history), fail (says why, shows the pane, ends the test) and
# wait_for (polls the pane until a line matches the extended regex, for 20 s).
screen() { tm capture-pane -p -t "$pane" -S -200; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- the pane:" >&2
  screen >&2 || true
  exit 1
}

wait_for() {
  for _ in $(seq 400); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed /$1/"
}
