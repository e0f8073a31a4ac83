"""sample, batch over a design and analyze: the companion's points, summaries and indices."""

import io

import pandas as pd
import pytest

import tesmara
from conftest import same_frame

# (method and its options, the same words for sample)
SAMPLES = [
    (dict(method="lhs", n=20, seed=3, params={"forget": (0, 0.5), "rate": [10, 40]}),
     ["--method", "lhs", "-n", "20", "--seed", "3", "--param", "forget=0:0.5", "--param",
      "rate=10,40"]),
    (dict(method="sobol", n=8, seed=1, scramble=True, second_order=True,
          params=["meet_other=0.2:0.8", "persons=10:40", "dist=all"]),
     ["--method", "sobol", "-n", "8", "--seed", "1", "--scramble", "--second-order", "--param",
      "meet_other=0.2:0.8", "--param", "persons=10:40", "--param", "dist=all"]),
    (dict(method="morris", n=4, seed=2, levels=6, candidates=10,
          params={"forget": (0.0, 0.4), "recall_extreme": (0.5, 1)}),
     ["--method", "morris", "-n", "4", "--seed", "2", "--levels", "6", "--candidates", "10",
      "--param", "forget=0:0.4", "--param", "recall_extreme=0.5:1"]),
    (dict(method="grid", levels=3, params={"forget": (0.1, 0.3), "dist": ["bell", "skew"]}),
     ["--method", "grid", "--levels", "3", "--param", "forget=0.1:0.3", "--param",
      "dist=bell,skew"]),
]


@pytest.mark.parametrize("keywords, words", SAMPLES)
def test_sample_is_the_commands_design(companion, keywords, words):
    same_frame(tesmara.sample(**keywords), companion.csv("sample", *words))


def test_batch_over_a_design_and_its_indices(companion, tmp_path):
    design_file = tmp_path / "design.csv"
    words = ["--method", "sobol", "-n", "16", "--param", "forget=0:0.5", "--param",
             "recall_other=0.3:0.9"]
    design_file.write_text(companion("sample", *words))
    design = tesmara.sample("sobol", {"forget": (0, 0.5), "recall_other": (0.3, 0.9)}, n=16)
    summary = tesmara.batch(runs=150, seed=5, design=design, rate=20, stats="M,Pd")
    batch_words = ["batch", "--runs", "150", "--seed", "5", "--design", str(design_file),
                   "--rate", "20", "--stats", "M,Pd", "--format", "csv"]
    theirs = companion(*batch_words)
    same_frame(summary, pd.read_csv(io.StringIO(theirs), float_precision="round_trip"))
    summary_file = tmp_path / "summary.csv"
    summary_file.write_text(theirs)
    for choice, extra in (({}, []), (dict(stat="Pd", group="difference", period=5),
                                     ["--stat", "Pd", "--group", "difference", "--period", "5"])):
        ours = tesmara.analyze(design, "sobol", summary=summary, bootstrap=50, seed=3, **choice)
        same_frame(ours, companion.csv("analyze", "--design", str(design_file), "--method",
                                       "sobol", "--summary", str(summary_file), "--bootstrap",
                                       "50", "--seed", "3", "--format", "csv", *extra))
    # One output per point, as --outputs takes a column.
    outputs = summary[(summary.group == "ingroup") & (summary.period == 3)].M_mean
    outputs_file = tmp_path / "outputs.csv"
    pd.DataFrame({"y": outputs.to_numpy()}).to_csv(outputs_file, index=False)
    same_frame(tesmara.analyze(design, "sobol", outputs=outputs.rename("y"), bootstrap=0),
               companion.csv("analyze", "--design", str(design_file), "--method", "sobol",
                             "--outputs", str(outputs_file), "--column", "y", "--bootstrap",
                             "0", "--format", "csv"))


def test_bad_designs_as_the_companion_says(companion, tmp_path):
    with pytest.raises(ValueError, match="-n is required for lhs"):
        tesmara.sample("lhs", {"forget": (0, 0.5)}, seed=1)
    with pytest.raises(ValueError) as refused:
        tesmara.sample("lhs", {"rate": (1, 40)}, n=50, seed=1)
    assert str(refused.value) == companion.refusal("sample", "--method", "lhs", "-n", "50",
                                                   "--seed", "1", "--param", "rate=1:40")
    kept = tesmara.sample("lhs", {"rate": (1, 40)}, n=50, seed=1, skip_impossible=True)
    assert len(kept) + len(kept.attrs["skipped"]) == 50
    with pytest.raises(ValueError, match="design varies rate"):
        tesmara.batch(runs=10, design=pd.DataFrame({"rate": [10, 40]}), rate=20)
    with pytest.raises(ValueError, match="forget"):
        tesmara.batch(runs=10, design=pd.DataFrame({"forget": [0.5, 1.5]}))
    with pytest.raises(ValueError, match="analyze finds the indices"):
        tesmara.analyze(pd.DataFrame({"forget": [0.1]}), "lhs", outputs=[1.0])
