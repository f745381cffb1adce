# shellcheck shell=bash
# Timing two commands against each other in pairs, for the bench/ scripts
# (sourced: . "$(dirname "$0")/lib/pairs.sh"). A fixed order moves the
# ratio of a command to itself on a shared machine, so the order swaps in
# every pair.

# seconds COMMAND...: the wall time of one run, output to /dev/null.
seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_pairs PAIRS FOLDER: runs the commands held in the arrays `a` and `b`
# PAIRS times each, in pairs (a b, then b a, ...), after one warm-up run of
# each. Leaves each run's seconds in FOLDER/a and FOLDER/b and each pair's
# ratio b / a in FOLDER/ratios, one a line.
# shellcheck disable=SC2154  # a and b are the caller's
run_pairs() {
  local pairs=$1 folder=$2 pair ta tb
  seconds "${a[@]}" >/dev/null
  seconds "${b[@]}" >/dev/null
  : >"$folder/ratios"
  : >"$folder/a"
  : >"$folder/b"
  for ((pair = 0; pair < pairs; pair++)); do
    if ((pair % 2 == 0)); then
      ta=$(seconds "${a[@]}")
      tb=$(seconds "${b[@]}")
    else
      tb=$(seconds "${b[@]}")
      ta=$(seconds "${a[@]}")
    fi
    echo "$ta" >>"$folder/a"
    echo "$tb" >>"$folder/b"
    awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.6f\n", b / a }' >>"$folder/ratios"
  done
}
