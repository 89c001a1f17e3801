# Sourced by the other scripts: makes sure the build tools are installed.
# Installs missing Debian packages with apt-get when run as root; otherwise
# stops with one line naming the packages.
kelvaron_need() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}" >&2
    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}") >/dev/null ||
      { echo "kelvaron: cannot install packages: ${missing[*]}" >&2; exit 1; }
  else
    echo "kelvaron: missing packages (install them with apt-get): ${missing[*]}" >&2
    exit 1
  fi
}
