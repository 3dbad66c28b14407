# Shared by the benchmark scripts (sourced): the per-stage medians of the
# program's benchmark mode.

# Standard input: benchmark-mode output; standard output: "stage median_ms"
# lines, the stage's words joined by "_".
stage_medians() {
    awk '/^  (scene|horizontal pass|vertical pass|final pass|thumbnails|panels and text|present|whole frame) / {
            stage = $1; for (i = 2; i <= NF - 3; ++i) stage = stage "_" $i
            print stage, $(NF - 1)
        }'
}

# median NAME STAGE: the median of STAGE's values in the file $results/NAME
# (the sourcing script's folder of stage_medians lines), or nan.
median() {
    awk -v stage="$2" '$1 == stage { v[n++] = $2 }
        END { if (!n) { print "nan"; exit }
              for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
              print (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2 }' "$results/$1"
}
