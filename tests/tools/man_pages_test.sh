#!/bin/sh
# Each man page's .TH line gives the version its program prints: the tools'
# --version ("NAME (Kelvaron) 1.00"), kelvaron's banner ("(Kelvaron) v1.00"),
# as "Kelvaron 1.00"; and every page names itself and section 1.
# Usage: man_pages_test.sh DOCS_DIR KELVARON KELVARON-DUMP KELVARON-HISTORY KELVARON-IMPORT KELVARON-POST
set -u
docs=$1
kelvaron=$2
shift 2
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The version a program prints: the last word of its --version line, or for
# kelvaron the word after "(Kelvaron) v" in its banner.
banner_version=$(cd "$work" && "$kelvaron" '/?' </dev/null 2>/dev/null | sed -n 's/.*(Kelvaron) v\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$banner_version" ] || fail "no version in kelvaron's banner"

check_page() {  # PROGRAM VERSION
  page=$docs/$1.1
  upper=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  th=$(grep '^\.TH ' "$page" 2>/dev/null)
  [ -n "$th" ] || { fail "$page: no .TH line"; return; }
  # .TH TITLE SECTION "DATE" "SOURCE" "MANUAL"
  want_start=".TH $upper 1 \""
  case $th in
    "$want_start"*) ;;
    *) fail "$page: .TH does not name $upper in section 1: $th" ;;
  esac
  source=$(printf '%s\n' "$th" | sed -n 's/^\.TH [^ ]* [^ ]* "[^"]*" "\([^"]*\)".*/\1/p')
  [ "$source" = "Kelvaron $2" ] || fail "$page: .TH says \"$source\", the program prints version $2"
}

check_page kelvaron "$banner_version"
for tool in "$@"; do
  name=$(basename "$tool")
  line=$("$tool" --version 2>/dev/null)
  version=${line##* }
  [ "$line" = "$name (Kelvaron) $version" ] || fail "$name --version: \"$line\""
  [ "$version" = "$banner_version" ] || fail "$name --version says $version, kelvaron's banner $banner_version"
  check_page "$name" "$version"
done
# No page without a program here.
for page in "$docs"/*.1; do
  name=$(basename "$page" .1)
  found=0
  [ "$name" = kelvaron ] && found=1
  for tool in "$@"; do [ "$(basename "$tool")" = "$name" ] && found=1; done
  [ $found -eq 1 ] || fail "$page: no program of that name is checked"
done
[ $failed -eq 0 ] && echo "man pages OK"
exit $failed
