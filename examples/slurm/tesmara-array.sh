#!/usr/bin/env bash
# A large batch as a Slurm job array. Set the experiment below, then submit this file from the
# directory that should receive the results:
#
#     sbatch tesmara-array.sh
#
# This first job only submits the work: one array task per shard, then a job that merges the
# shards' partial results once every shard has succeeded. The merged summary is byte for byte
# what one machine's `tesmara batch` with the same settings would write. Every setting can also
# be given from the environment, e.g. `RUNS=100000000 SHARDS=200 sbatch tesmara-array.sh`.
#SBATCH --job-name=tesmara
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1

# The experiment: a TOML experiment file (runs, seed and [parameters], as in
# examples/default-grid.toml), or the options below, or both (the options replace the file's).
EXPERIMENT=${EXPERIMENT:-}
if [ -z "$EXPERIMENT" ]; then
  RUNS=${RUNS:-1000000}   # runs per condition
  if [ -z "${DESIGN:-}" ]; then
    DIST=${DIST:-all}     # bell, skew, bimodal, seven shares or all; a list a,b
    RATE=${RATE:-all}     # 5, 10, 20, 40 or all; a list or a range start:stop:step
  fi
  SEED=${SEED:-1}         # the seed state the run seeds come from: every shard needs the same
fi
# A design instead of the crossing: a CSV of points from `tesmara sample` (or an EXPERIMENT
# whose [design] describes one, as examples/sensitivity-study.toml does). Its points shard
# as a grid's conditions do: a design of 10^5 points with SHARDS=500 runs 200 points a task.
DESIGN=${DESIGN:-}
MORE=${MORE:-}            # further options of tesmara batch, e.g. "--forget 0.1:0.3:0.1"
# How to run it.
SHARDS=${SHARDS:-20}      # array tasks; shards beyond the (condition, block of 65,536 runs)
                          # units have nothing to do
THREADS=${THREADS:-4}     # cores per array task
FORMAT=${FORMAT:-csv}     # format of the merged summary: text, csv or json
SUMMARY=${SUMMARY:-summary.csv}
PER_RUN=${PER_RUN:-}      # also one row per run to this file (gzip when it ends in .gz)
PARTS=${PARTS:-tesmara-parts}   # directory for the shards' partial results
TESMARA=${TESMARA:-tesmara}     # the program, e.g. $HOME/.local/bin/tesmara

set -euo pipefail
settings=()
[ -n "$EXPERIMENT" ] && settings+=(--experiment "$EXPERIMENT")
[ -n "${RUNS:-}" ] && settings+=(--runs "$RUNS")
[ -n "${DIST:-}" ] && settings+=(--dist "$DIST")
[ -n "${RATE:-}" ] && settings+=(--rate "$RATE")
[ -n "${SEED:-}" ] && settings+=(--seed "$SEED")
[ -n "$DESIGN" ] && settings+=(--design "$DESIGN")
read -r -a more <<<"$MORE"
settings+=("${more[@]}")
per_run_part() {
  case "$PER_RUN" in
    *.gz) echo "$PARTS/part-$1.per-run.csv.gz" ;;
    *) echo "$PARTS/part-$1.per-run.csv" ;;
  esac
}

case "${TESMARA_STEP:-submit}" in
  submit)
    mkdir -p "$PARTS"
    # Under sbatch, $0 is the copy of this script that Slurm keeps for this job.
    shards=$(sbatch --parsable --job-name=tesmara-shard --array="1-$SHARDS" \
      --cpus-per-task="$THREADS" --export=ALL,TESMARA_STEP=shard "$0")
    sbatch --parsable --job-name=tesmara-merge --dependency="afterok:${shards%%;*}" \
      --kill-on-invalid-dep=yes --export=ALL,TESMARA_STEP=merge "$0"
    ;;
  shard)
    k="$SLURM_ARRAY_TASK_ID"
    per_run=()
    [ -n "$PER_RUN" ] && per_run=(--per-run "$(per_run_part "$k")")
    "$TESMARA" batch "${settings[@]}" --threads "${SLURM_CPUS_PER_TASK:-$THREADS}" \
      --shard "$k/$SHARDS" --output "$PARTS/part-$k.json" "${per_run[@]}"
    ;;
  merge)
    parts=()
    for k in $(seq "$SHARDS"); do parts+=("$PARTS/part-$k.json"); done
    "$TESMARA" merge "${parts[@]}" --format "$FORMAT" --output "$SUMMARY"
    if [ -n "$PER_RUN" ]; then
      # The shards' per-run files, end to end in shard order, are the whole batch's file.
      for k in $(seq "$SHARDS"); do cat "$(per_run_part "$k")"; done >"$PER_RUN.partial"
      mv "$PER_RUN.partial" "$PER_RUN"
    fi
    ;;
esac
