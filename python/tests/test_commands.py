"""run, seeds and merge against the companion, and bad input as its messages."""

import numpy as np
import pandas as pd
import pytest

import tesmara
from conftest import same_frame


@pytest.mark.parametrize(
    "keywords, words",
    [
        (dict(seed=42, dist="skew", rate=20), ["--seed", "42", "--dist", "skew", "--rate", "20"]),
        (dict(seed=0, dist="bimodal", rate=5, stats=["SD", "H"]),
         ["--seed", "0", "--dist", "bimodal", "--rate", "5", "--stats", "SD,H"]),
        (dict(seed=2**32 - 1, persons=7, periods=9, forget=0.3),
         ["--seed", str(2**32 - 1), "--persons", "7", "--periods", "9", "--forget", "0.3"]),
    ],
)
def test_run_is_the_csv_and_the_traced_json(companion, keywords, words):
    one = tesmara.run(**keywords, trace=True)
    theirs = companion.csv("run", *words, "--format", "csv")
    same_frame(one.periods, theirs[list(one.periods.columns)])
    assert one.seed == theirs.seed.iloc[0]
    document = companion.json("run", *words, "--format", "json", "--trace")
    assert one.out_size == document["out_size"]
    assert one.parameters["dist"] == document["dist"]
    for period in document["periods"]:
        people = one.people[one.people.period == period["period"]]
        assert list(people.value) == [p["value"] for p in period["people"]]
        assert list(people.group.cat.codes + 1) == [p["group"] for p in period["people"]]
        assert list(people.person[people.met]) == period["met"]
        assert list(people.person[people.kept]) == period["kept"]
        assert list(people.person[people.group == "outgroup"]) == period["outgroup"]


def test_seeds_are_the_commands(companion):
    for seed in (1, 2**64 - 1):
        ours = tesmara.seeds(seed=seed, runs=1000)
        same_frame(ours, companion.csv("seeds", "--seed", str(seed), "--runs", "1000"))


def test_merge_of_shards_is_the_whole_batch(companion, tmp_path):
    parts = []
    for k in (1, 2, 3):
        part = tmp_path / f"part-{k}.json"
        companion("batch", "--runs", "150000", "--seed", "4", "--rate", "10,40", "--stats",
                  "M,Pd,SD", "--shard", f"{k}/3", "--output", str(part))
        parts.append(part)
    merged = tesmara.merge(reversed(parts))
    same_frame(merged, companion.csv("merge", *map(str, parts), "--format", "csv"))
    whole = tesmara.batch(runs=150000, seed=4, rate=[10, 40], stats="M,Pd,SD")
    pd.testing.assert_frame_equal(merged, whole, check_exact=True)
    same_frame(tesmara.merge(parts, stats=["SD"]),
               companion.csv("merge", *map(str, parts), "--stats", "SD", "--format", "csv"))
    # A part given twice, one missing, a statistic the parts lack: the companion's words.
    for chosen, extra in ((parts + parts[:1], []), (parts[:2], []), (parts, ["--stats", "H"])):
        with pytest.raises(ValueError) as refused:
            tesmara.merge(chosen, stats=extra[1] if extra else None)
        assert str(refused.value) == companion.refusal("merge", *map(str, chosen), *extra)
    with pytest.raises(FileNotFoundError):
        tesmara.merge([parts[0], tmp_path / "absent.json"])
    foreign = tmp_path / "foreign.json"
    foreign.write_text("{}")
    with pytest.raises(ValueError, match="foreign.json"):
        tesmara.merge([foreign])


# Bad input: the keywords, and the companion's words for the same, whose message it is.
REFUSED = [
    (dict(rate="7x"), ["--rate", "7x"]),
    (dict(forget=2), ["--forget", "2"]),
    (dict(dist="foo"), ["--dist", "foo"]),
    (dict(stats="M,X"), ["--stats", "M,X"]),
    (dict(rate=[5, 10], persons=10), ["--rate", "5,10", "--persons", "10"]),
    (dict(persons="2.5"), ["--persons", "2.5"]),
    (dict(forget="0.5:0.1:0.1"), ["--forget", "0.5:0.1:0.1"]),
    (dict(max_work=10), ["--max-work", "10"]),
    (dict(seed=-1), ["--seed", "-1"]),
    (dict(threads=0), ["--threads", "0"]),
]


@pytest.mark.parametrize("keywords, words", REFUSED)
def test_bad_batch_input_is_value_error_with_the_companions_message(companion, keywords, words):
    arguments = dict(runs=100, seed=1) | keywords
    with pytest.raises(ValueError) as refused:
        tesmara.batch(**arguments)
    assert str(refused.value) == companion.refusal(
        "batch", "--runs", "100", *(["--seed", "1"] if "seed" not in keywords else []), *words)


def test_bad_run_and_other_input():
    with pytest.raises(ValueError, match="a run takes one value"):
        tesmara.run(seed=1, rate=[10, 40])
    with pytest.raises(ValueError, match="unknown parameter 'forgett'"):
        tesmara.batch(runs=10, forgett=0.2)
    with pytest.raises(ValueError, match="--runs: must be a whole number from 1"):
        tesmara.batch(runs=0)
    with pytest.raises(ValueError, match="--seed"):
        tesmara.run(seed=2**32)
    with pytest.raises(ValueError, match="not a value"):
        tesmara.batch(runs=10, rate=True)
    with pytest.raises(ValueError, match="design:3"):
        tesmara.batch(runs=10, design=[{"rate": 50, "persons": 2}, {"rate": 101, "persons": 4}])
