#!/bin/sh
# The posting examples (the cron lines of examples/posting/crontab and the
# systemd unit's ExecStartPost=), run as cron and systemd would run them,
# with the real kelvaron-post and stand-ins for kelvaron, date and the
# tossers, over three days: a post that fails keeps its report, which is
# posted with the next day's; a day without a new report posts nothing new.
# Usage: posting_example_test.sh EXAMPLES_DIR KELVARON_POST
set -u
examples=$1
post_binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
top=$(mktemp -d) || exit 1
trap 'rm -rf "$top"' EXIT

# The commands: a cron line without its time fields (a crontab's \% is %);
# the unit's shell command ($$ and %% are $ and %), after kelvaron's run.
commands=$top/commands
grep '^#\{0,1\}30 6 ' "$examples/posting/crontab" | sed 's/^#//; s/^[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* */cron /; s/\\%/%/g' >"$commands"
grep "^#ExecStartPost=-/bin/sh -c '" "$examples/systemd/kelvaron.service" |
  sed "s|^#ExecStartPost=-/bin/sh -c '|unit cd /fido/node \&\& kelvaron >/dev/null; |; s|'\$||; s/\\\$\\\$/\$/g; s/%%/%/g" >>"$commands"
[ "$(grep -c . "$commands")" -eq 3 ] || fail "not three posting examples (two cron lines, one unit line): $(cat "$commands")"

# Each example in a node of its own.
example=0
while IFS= read -r line; do
  example=$((example + 1))
  kind=${line%% *}
  command=${line#* }
  work=$top/$example
  node=$work/node
  bin=$work/bin
  mkdir -p "$node" "$bin"
  printf 'AKA 2:250/17.0\nAREA "BAD" 2:250/17.0 MSG "/x/bad"\nAREA "FIDO.STATS" 2:250/17.0 MSG "/x/stats"\n' \
    >"$work/crashmail.prefs"
  printf 'address 2:250/17\nEchoArea FIDO.STATS /x/stats -b msg\n' >"$work/fidoconfig"
  # kelvaron writes the report the test left for the day; without one, the
  # quiet day's 255.
  printf '#!/bin/sh\n[ -f "%s/report" ] || exit 255\nmv "%s/report" reports/stats-J.TXT\n' "$work" "$work" >"$bin/kelvaron"
  printf '#!/bin/sh\ncat "%s/today"\n' "$work" >"$bin/date"
  printf '#!/bin/sh\necho "crashmail $*" >>"%s/tossed"\n' "$work" >"$bin/crashmail"
  printf '#!/bin/sh\necho "hpt $*" >>"%s/tossed"\n' "$work" >"$bin/hpt"
  chmod +x "$bin/kelvaron" "$bin/date" "$bin/crashmail" "$bin/hpt"
  ln -s "$post_binary" "$bin/kelvaron-post"
  mkdir -p "$node/reports"
  run=$(printf '%s\n' "$command" | sed "s|/var/spool/fido/localinb|$work/out|g; s|/var/spool/fido/post|$work/out|g;
    s|/fido/post|$work/out|g; s|/fido/node|$node|g; s|/etc/crashmail.prefs|$work/crashmail.prefs|g;
    s|/etc/fido/config|$work/fidoconfig|g; s|/usr/bin/kelvaron-post|kelvaron-post|g")
  day() {  # STAMP [REPORT TEXT]
    printf '%s\n' "$1" >"$work/today"
    [ $# -lt 2 ] || printf 'Daily Report\r\n%s\r\n' "$2" >"$work/report"
    (cd "$work" && PATH="$bin:$PATH" /bin/sh -c "$run" >"$work/out.txt" 2>"$work/err.txt")
  }
  packets_with() { grep -l "$1" "$work"/out/*.pkt 2>/dev/null | grep -c .; }
  what="$kind example $example"

  # Day 1: the outbound is not there, the post fails; the report waits.
  day 20261201063000 "Day one"
  grep -q "cannot write in: $work/out" "$work/err.txt" || fail "$what, day 1: no error of the post: $(cat "$work/err.txt")"
  [ "$(cat "$node"/reports/unposted/* 2>/dev/null)" = "$(printf 'Daily Report\r\nDay one\r')" ] ||
    fail "$what, day 1: the unposted report is not kept in reports/unposted/: $(ls -R "$node/reports")"
  # Day 2: both reports are posted, the older first.
  mkdir "$work/out"
  day 20261202063000 "Day two"
  { [ "$(packets_with 'Day one')" -eq 1 ] && [ "$(packets_with 'Day two')" -eq 1 ]; } ||
    fail "$what, day 2: not one packet for each day's report: $(ls "$work/out") $(cat "$work/err.txt")"
  [ -z "$(ls "$node/reports/unposted")" ] || fail "$what, day 2: left unposted: $(ls "$node/reports/unposted")"
  grep -q "Day two" "$node/reports/posted-J.TXT" 2>/dev/null || fail "$what, day 2: the last report posted is not day 2's"
  # The cron lines toss; the unit leaves the packet to the tosser's next toss.
  if [ "$kind" = cron ] && ! grep -qi 'toss' "$work/tossed" 2>/dev/null; then
    fail "$what, day 2: the tosser's toss did not run"
  fi
  # Day 3: no new report, nothing new posted.
  day 20261203063000
  [ "$(find "$work/out" -name '*.pkt' | grep -c .)" -eq 2 ] || fail "$what, day 3: packets: $(ls "$work/out")"
  [ -s "$work/err.txt" ] && fail "$what, day 3: $(cat "$work/err.txt")"
done <"$commands"
[ $failed -eq 0 ] && echo "posting examples OK"
exit $failed
