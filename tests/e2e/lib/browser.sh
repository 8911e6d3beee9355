# Shared by the tests of rescue's page (sourced, not run): Debian's chromium, headless, on a
# new empty profile each time, with nothing fetched from the network. Expects work and fail.
# Gives browse (chromium's own arguments and the page; its standard error, the page's
# console included, in $work/browser.log) and console_lines (what the page's console said).
browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "SKIP: no chromium (scripts/install-deps installs it)"; exit 77; }
browser_flags=(--headless --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --enable-logging=stderr --force-device-scale-factor=1 --hide-scrollbars)
# Chromium's sandbox cannot start as root; anyone else keeps it.
[ "$(id -u)" -ne 0 ] || browser_flags+=(--no-sandbox)
browse() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  timeout 120 "$browser" "${browser_flags[@]}" --user-data-dir="$profile" "$@" 2>"$work/browser.log" ||
    fail "chromium failed: $(tail -5 "$work/browser.log")"
}
console_lines() { grep -E ':CONSOLE|Uncaught' "$work/browser.log" || true; }
