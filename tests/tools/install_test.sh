#!/bin/sh
# Installs the build into a temporary prefix and checks what lands there;
# where cpack and dpkg-deb are installed, builds the Debian package and
# checks its contents and control fields.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

programs="bin/kelvaron bin/kelvaron-dump bin/kelvaron-import bin/kelvaron-history bin/kelvaron-post"
others="share/man/man1/kelvaron.1.gz share/man/man1/kelvaron-dump.1.gz share/man/man1/kelvaron-import.1.gz
share/man/man1/kelvaron-history.1.gz share/man/man1/kelvaron-post.1.gz
share/doc/kelvaron/copyright share/doc/kelvaron/changelog.gz share/doc/kelvaron/examples/posting/crontab
share/doc/kelvaron/examples/systemd/kelvaron.service share/doc/kelvaron/examples/systemd/kelvaron.timer"
expected="$programs $others"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
for f in $expected; do
  [ -f "$work/prefix/$f" ] || fail "not installed: $f"
done
# Programs are installed with their run bit, everything else without.
mode() { stat -c %a "$work/prefix/$1" 2>/dev/null; }
for f in $programs; do
  [ "$(mode "$f")" = 755 ] || fail "installed mode of $f is $(mode "$f"), not 755"
done
for f in $others; do
  [ "$(mode "$f")" = 644 ] || fail "installed mode of $f is $(mode "$f"), not 644"
done
# The tools run once installed (kelvaron itself has no --version).
for f in $programs; do
  [ "$f" = bin/kelvaron ] && continue
  "$work/prefix/$f" --version >/dev/null || fail "installed $f does not run"
done
# Man pages are compressed without name or time stamp (gzip -9n).
for page in kelvaron kelvaron-dump kelvaron-import kelvaron-history kelvaron-post; do
  gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | cmp -s - "$source/docs/$page.1" || fail "$page.1.gz"
done

if command -v cpack >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1; then
  (cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "no .deb built"
  else
    contents=$(dpkg-deb -c "$deb")
    for f in $expected; do
      echo "$contents" | grep -q " \./usr/$f\$" || fail "not in the package: /usr/$f"
    done
    for f in $programs; do
      echo "$contents" | grep -q "^-rwxr-xr-x .* \./usr/$f\$" || fail "not executable in the package: /usr/$f"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = kelvaron ] || fail "package name"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    # Where lintian is installed (CI installs it), the package passes it:
    # no error and no warning.
    if command -v lintian >/dev/null 2>&1; then
      lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log"; fail "lintian"; }
    fi
  fi
else
  echo "cpack or dpkg-deb not installed: package not built"
fi

[ $failed -eq 0 ] && echo "install OK"
exit $failed
