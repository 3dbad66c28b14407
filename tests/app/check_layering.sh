#!/usr/bin/env bash
# Checks every #include line of the program's folders, platform/, tools/ and
# bench/ against the layering that docs/ARCHITECTURE.md describes ("The
# program's layering") and prints "file:line: why" for each one that runs
# against it; the exit code is 1 when there is one.
#
#   check_layering.sh [--expect <list>] <source folder> <program folders...>
#
# The program's folders are those the program's library is built from
# (BF_PROGRAM_DIRS). app/globals is the program's state; resources/, filter/
# and ui/ (in that order, lowest first) hold building blocks; every other
# program folder is a feature; the files of the callbacks WinMain hands the
# framework (listed below) and the rest of app/ are the top. A file includes
# headers of lower layers and of its own folder, and the callbacks include
# each other; a feature includes no other feature. platform/ includes no
# program header, its layers point down (os < d3d9 < d3dx < dxut), a
# backend's headers (d3d9/gl/, d3d9/ref/) are included only inside it, SDL
# only in os/ and OpenGL only in d3d9/gl/. Program and platform files name
# their own headers from the source folder. tools/ uses platform/'s public
# headers (such as the GLSL translator's, not a backend's) and no program
# header; bench/ may use both.
#
# With --expect, the "file:line" of every fault found must be exactly the
# lines of <list> (the check of this script on a tree with known faults).
set -euo pipefail

expect=""
if [[ ${1:-} == --expect ]]; then
    expect=$(realpath "$2")
    shift 2
fi
root=$1
shift
program="$*"

cd "$root"
folders=()
for d in $program platform tools bench; do
    [[ -d $d ]] && folders+=("$d")
done
files=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) | LC_ALL=C sort)
if [[ -z $files ]]; then
    echo "no source files under $root" >&2
    exit 1
fi

# shellcheck disable=SC2086
report=$(awk -v PROGRAM="$program" '
function first(p) { return substr(p, 1, index(p, "/") - 1) }
function second(p,   rest) { rest = substr(p, index(p, "/") + 1); return index(rest, "/") ? first(rest) : "" }
function stem(p) { sub(/\.[a-z]+$/, "", p); return p }

# The program: layer and a name for messages.
function rank(p,   d) {
    d = first(p)
    if (p ~ /^app\/globals\.(h|cpp)$/) return 0
    if (d == "app" || (stem(p) in callbacks)) return 5
    if (d in blocks) return blocks[d]
    return 4
}
function describe(p,   r) {
    r = rank(p)
    if (r == 0) return "the program state (app/globals)"
    if (r == 5) return "the callbacks (" stem(p) ")"
    if (r == 4) return "the feature " first(p) "/"
    return "the building blocks of " first(p) "/"
}
function fault(why) {
    print FILENAME ":" FNR ": #include " target ": " why
    faults++
}

BEGIN {
    n = split(PROGRAM, dirs, " ")
    for (i = 1; i <= n; i++) program[dirs[i]] = 1
    blocks["resources"] = 1; blocks["filter"] = 2; blocks["ui"] = 3
    callbacks["filter/frame"] = 1; callbacks["filter/scene"] = 1; callbacks["resources/lifecycle"] = 1
    callbacks["resources/device_requirements"] = 1; callbacks["ui/msgproc"] = 1
    layers["os"] = 0; layers["d3d9"] = 1; layers["d3dx"] = 2; layers["dxut"] = 3
}

/^[ \t]*#[ \t]*include/ {
    seen++
    if (match($0, /"[^"]*"/)) { quoted = 1 } else if (match($0, /<[^>]*>/)) { quoted = 0 } else next
    target = substr($0, RSTART, RLENGTH)
    h = substr(target, 2, RLENGTH - 2)
    from = first(FILENAME)
    inPlatform = from == "platform"
    inProgram = (from in program)

    if (from == "bench") next
    if (from == "tools") {
        if (quoted && (first(h) in program)) fault("tools/ includes no program header")
        if (quoted && h ~ /^platform\/d3d9\/(gl|ref)\//) fault("tools/ uses the public headers of platform/, no backend header")
        next
    }

    if (!quoted) {
        if (h ~ /^SDL/ && FILENAME !~ /^platform\/os\//) fault("SDL is used only in platform/os/")
        if (h ~ /^(epoxy|GL|GLES[0-9]*|EGL)\// && FILENAME !~ /^platform\/d3d9\/gl\//)
            fault("OpenGL is used only in platform/d3d9/gl/")
        next
    }
    if (h ~ /^platform\/d3d9\/(gl|ref)\//) {
        backend = substr(h, 1, index(substr(h, 15), "/") + 14)
        if (index(FILENAME, backend) != 1) fault("a backend'"'"'s headers are included only inside " backend)
    }

    if (inPlatform) {
        if ((first(h) in program)) { fault("platform/ includes no program header"); next }
        if (first(h) != "platform") { fault("not a path from the source folder"); next }
        mine = second(FILENAME); theirs = second(h)
        if (!(mine in layers)) { fault("platform/" mine "/ is in no layer of platform/"); next }
        if (!(theirs in layers)) { fault("platform/" theirs "/ is in no layer of platform/"); next }
        if (layers[theirs] > layers[mine])
            fault("platform/" mine "/ may not include platform/" theirs "/ (os < d3d9 < d3dx < dxut)")
        next
    }

    if (inProgram) {
        if (first(h) == "platform") next
        if (!(first(h) in program)) { fault("not a path from the source folder"); next }
        a = rank(FILENAME); b = rank(h)
        if (b < a || (a == b && (a == 5 || first(h) == from))) next
        fault(describe(FILENAME) " may not include " describe(h))
    }
}

END {
    if (!seen) { print "no #include lines found"; faults++ }
    exit faults ? 1 : 0
}
' $files) && status=0 || status=$?

if [[ -n $expect ]]; then
    found=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*:[0-9]*\): .*/\1/p' | LC_ALL=C sort)
    wanted=$(grep -v '^#' "$expect" | grep . | LC_ALL=C sort)
    if [[ $found != "$wanted" ]]; then
        echo "the faults found are not the expected ones (< expected, > found):"
        diff <(printf '%s\n' "$wanted") <(printf '%s\n' "$found") || true
        echo "$report"
        exit 1
    fi
    echo "$report"
    echo "every expected fault found, and no other"
    exit 0
fi

if [[ -n $report ]]; then
    echo "$report"
fi
exit "$status"
