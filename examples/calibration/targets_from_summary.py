#!/usr/bin/env python3
"""Observed targets for `tesmara fit` from a batch summary (CSV on standard input): the
means of Pd and Levels of both groups in periods 1, 3 and 5, as a survey would report them.
Usage: tesmara batch ... --stats Pd,Levels --format csv | targets_from_summary.py > targets.csv"""
import csv
import sys

print("period,group,statistic,value,sd")
for row in csv.DictReader(sys.stdin):
    if row["group"] == "difference" or row["period"] not in ("1", "3", "5"):
        continue
    for statistic in ("Pd", "Levels"):
        value = float(row[statistic + "_mean"])
        print(f"{row['period']},{row['group']},{statistic},{value:.4f},")
