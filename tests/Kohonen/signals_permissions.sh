#!/usr/bin/env bash
# kohport's output file under signals and permissions, as a user meets them:
#  - SIGINT, SIGTERM or SIGHUP while the new file is written: the process ends
#    by that signal (status 128 + signal) and leaves no temporary file;
#  - an existing destination the user may not write, in a writable directory:
#    "Error on File Open", status 1, the file unchanged. Checked as the user
#    nobody; skipped (status 77) where privileges cannot be dropped.
# Usage: signals_permissions.sh KOHPORT_EXE
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    fail=1
  fi
}

# A map large enough that writing it takes a while: 160 x 160 units of 48 inputs.
awk 'BEGIN {
  n = 48; m = 160
  print "TITLE: signal test"; print "INPUTS: " n; print "MAPSIZE: " m; print ""
  print "X Y     Input Weights"
  for (x = 0; x < m; x++) for (y = 0; y < m; y++) {
    line = x " " y
    for (i = 0; i < n; i++) line = line " " sprintf("%.6f", sin(x * 7 + y * 3 + i) * 1.2345678)
    print line " ."
  }
}' >"$work/big.kmap"

# Runs kohport on the big map, sends `sig` once its temporary file exists,
# and checks the status and what is left in the directory.
signal_case() {
  local sig=$1 status=$2 attempt
  for attempt in 1 2 3 4 5; do
    rm -rf "$work/out"
    mkdir "$work/out"
    # A shell starts background commands with SIGINT ignored; kohport then
    # keeps ignoring it, as it should. Start it as from a terminal.
    env --default-signal=INT "$exe" "$work/big.kmap" "$work/out/map.net" 2>"$work/err" &
    local pid=$!
    local seen=0
    while kill -0 "$pid" 2>/dev/null; do
      if compgen -G "$work/out/.*.tmp" >/dev/null; then
        kill -s "$sig" "$pid"
        seen=1
        break
      fi
    done
    wait "$pid"
    local got=$?
    if [ "$seen" = 1 ]; then
      check "$sig: status $got, expected $status" [ "$got" = "$status" ]
      check "$sig: files left: $(ls -A "$work/out")" [ -z "$(ls -A "$work/out")" ]
      return
    fi
  done
  echo "FAILED: $sig: the conversion never showed its temporary file" >&2
  fail=1
}
signal_case INT 130
signal_case TERM 143
signal_case HUP 129

# Write protection, as a user other than root.
small="$work/small.kmap"
printf 'TITLE: t\nINPUTS: 1\nMAPSIZE: 1\n\nX Y     Input Weights\n0 0 0.5 .\n' >"$small"
as_nobody=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  elif command -v runuser >/dev/null && runuser -u nobody -- true 2>/dev/null; then
    as_nobody=(runuser -u nobody --)
  fi
  if [ ${#as_nobody[@]} = 0 ]; then
    echo "SKIPPED: cannot run as nobody" >&2
    [ "$fail" = 0 ] && exit 77
    exit 1
  fi
fi
# The program and its input must be reachable by that user.
cp "$exe" "$work/kohport"
chmod 755 "$work" "$work/kohport"
chmod 644 "$small"
mkdir "$work/perm"
chmod 777 "$work/perm"
# Owned by the user with mode 0444, and owned by root with mode 0644.
printf 'mine\n' >"$work/perm/readonly.net"
printf 'roots\n' >"$work/perm/roots.net"
chmod 644 "$work/perm/roots.net"
if [ ${#as_nobody[@]} != 0 ]; then
  chown nobody "$work/perm/readonly.net"
fi
chmod 444 "$work/perm/readonly.net"
for name in readonly.net roots.net; do
  before=$(cat "$work/perm/$name")
  "${as_nobody[@]}" "$work/kohport" "$small" "$work/perm/$name" 2>"$work/err"
  got=$?
  check "$name: status $got, expected 1" [ "$got" = 1 ]
  check "$name: message '$(cat "$work/err")'" [ "$(cat "$work/err")" = "Error on File Open" ]
  check "$name: changed" [ "$(cat "$work/perm/$name")" = "$before" ]
done
check "files left: $(ls -A "$work/perm")" [ "$(ls -A "$work/perm" | tr '\n' ' ')" = "readonly.net roots.net " ]
# A writable file in the same place is replaced.
"${as_nobody[@]}" "$work/kohport" "$small" "$work/perm/new.net" 2>"$work/err"
check "new.net written" [ $? = 0 -a -s "$work/perm/new.net" ]
exit "$fail"
