"""tesmara.batch against `tesmara batch --format csv` on the same batch: equal value for
value, and the time of each (best of a few rounds, same threads).

    PYTHONPATH=build/python python3 python/bench/batch_vs_companion.py build/bin/tesmara
"""

import io
import subprocess
import sys
import time

import pandas as pd

import tesmara

companion = sys.argv[1] if len(sys.argv) > 1 else "build/bin/tesmara"
threads = int(sys.argv[2]) if len(sys.argv) > 2 else 4
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
words = [companion, "batch", "--runs", "100000", "--rate", "all", "--dist", "all", "--seed", "1",
         "--threads", str(threads), "--format", "csv"]

ours, theirs = [], []
for _ in range(rounds):
    start = time.perf_counter()
    text = subprocess.run(words, capture_output=True, text=True, check=True).stdout
    theirs.append(time.perf_counter() - start)
    start = time.perf_counter()
    summary = tesmara.batch(runs=10**5, rate=[5, 10, 20, 40], dist="all", seed=1, threads=threads)
    ours.append(time.perf_counter() - start)

csv = pd.read_csv(io.StringIO(text), float_precision="round_trip")
plain = summary.astype({"dist": object, "group": object})
pd.testing.assert_frame_equal(plain, csv, check_exact=True, check_dtype=False)
print(f"equal value for value: {len(summary)} rows x {len(summary.columns)} columns")
print(f"companion {min(theirs):.3f} s, tesmara.batch {min(ours):.3f} s, "
      f"ratio {min(ours) / min(theirs):.3f} (best of {rounds}, {threads} threads)")
