# installed PACKAGE[:ARCH]: installed for that architecture, by default the
# machine's own (or "all"). An unqualified dpkg-query answers for every
# installed architecture at once, so an :arm64 or :i386 copy alone would
# count.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null | grep -Eq "^($arch|all) installed$"
}

# not_installed PACKAGE...: each one not installed, a line each.
not_installed() {
  local p
  for p in "$@"; do installed "$p" || echo "$p"; done
}

# root_or_refuse WHO THING...: returns as root, where what is missing can be
# installed; otherwise names it and exits.
root_or_refuse() {
  [ "$(id -u)" -ne 0 ] || return 0
  local who=$1
  shift
  echo "$who: missing: $*; run as root to install them" >&2
  exit 1
}
