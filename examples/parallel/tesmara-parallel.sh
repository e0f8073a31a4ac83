#!/usr/bin/env bash
# A large batch in shards with GNU parallel, on this machine or, with `-S host1,host2`
# (and `--return part-{}.json --cleanup`), on several. The last line is all it takes;
# the merged summary is byte for byte what one `tesmara batch` with the same settings writes.
RUNS=${RUNS:-1000000}   DIST=${DIST:-all}   RATE=${RATE:-all}   SEED=${SEED:-1}
SHARDS=${SHARDS:-8}     FORMAT=${FORMAT:-csv}   SUMMARY=${SUMMARY:-summary.csv}
TESMARA=${TESMARA:-tesmara}
set -euo pipefail

parallel --halt now,fail=1 "$TESMARA" batch --runs "$RUNS" --dist "$DIST" --rate "$RATE" --seed "$SEED" --threads 1 --shard {}/"$SHARDS" --output part-{}.json ::: $(seq "$SHARDS") && "$TESMARA" merge part-*.json --format "$FORMAT" --output "$SUMMARY"
