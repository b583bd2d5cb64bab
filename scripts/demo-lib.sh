# Sourced by the demo scripts: runs a GUI program on the display there is,
# or under a virtual one when there is none.
run_gui() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$@"
  else
    echo "demo: no display found; running under xvfb-run (nothing will be visible)."
    xvfb-run -a "$@"
  fi
}
