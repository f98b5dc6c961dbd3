#!/usr/bin/env bash
# kohmap and kohport writing where a shell sends them, run as a user runs them:
#  - output to "-" or /dev/stdout (or /dev/fd/N) goes through the descriptor
#    the shell opened: `>>` appends, text the shell wrote before and after
#    stays in order, and the file is never replaced by a new one;
#  - under `ulimit -f`, a write past the limit is "File too large" with
#    status 1 (not death by SIGXFSZ), and no temporary file is left behind.
# Each case's expected bytes are the same command's output written to a
# plain file.
# Usage: redirection.sh KOHMAP_EXE KOHPORT_EXE EXAMPLES_DIR
set -uo pipefail
kohmap=$1
kohport=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
failed() {
  echo "FAILED: $*" >&2
  fail=1
}

map=$examples/iris_6x6.kmap
data=$examples/iris_data.txt
"$kohmap" export "$map" --to cod -o iris.cod || failed "export of the fixture map"

# Each case: a name, then the command with OUT where the destination goes.
# The command runs once with OUT a plain file (the expected bytes), then with
# OUT the standard output or a descriptor in each redirection below.
cases=(
  "export-csv|$kohmap export $map --to csv -o OUT"
  "export-network|$kohmap export $map --to network -o OUT"
  "export-legacy|$kohmap export $map --to legacy -o OUT"
  "import|$kohmap import iris.cod -o OUT"
  "map|$kohmap map $map $data -o OUT"
  "label|$kohmap label $map $data --labels $examples/iris_labels.txt -o OUT"
  "draw|$kohmap draw $map --umatrix -o OUT"
  "kohport|$kohport $map OUT"
)

# run COMMAND-WITH-OUT DESTINATION: the command with OUT replaced (words
# split on blanks: no case has a blank inside a word).
run() {
  local words=()
  read -r -a words <<<"${1//OUT/$2}"
  "${words[@]}"
}

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  rm -f expected
  run "$command" expected 2>/dev/null || {
    failed "$name: writing a plain file"
    continue
  }

  # Appending: `>> f` keeps what f held.
  for destination in - /dev/stdout /dev/fd/1; do
    [ "$name" = kohport ] && [ "$destination" = - ] && continue
    printf 'kept\n' >f
    before=$(stat -c %i f)
    run "$command" "$destination" >>f 2>err || failed "$name -o $destination >> f: status $?: $(cat err)"
    cmp -s f <(printf 'kept\n'; cat expected) ||
      failed "$name -o $destination >> f: not the old text followed by the output"
    [ "$(stat -c %i f)" = "$before" ] || failed "$name -o $destination >> f: the file was replaced"
  done

  # Text written by the shell before and after, in one redirection.
  for destination in - /dev/stdout; do
    [ "$name" = kohport ] && [ "$destination" = - ] && continue
    {
      echo header
      run "$command" "$destination"
      echo trailer
    } >g 2>err || failed "$name -o $destination in a group: status $?: $(cat err)"
    cmp -s g <(echo header; cat expected; echo trailer) ||
      failed "$name -o $destination in a group: header, output and trailer not all there"
  done

  # Another descriptor than standard output.
  printf 'kept\n' >h
  run "$command" /dev/fd/3 3>>h 2>err || failed "$name -o /dev/fd/3 3>> h: status $?: $(cat err)"
  cmp -s h <(printf 'kept\n'; cat expected) || failed "$name -o /dev/fd/3 3>> h: bytes differ"

  # A descriptor open only for reading is refused, naming the reason.
  run "$command" /dev/fd/4 4<expected >/dev/null 2>err && failed "$name -o /dev/fd/4 (read-only) succeeded"
  grep -q 'Bad file descriptor\|Error on File Open' err || failed "$name -o /dev/fd/4: $(cat err)"
done

# Map files through a pipe, which can be read only once: /dev/stdin, and a
# FIFO, in both formats.
"$kohmap" export "$map" --to network -o iris.net || failed "export of the network fixture"
for input in "$map" iris.net; do
  "$kohmap" info "$input" >expected_info 2>err || failed "info $input: $(cat err)"
  cat "$input" | "$kohmap" info /dev/stdin >got 2>err || failed "info /dev/stdin < pipe of $input: $(cat err)"
  cmp -s got expected_info || failed "info /dev/stdin < pipe of $input: other output"
  rm -f fifo && mkfifo fifo
  cat "$input" >fifo &
  "$kohmap" quality fifo "$data" -q >got 2>err || failed "quality on a FIFO of $input: $(cat err)"
  wait
  grep -q 'rows: 150' got || failed "quality on a FIFO of $input: $(cat got)"
done

# Under a file size limit of 1 KiB every output here is too large: each
# command fails with one line saying so and status 1, and leaves the
# directory as it was.
limit_cases=(
  "export|$kohmap export $map --to csv -o out/OUT"
  "export-stdout|$kohmap export $map --to csv -o -"
  "import|$kohmap import iris.cod -o out/OUT"
  "draw-planes|$kohmap draw $map --planes -o out/OUT"
  "map|$kohmap map $map $data -o out/OUT"
  "map-stdout|$kohmap map $map $data"
  "kohport|$kohport $map out/OUT"
)
for entry in "${limit_cases[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  rm -rf out
  mkdir out
  (
    ulimit -f 1
    run "$command" result >out/stdout 2>err
  )
  status=$?
  [ "$status" = 1 ] || failed "ulimit -f, $name: status $status, expected 1"
  grep -q 'File too large' err || failed "ulimit -f, $name: no 'File too large': $(cat err)"
  [ "$(wc -l <err)" = 1 ] || failed "ulimit -f, $name: not one line: $(cat err)"
  left=$(cd out && ls -A | grep -v '^stdout$')
  [ -z "$left" ] || failed "ulimit -f, $name: files left: $left"
done

exit $fail
