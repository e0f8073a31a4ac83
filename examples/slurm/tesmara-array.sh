#!/usr/bin/env bash
# A large batch as a Slurm job array. Set the experiment below, then submit this file from the
# directory that should receive the results:
#
#     sbatch tesmara-array.sh
#
# This first job only submits the work: one array task per shard, then a job that merges the
# shards' partial results once every shard has succeeded. The merged summary is byte for byte
# what one machine's `tesmara batch` with the same settings would write. Any setting can also be
# given from the environment, e.g. `RUNS=100000000 SHARDS=200 sbatch tesmara-array.sh`.
#SBATCH --job-name=tesmara
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1

# The experiment: the options of `tesmara batch`.
RUNS=${RUNS:-1000000}     # runs per condition
DIST=${DIST:-all}         # bell, skew, bimodal or all
RATE=${RATE:-all}         # 5, 10, 20, 40 or all
SEED=${SEED:-1}           # the seed state the run seeds come from
# How to run it.
SHARDS=${SHARDS:-20}      # array tasks; more shards than (condition, block) units leave some idle
THREADS=${THREADS:-4}     # cores per array task
FORMAT=${FORMAT:-csv}     # format of the merged summary: text, csv or json
SUMMARY=${SUMMARY:-summary.csv}
PARTS=${PARTS:-tesmara-parts}   # directory for the partial results
TESMARA=${TESMARA:-tesmara}     # the program, e.g. $HOME/.local/bin/tesmara

set -euo pipefail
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
    "$TESMARA" batch --runs "$RUNS" --dist "$DIST" --rate "$RATE" --seed "$SEED" \
      --threads "${SLURM_CPUS_PER_TASK:-$THREADS}" --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" \
      --output "$PARTS/part-$SLURM_ARRAY_TASK_ID.json"
    ;;
  merge)
    "$TESMARA" merge "$PARTS"/part-*.json --format "$FORMAT" --output "$SUMMARY"
    ;;
esac
