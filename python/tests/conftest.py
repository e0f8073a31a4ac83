"""The companion beside the package: every test compares with what `tesmara` writes."""

import io
import json
import os
import pathlib
import subprocess

import pandas as pd
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _companion() -> str:
    given = os.environ.get("TESMARA_BIN")
    if given:
        return given
    return str(ROOT / "build" / "bin" / "tesmara")


class Companion:
    def __init__(self, path: str) -> None:
        self.path = path

    def __call__(self, *args: str, cwd=None) -> str:
        done = subprocess.run([self.path, *args], capture_output=True, text=True, cwd=cwd)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def csv(self, *args: str) -> pd.DataFrame:
        """Its CSV as pandas reads it, every real read back as the same double."""
        return pd.read_csv(io.StringIO(self(*args)), float_precision="round_trip")

    def json(self, *args: str):
        return json.loads(self(*args))

    def refusal(self, *args: str) -> str:
        """The message of bad input, without the program's and the command's name."""
        done = subprocess.run([self.path, *args], capture_output=True, text=True)
        assert done.returncode == 2, done.stderr
        line = done.stderr.strip()
        return line.split(": ", 1)[1]


@pytest.fixture(scope="session")
def companion() -> Companion:
    path = _companion()
    if not os.access(path, os.X_OK):
        pytest.fail(f"the companion {path} is not built (set TESMARA_BIN)")
    return Companion(path)


def plain(frame: pd.DataFrame) -> pd.DataFrame:
    """Categorical columns as the plain values a CSV reader gives."""
    out = frame.copy()
    for name in out.columns:
        if isinstance(out[name].dtype, pd.CategoricalDtype):
            out[name] = out[name].astype(out[name].cat.categories.dtype)
    return out


def same_frame(ours: pd.DataFrame, theirs: pd.DataFrame) -> None:
    """The same columns in the same order and the same values, doubles bit for bit."""
    assert list(ours.columns) == list(theirs.columns)
    pd.testing.assert_frame_equal(
        plain(ours).reset_index(drop=True), theirs.reset_index(drop=True), check_exact=True,
        check_dtype=False,
    )
