"""fit: the companion's posterior, summary and generations, whatever the threads."""

import pandas as pd
import pytest

import tesmara
from conftest import ROOT, same_frame

TARGETS = ROOT / "examples" / "calibration" / "targets.csv"


@pytest.mark.parametrize("method, extra", [("smc", ["--generations", "3"]),
                                           ("rejection", ["--budget", "2000"])])
def test_fit_gives_the_commands_files(companion, tmp_path, method, extra):
    folder = tmp_path / "fitted"
    companion("fit", "--observed", str(TARGETS), "--param", "forget=0:0.6", "--param",
              "meet_other=0.1:0.9", "--runs", "20", "--particles", "40", "--seed", "3",
              "--rate", "20", "--method", method, *extra, "--output", str(folder))
    keywords = dict(generations=3) if method == "smc" else dict(budget=2000)
    ours = tesmara.fit(pd.read_csv(TARGETS), {"forget": (0, 0.6), "meet_other": (0.1, 0.9)},
                       runs=20, particles=40, seed=3, rate=20, method=method, threads=3,
                       **keywords)
    for name in ("posterior", "summary", "generations"):
        theirs = pd.read_csv(folder / f"{name}.csv", float_precision="round_trip")
        same_frame(getattr(ours, name), theirs)
    assert ours.record["settings"]["seed"] == 3
    assert ours.record["version"] == tesmara.__version__
    assert ours.stopped in ours.text


def test_bad_fits_are_value_errors():
    targets = pd.read_csv(TARGETS)
    with pytest.raises(ValueError, match="forget takes one value in a fit"):
        tesmara.fit(targets, {"meet_other": (0.1, 0.9)}, forget=[0.1, 0.2])
    with pytest.raises(ValueError, match="both given"):
        tesmara.fit(targets, {"forget": (0, 0.6)}, forget=0.2)
    with pytest.raises(ValueError, match="observed:2: group"):
        tesmara.fit(targets.assign(group="out"), {"forget": (0, 0.6)})
    with pytest.raises(ValueError, match="not a method"):
        tesmara.fit(targets, {"forget": (0, 0.6)}, method="mcmc")
    with pytest.raises(FileNotFoundError):
        tesmara.fit(TARGETS.parent / "absent.csv", {"forget": (0, 0.6)})
