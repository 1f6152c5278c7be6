# installed PACKAGE[:ARCH]: installed for that architecture, by default the
# machine's own (or "all"). An unqualified dpkg-query answers for every
# installed architecture at once, so an :arm64 or :i386 copy alone would
# count.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null | grep -Eq "^($arch|all) installed$"
}
