"""batch: the summary and per-run rows hold the companion's very doubles."""

import math

import numpy as np
import pandas as pd
import pytest

import tesmara
from conftest import same_frame

# Seeds, conditions and statistics: (keywords, the same on the command line).
CASES = [
    (dict(runs=500, seed=1), ["--runs", "500", "--seed", "1"]),
    (
        dict(runs=300, seed=7, rate=[5, 10, 20, 40], dist="all"),
        ["--runs", "300", "--seed", "7", "--rate", "all", "--dist", "all"],
    ),
    (
        dict(runs=200, seed=2**63 + 5, forget="0.1:0.5:0.2", persons=[10, 30], stats=["M", "SD", "H"]),
        ["--runs", "200", "--seed", str(2**63 + 5), "--forget", "0.1:0.5:0.2", "--persons", "10,30",
         "--stats", "M,SD,H"],
    ),
    (
        dict(runs=100, seed=3, rate=2.5, persons=100, periods=8, stats="Range,Levels,Var"),
        ["--runs", "100", "--seed", "3", "--rate", "2.5", "--persons", "100", "--periods", "8",
         "--stats", "Range,Levels,Var"],
    ),
    (
        dict(runs=50, seed=0, dist="0.1/0.2/0.2/0.1/0.1/0.1/0.2", meet_other=np.float64(0.3)),
        ["--runs", "50", "--seed", "0", "--dist", "0.1/0.2/0.2/0.1/0.1/0.1/0.2", "--meet_other",
         "0.3"],
    ),
]


@pytest.mark.parametrize("keywords, words", CASES)
def test_summary_is_the_csv_and_the_json(companion, keywords, words):
    summary = tesmara.batch(**keywords)
    same_frame(summary, companion.csv("batch", *words, "--format", "csv"))
    document = companion.json("batch", *words, "--format", "json")
    # JSON's null is the CSV's empty cell; its reals read back as the same doubles.
    theirs = pd.DataFrame(document["records"]).fillna(value=np.nan)
    same_frame(summary, theirs)
    assert summary.attrs["seed"] == keywords["seed"] == int(document["seed"])
    assert summary.attrs["version"] == document["version"] == tesmara.__version__


def test_threads_change_no_digit():
    one = tesmara.batch(runs=3000, seed=5, rate="all", threads=1)
    many = tesmara.batch(runs=3000, seed=5, rate="all", threads=4)
    pd.testing.assert_frame_equal(one, many, check_exact=True)


def test_per_run_rows_are_the_per_run_file(companion, tmp_path):
    file = tmp_path / "runs.csv"
    companion("batch", "--runs", "700", "--seed", "9", "--rate", "5,40", "--stats", "M,Pd,H",
              "--per-run", str(file), "--per-run-shares", "--format", "csv")
    summary, rows = tesmara.batch(runs=700, seed=9, rate=[5, 40], stats="M,Pd,H",
                                  per_run=True, per_run_shares=True)
    theirs = pd.read_csv(file, float_precision="round_trip")
    same_frame(rows, theirs)
    for name in ("dist", "rate", "forget", "group"):
        assert isinstance(rows[name].dtype, pd.CategoricalDtype)
    assert rows["no_data"].dtype == bool
    # The last period only: the same rows as those of the whole file.
    _, last = tesmara.batch(runs=700, seed=9, rate=[5, 40], stats="M,Pd,H", per_run_periods=5)
    same_frame(last, theirs[theirs.period == 5][list(last.columns)])


def test_design_rows_are_conditions(companion, tmp_path):
    design = pd.DataFrame({"rate": [40, 10], "forget": [0.3, 0.1]})
    summary, per_run = tesmara.batch(runs=400, seed=11, design=design, per_run=True)
    design_file, file = tmp_path / "design.csv", tmp_path / "runs.csv"
    design.to_csv(design_file, index=False)
    companion("batch", "--runs", "400", "--seed", "11", "--design", str(design_file),
              "--per-run", str(file), "--format", "csv")
    same_frame(per_run, pd.read_csv(file, float_precision="round_trip"))
    assert list(per_run.columns[:2]) == ["point", "run"]
    for point, (rate, forget) in enumerate([(40, 0.3), (10, 0.1)]):
        alone = companion.csv("batch", "--runs", "400", "--seed", "11", "--rate", str(rate),
                              "--forget", str(forget), "--format", "csv")
        rows = summary.iloc[15 * point:15 * (point + 1)]
        assert (rows.point == point).all()
        same_frame(rows.drop(columns="point"), alone)


def test_impossible_cells_skipped_or_refused(companion):
    with pytest.raises(ValueError) as refused:
        tesmara.batch(runs=10, seed=1, rate=[5, 10], persons=10)
    assert str(refused.value) == companion.refusal(
        "batch", "--runs", "10", "--seed", "1", "--rate", "5,10", "--persons", "10")
    summary = tesmara.batch(runs=10, seed=1, rate=[5, 10], persons=10, skip_impossible=True)
    same_frame(summary, companion.csv("batch", "--runs", "10", "--seed", "1", "--rate", "5,10",
                                      "--persons", "10", "--skip-impossible", "--format", "csv"))
    assert summary.attrs["skipped"][0]["rate"] == 5


def test_help_reads_like_the_commands():
    text = tesmara.batch.__doc__
    for word in ("runs", "seed", "threads", "design", "per_run", "forget", "recall_other",
                 "a range", "SD"):
        assert word in text
    assert not math.isnan(tesmara.batch(runs=2, seed=1).M_mean.iloc[0])
