#!/bin/sh
# Checks the example systemd units: the syntax of every line, the settings a
# daily run needs, and, where systemd-analyze is installed, its verification
# (which must print nothing: it reports bad values as warnings with status 0).
# The example of posting the day's report (a commented ExecStartPost=) is
# checked too: the tool takes its command line, and the unit verifies with
# it in force.
# Usage: systemd_units_test.sh UNITS_DIR KELVARON_BINARY KELVARON_POST_BINARY
set -u
dir=$1
binary=$2
post_binary=$3
service=$dir/kelvaron.service
timer=$dir/kelvaron.timer
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# Every line is blank, a comment, a [Section] or Key=Value inside a section.
syntax() {
  awk -v file="$1" '
    /^[ \t]*$/ || /^[#;]/ { next }
    /^\[(Unit|Service|Timer|Install)\]$/ { in_section = 1; next }
    /^\[/ { printf "%s:%d: unknown section %s\n", file, NR, $0; bad = 1; next }
    !in_section { printf "%s:%d: setting before any section\n", file, NR; bad = 1; next }
    /^[A-Za-z][A-Za-z0-9]*=/ { next }
    { printf "%s:%d: not Key=Value: %s\n", file, NR, $0; bad = 1 }
    END { exit bad }
  ' "$1" || fail "syntax of $1"
}

# The value of Key in [Section] (the last one, as systemd reads it).
value() {
  awk -v section="[$2]" -v key="$3" '
    /^\[/ { current = $0; next }
    current == section && index($0, key "=") == 1 { v = substr($0, length(key) + 2) }
    END { print v }
  ' "$1"
}

expect() {
  got=$(value "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: [$2] $3= is '$got', expected '$4'"
}

for f in "$service" "$timer"; do
  [ -f "$f" ] || { fail "missing $f"; continue; }
  syntax "$f"
done

expect "$service" Service Type oneshot
expect "$service" Service ExecStart /usr/bin/kelvaron
expect "$service" Service SuccessExitStatus 255
case $(value "$service" Service WorkingDirectory) in
  /*) ;;
  *) fail "$service: WorkingDirectory= must be an absolute path" ;;
esac
expect "$timer" Timer Unit kelvaron.service
expect "$timer" Install WantedBy timers.target
[ -n "$(value "$timer" Timer OnCalendar)" ] || fail "$timer: no OnCalendar="

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The posting example: one commented line, whose kelvaron-post command line
# the built tool accepts (it fails on the missing configuration, exit 1, not
# on its options, exit 2).
post_line=$(grep '^#ExecStartPost=.*/usr/bin/kelvaron-post ' "$service")
if [ "$(printf '%s\n' "$post_line" | grep -c .)" -ne 1 ]; then
  fail "$service: no single commented ExecStartPost= example of kelvaron-post"
else
  post_args=$(printf '%s\n' "$post_line" | sed 's|.*/usr/bin/kelvaron-post \([^&;]*\) &&.*|\1|')
  mkdir -p "$work/node/reports" && printf 'Daily Report\r\n' >"$work/node/reports/stats-J.TXT"
  # shellcheck disable=SC2086  # the example's words, as the shell splits them
  out=$(cd "$work/node" && "$post_binary" $post_args 2>&1)
  rc=$?
  [ $rc -eq 1 ] || fail "the example's kelvaron-post $post_args: status $rc, not 1: $out"
  case $out in
    *"/etc/crashmail.prefs"*) ;;
    *) fail "the example's kelvaron-post did not stop at its configuration: $out" ;;
  esac
fi

if command -v systemd-analyze >/dev/null 2>&1; then
  cp "$service" "$timer" "$work/"
  # The units name the installed binary; verify them against the built one,
  # with the posting example in force.
  sed -i "s|^ExecStart=/usr/bin/kelvaron|ExecStart=$binary|; s|^#\(ExecStartPost=-/bin/sh .*kelvaron-post\)|\1|" \
    "$work/kelvaron.service"
  out=$(cd "$work" && systemd-analyze verify --man=no ./kelvaron.service ./kelvaron.timer 2>&1)
  rc=$?
  [ $rc -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify (status $rc): $out"
  out=$(systemd-analyze calendar "$(value "$timer" Timer OnCalendar)" 2>&1) || fail "OnCalendar: $out"
else
  echo "systemd-analyze not installed: syntax check only"
fi

[ $failed -eq 0 ] && echo "units OK"
exit $failed
