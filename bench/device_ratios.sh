#!/bin/bash
# Every speed ratio of the device table in one run: the program's benchmark
# mode on the HAL and the REF, side by side round after round (all threads at
# 512 x 512 and 1024 x 768, one thread each at 512 x 512), the REF's two
# filter passes against bench/filter_yardstick, the HAL's filter passes
# against their earlier one-tap-per-iteration form (bench/filter_passes_bench,
# one llvmpipe thread), and start-up against the bare SDL2 + OpenGL program
# (bench/startup_bench). Medians over the rounds.
#
#   bench/device_ratios.sh [build folder (default build)]
#   ROUNDS=3 FRAMES=300 FRAMES_ONE_THREAD=100 THREADS=<processors> (environment)
#
# `make bench-ratios` builds the default preset and runs it.
set -u
. "$(dirname "$0")/stages.sh"
build=${1:-build}
rounds=${ROUNDS:-3}
frames=${FRAMES:-300}
framesOne=${FRAMES_ONE_THREAD:-100}
threads=${THREADS:-$(nproc)}
program=$build/bilateral-filter
for file in "$program" "$build/bench/bench_filter_yardstick" "$build/bench/bench_filter_passes_bench" \
    "$build/bench/bench_startup_bench"; do
    if [ ! -x "$file" ]; then
        echo "device_ratios: $file is missing; build the preset first (make bench-ratios does)" >&2
        exit 1
    fi
done
case "$rounds$frames$framesOne$threads" in
*[!0-9]*)
    echo "device_ratios: ROUNDS, FRAMES, FRAMES_ONE_THREAD and THREADS must be whole numbers" >&2
    exit 1
    ;;
esac
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One benchmark-mode run; appends "stage median" lines to $results/<name>.
run() {
    local name=$1 device=$2 n=$3 width=$4 height=$5 count=$6
    local args=(-benchmark:"$count" -width:"$width" -height:"$height")
    [ "$device" = REF ] && args+=(-forceref)
    local out
    out=$(env SDL_VIDEODRIVER=offscreen BF_MSGBOX_ANSWER=ok BF_REF_THREADS="$n" LP_NUM_THREADS="$n" \
        "$program" "${args[@]}" 2>/dev/null)
    local code=$?
    if [ "$code" -ne 0 ] && [ "$code" -ne 11 ]; then
        echo "device_ratios: $name ended with exit code $code" >&2
        exit 1
    fi
    echo "$out" | stage_medians >>"$results/$name"
}

configs=(
    "hal_all HAL $threads 512 512 $frames"
    "ref_all REF $threads 512 512 $frames"
    "hal_all_1024 HAL $threads 1024 768 $frames"
    "ref_all_1024 REF $threads 1024 768 $frames"
    "hal_one HAL 1 512 512 $framesOne"
    "ref_one REF 1 512 512 $framesOne"
)
for ((round = 1; round <= rounds; ++round)); do
    echo "round $round of $rounds" >&2
    for c in "${configs[@]}"; do
        # shellcheck disable=SC2086
        run $c
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }

echo "filter passes against the yardstick" >&2
yard=$(env BF_REF_THREADS=1 "$build/bench/bench_filter_yardstick" --benchmark_repetitions="$((rounds < 3 ? 3 : rounds))" 2>/dev/null |
    awk '/^REF 1 thread/ { getline; print $1, $2, $4 }')
read -r refPasses yardPasses refPerYard <<<"${yard:-- - -}"

echo "HAL filter passes against their one-tap form" >&2
halPasses=$(env SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=1 "$build/bench/bench_filter_passes_bench" \
    --benchmark_filter=HAL --benchmark_repetitions="$((rounds < 3 ? 9 : 3 * rounds))" 2>/dev/null |
    awk '$1 == "HAL" && $2 == "wall" { time = $4 " -> " $5 " ms = " $7 }
         $1 == "HAL" && $2 == "scalar" { before = $8 " + " ($10 + 0) }
         $1 == "HAL" && $2 == "after" { after = $8 " + " ($10 + 0) }
         END { if (time != "") printf "%s, instructions (tex + arith) %s -> %s", time, before, after }')

echo "start-up" >&2
startup=$("$build/bench/bench_startup_bench" --rounds="$((rounds < 5 ? 5 : rounds))" 2>&1 >/dev/null |
    awk '$1 == "bare" || $1 == "HAL" || $1 == "REF" { printf "%s %s %s\n", $1, $2, $NF }')
bareMs=$(echo "$startup" | awk '$1 == "bare" { print $2 }')
halStart=$(echo "$startup" | awk '$1 == "HAL" { print $2, $3 }')
refStart=$(echo "$startup" | awk '$1 == "REF" { print $2, $3 }')

refAll=$(median ref_all whole_frame)
halAll=$(median hal_all whole_frame)
refAll1024=$(median ref_all_1024 whole_frame)
halAll1024=$(median hal_all_1024 whole_frame)
refOne=$(median ref_one whole_frame)
halOne=$(median hal_one whole_frame)
smallAll=$(sum "$(median ref_all thumbnails)" "$(median ref_all panels_and_text)")
smallOne=$(sum "$(median ref_one thumbnails)" "$(median ref_one panels_and_text)")
efficiency=$(awk -v one="$refOne" -v all="$refAll" -v n="$threads" 'BEGIN { if (all > 0) printf "%.0f%%", 100 * one / (n * all); else print "-" }')

cat <<EOF

Medians of $rounds interleaved rounds ($frames frames, $framesOne at one thread), $threads threads, $(nproc) processors
$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg)

                                     HAL ms      REF ms   REF / HAL
whole frame 512 x 512, all threads  $(printf '%8s    %8s    %8s' "$halAll" "$refAll" "$(ratio "$refAll" "$halAll")")
whole frame 1024 x 768, all threads $(printf '%8s    %8s    %8s' "$halAll1024" "$refAll1024" "$(ratio "$refAll1024" "$halAll1024")")
whole frame 512 x 512, one thread   $(printf '%8s    %8s    %8s' "$halOne" "$refOne" "$(ratio "$refOne" "$halOne")")

REF stages (ms)      all threads  one thread
EOF
for stage in scene horizontal_pass vertical_pass final_pass thumbnails panels_and_text present; do
    printf '%-20s %11s %11s\n' "${stage//_/ }" "$(median ref_all "$stage")" "$(median ref_one "$stage")"
done
cat <<EOF

REF parallel efficiency (one thread / ($threads x all threads))   $efficiency
REF small draws (thumbnails + panels and text), all / one thread  $smallAll / $smallOne ms = $(ratio "$smallAll" "$smallOne")
REF filter passes at one thread / yardstick                      ${refPasses} / ${yardPasses} ms = ${refPerYard}
HAL filter passes, one-tap form -> main.fx, one llvmpipe thread   ${halPasses:--}
start-up to the first frame / bare program (${bareMs:--} ms)         HAL ${halStart:--}, REF ${refStart:--} (ms, ratio)
EOF
