#!/bin/sh
# Checks that docs/GUIDE.md quotes the example programs as they are: every
# block introduced by a line
#   <!-- quote examples/NAME.c TAG -->
# and fenced with ```c must equal, line for line, the lines of that file
# between its two marker lines "/* [TAG] */" (common indentation removed on
# both sides), and every program in examples/ must be quoted at least once
# and have its @example entry in docs/examples.dox (the reference's list).
# Usage: check-guide.sh SOURCE_DIR
set -eu
src=$1
guide=$src/docs/GUIDE.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# Prints the lines of stdin with their common leading blanks removed.
dedent() {
    awk '{ line[NR] = $0
           if ($0 ~ /[^ ]/) { match($0, /^ */); if (min == "" || RLENGTH < min) min = RLENGTH } }
         END { for (i = 1; i <= NR; i++) print substr(line[i], min + 1) }'
}

# The quotes, one "FILE TAG GUIDE-LINE" per line; each block into its own file.
awk -v dir="$tmp" '
    /^<!-- quote [^ ]+ [^ ]+ -->$/ { n++; file = $3; tag = $4; at = NR; want = 1; next }
    want == 1 { if ($0 != "```c") { printf "GUIDE.md:%d: quote not followed by ```c\n", at > "/dev/stderr"; bad = 1 }
                want = 2; out = dir "/quote" n; printf "" > out; print file, tag, at > (dir "/list"); next }
    want == 2 { if ($0 == "```") { want = 0; close(out); next } print > out; next }
    END { if (want) { printf "GUIDE.md:%d: quote not closed\n", at > "/dev/stderr"; bad = 1 } exit bad }
' "$guide" || status=1
[ -f "$tmp/list" ] || { echo "GUIDE.md quotes no example" >&2; exit 1; }

n=0
while read -r file tag at; do
    n=$((n + 1))
    path=$src/$file
    if [ ! -f "$path" ]; then
        echo "GUIDE.md:$at: $file does not exist" >&2; status=1; continue
    fi
    marker="/* [$tag] */"
    count=$(awk -v m="$marker" '{ s = $0; sub(/^ +/, "", s) } s == m { c++ } END { print c + 0 }' "$path")
    if [ "$count" -ne 2 ]; then
        echo "GUIDE.md:$at: $file has $count marker lines $marker, not 2" >&2; status=1; continue
    fi
    awk -v m="$marker" '{ s = $0; sub(/^ +/, "", s) } s == m { inside = !inside; next } inside' "$path" \
        | dedent > "$tmp/file$n"
    dedent < "$tmp/quote$n" > "$tmp/want$n"
    if ! diff -u "$tmp/file$n" "$tmp/want$n" > "$tmp/diff$n"; then
        echo "GUIDE.md:$at: the quote of $file [$tag] differs from the file (- file, + guide):" >&2
        cat "$tmp/diff$n" >&2
        status=1
    fi
done < "$tmp/list"

for path in "$src"/examples/*.c; do
    name=examples/$(basename "$path")
    if ! awk -v f="$name" '$1 == f { found = 1 } END { exit !found }' "$tmp/list"; then
        echo "GUIDE.md does not quote $name" >&2; status=1
    fi
    if ! grep -qxF "@example $(basename "$path")" "$src/docs/examples.dox"; then
        echo "docs/examples.dox has no @example $(basename "$path")" >&2; status=1
    fi
done
[ "$status" -eq 0 ] && echo "GUIDE.md: $n quotes agree with examples/"
exit "$status"
