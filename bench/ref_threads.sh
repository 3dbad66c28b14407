#!/bin/bash
# The REF's frame across threads: the program's benchmark mode on the REF at
# one thread and at all threads, for one or more builds side by side, the
# runs interleaved round after round; prints each stage's median over the
# rounds and the parallel efficiency, one-thread frame / (threads x
# all-threads frame).
#
#   bench/ref_threads.sh [build folder ...]   (default: build)
#   ROUNDS=5 FRAMES=200 FRAMES_ONE_THREAD=60 THREADS=<processors> WIDTH=512 HEIGHT=512
set -u
. "$(dirname "$0")/stages.sh"
[ $# -eq 0 ] && set -- build
rounds=${ROUNDS:-5}
frames=${FRAMES:-200}
framesOne=${FRAMES_ONE_THREAD:-60}
threads=${THREADS:-$(nproc)}
width=${WIDTH:-512}
height=${HEIGHT:-512}
case "$rounds$frames$framesOne$threads$width$height" in
*[!0-9]*)
    echo "ref_threads: ROUNDS, FRAMES, FRAMES_ONE_THREAD, THREADS, WIDTH and HEIGHT must be whole numbers" >&2
    exit 1
    ;;
esac
for build in "$@"; do
    if [ ! -x "$build/bilateral-filter" ]; then
        echo "ref_threads: $build/bilateral-filter is missing; build it first" >&2
        exit 1
    fi
done
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One run; appends "stage median" lines to $results/<build index>_<threads>.
run() {
    local index=$1 build=$2 n=$3 count=$4 out code
    out=$(env SDL_VIDEODRIVER=offscreen BF_MSGBOX_ANSWER=ok BF_REF_THREADS="$n" "$build/bilateral-filter" \
        -forceref -benchmark:"$count" -width:"$width" -height:"$height" 2>/dev/null)
    code=$?
    if [ "$code" -ne 0 ] && [ "$code" -ne 11 ]; then
        echo "ref_threads: $build at $n threads ended with exit code $code" >&2
        exit 1
    fi
    echo "$out" | stage_medians >>"$results/${index}_$n"
}

for ((round = 1; round <= rounds; ++round)); do
    echo "round $round of $rounds" >&2
    index=0
    for build in "$@"; do
        run "$index" "$build" 1 "$framesOne"
        run "$index" "$build" "$threads" "$frames"
        index=$((index + 1))
    done
done

echo "REF, ${width} x ${height}, medians of $rounds interleaved rounds (ms): one thread / $threads threads"
printf '%-18s' stage
for build in "$@"; do printf ' %28s' "$build"; done
echo
for stage in scene horizontal_pass vertical_pass final_pass thumbnails panels_and_text present whole_frame; do
    printf '%-18s' "${stage//_/ }"
    index=0
    for build in "$@"; do
        printf ' %13s / %-12s' "$(median "${index}_1" "$stage")" "$(median "${index}_$threads" "$stage")"
        index=$((index + 1))
    done
    echo
done
printf '%-18s' efficiency
index=0
for build in "$@"; do
    one=$(median "${index}_1" whole_frame)
    all=$(median "${index}_$threads" whole_frame)
    printf ' %28s' "$(awk -v a="$one" -v b="$all" -v n="$threads" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / (n * b); else print "-" }')"
    index=$((index + 1))
done
echo
