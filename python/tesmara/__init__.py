"""Tesmara in Python: the experiment engine of the companion ``tesmara``, results as DataFrames.

The functions take the companion's arguments by the same names and give the same numbers:
``tesmara.batch(runs=1000, seed=1, rate=[10, 40])`` is ``tesmara batch --runs 1000 --seed 1
--rate 10,40 --format csv``, its summary a pandas DataFrame holding exactly the doubles of
that CSV. A parameter takes a value, a list of values, or a text as on the command line (a
list ``"10,40"``, a range ``"0.1:0.5:0.1"``, ``"all"``).

    run       one run, exactly as the window performs it
    batch     many runs per condition, summarised (and their per-run rows)
    seeds     the seed of each run of a batch
    merge     the summary of a batch from the partial results of all its shards
    sample    the points of an experimental design, for batch(design=...)
    analyze   the sensitivity indices of a design's outputs (Sobol's, Morris's)
    fit       which values of some parameters reproduce observed targets (ABC-SMC, rejection)
"""

from __future__ import annotations

import io
import json
import math
import numbers
import os
import sys
import textwrap
from dataclasses import dataclass
from typing import Any, Callable, Iterable, Mapping, NamedTuple, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _tesmara

__version__: str = _tesmara.__version__

__all__ = [
    "__version__",
    "PARAMETERS",
    "STATISTICS",
    "Run",
    "BatchResult",
    "run",
    "batch",
    "seeds",
    "merge",
    "sample",
    "analyze",
    "fit",
    "Fit",
]

_PARAMETER_ROWS = _tesmara.parameters()
#: The model's parameters in the order of every column, with their defaults.
PARAMETERS: dict = {row["name"]: row["default"] for row in _PARAMETER_ROWS}
#: The statistics of a perceived distribution that ``stats=`` names, with their captions.
STATISTICS: dict = dict(_tesmara.statistics())
_GROUPS = list(_tesmara.group_words)  # ingroup, outgroup, difference

Scalar = Union[str, int, float]
ParameterValue = Union[Scalar, Sequence[Scalar], range, np.ndarray]


def _word(value: Any, name: str) -> str:
    """One value as the command line writes it: a whole float as a whole number, every other
    float as the shortest text that reads back as the same double."""
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, bool) or not isinstance(value, (str, numbers.Real)):
        raise ValueError(f"{name}={value!r}: not a value (accepted: a number, a word, or a list)")
    if isinstance(value, str):
        return value
    if isinstance(value, numbers.Integral):
        return str(int(value))
    number = float(value)
    if math.isfinite(number) and number.is_integer() and abs(number) < 2**53:
        return str(int(number))
    return repr(number)


def _words(value: ParameterValue, name: str) -> str:
    """A parameter's value, list or range as the command line takes it."""
    if isinstance(value, (str, numbers.Real, np.generic)):
        return _word(value, name)
    if isinstance(value, (Sequence, range, np.ndarray, pd.Series, pd.Index)):
        items = [_word(v, name) for v in value]
        if not items:
            raise ValueError(f"{name}=[]: an empty list (accepted: one value or more)")
        return ",".join(items)
    return _word(value, name)


def _parameter_words(parameters: Mapping[str, Any]) -> dict:
    return {name: _words(value, name) for name, value in parameters.items() if value is not None}


def _stats_words(stats: Optional[Union[str, Sequence[str]]]) -> Optional[str]:
    if stats is None:
        return None
    if isinstance(stats, str):
        return stats
    return ",".join(str(s) for s in stats)


def _whole(value: Any, name: str, low: int, high: int) -> int:
    """A whole number from low to high, refused as the command line refuses it."""
    if isinstance(value, np.integer):
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"--{name}: must be a whole number from {low} to {high}, not '{value}'")
    return value


def _categorical(values: Sequence, codes: np.ndarray) -> pd.Categorical:
    """A column of a few values by their codes, the values in order of first appearance."""
    categories = list(dict.fromkeys(values))
    where = {v: i for i, v in enumerate(categories)}
    per_code = np.array([where[v] for v in values], dtype=np.int32)
    return pd.Categorical.from_codes(per_code[codes], categories=categories)


def _parameter_columns(conditions: list, condition: np.ndarray, categorical: bool) -> dict:
    """The nine parameter columns and out_size of each row, from its condition's place."""
    columns = {}
    for i, row in enumerate(_PARAMETER_ROWS):
        values = [c[0][i] for c in conditions]
        if categorical or row["kind"] == "shares":
            columns[row["name"]] = _categorical(values, condition)
        else:
            dtype = np.int64 if row["kind"] == "whole" else np.float64
            columns[row["name"]] = np.asarray(values, dtype=dtype)[condition]
    sizes = np.asarray([c[1] for c in conditions], dtype=np.int64)
    columns["out_size"] = sizes[condition]
    return columns


def _summary_frame(result: dict) -> pd.DataFrame:
    """The summary as ``batch --format csv`` writes it, column for column."""
    summary = result["summary"]
    frame = {}
    if "point" in summary:
        frame["point"] = summary["point"].astype(np.int64)
    frame.update(_parameter_columns(result["conditions"], summary["condition"], categorical=False))
    frame["period"] = summary["period"].astype(np.int64)
    frame["group"] = pd.Categorical.from_codes(summary["group"].astype(np.int8) - 1, _GROUPS)
    for name in ("runs", "with_data"):
        frame[name] = summary[name].astype(np.int64)
    for name, column in summary.items():
        if name not in ("point", "condition", "period", "group", "runs", "with_data"):
            frame[name] = column
    out = pd.DataFrame(frame)
    out.attrs["seed"] = result["seed"]
    out.attrs["version"] = __version__
    return out


def _per_run_frame(result: dict) -> pd.DataFrame:
    """The per-run rows, column by column from the engine's arrays: parameters, group and
    dist as categories, so that a row takes about 60 bytes."""
    rows = result["per_run"]
    frame = {"point": rows["point"].astype(np.int64)} if "point" in rows else {}
    frame.update({"run": rows["run"], "seed": rows["seed"]})
    frame.update(_parameter_columns(result["conditions"], rows["condition"], categorical=True))
    frame["out_size"] = frame["out_size"].astype(np.int16)
    frame["period"] = rows["period"]
    frame["group"] = pd.Categorical.from_codes(rows["group"].astype(np.int8) - 1, _GROUPS[:2])
    frame["no_data"] = rows["no_data"].view(np.bool_)
    for name, column in rows.items():
        if name not in frame and name != "condition":
            frame[name] = column
    return pd.DataFrame(frame, copy=False)


class _Progress:
    """A bar while a batch runs: tqdm's (its notebook widget in Jupyter) where installed, or
    one line on standard error."""

    def __init__(self) -> None:
        self.bar = None
        self.shown = -1
        try:
            from tqdm.auto import tqdm
        except ImportError:
            self.tqdm = None
        else:
            self.tqdm = tqdm

    def __call__(self, done: int, total: int) -> None:
        if self.tqdm is not None:
            if self.bar is None:
                self.bar = self.tqdm(total=total, unit="runs", unit_scale=True, desc="tesmara batch")
            self.bar.update(done - self.bar.n)
            return
        percent = 100 * done // max(total, 1)
        if percent != self.shown:
            self.shown = percent
            sys.stderr.write(f"\rtesmara batch: {percent:3d} % ({done} of {total} runs)")
            sys.stderr.flush()

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        elif self.shown >= 0:
            sys.stderr.write("\n")
            sys.stderr.flush()


@dataclass
class Run:
    """One run: its seed, parameters, the outgroup's size, and its periods.

    ``periods`` has a row per period and group (ingroup, outgroup): ``period``, ``group``,
    ``draws``, ``mem_count``, ``no_data``, the statistics and the perceived shares ``p1`` ..
    ``p7`` (NaN where the group had no data), as ``tesmara run --format csv``. With
    ``trace=True``, ``people`` has a row per period and person: ``person`` (1-based),
    ``group``, ``value``, and whether the person was ``met`` and ``kept``.
    """

    seed: int
    parameters: dict
    out_size: int
    periods: pd.DataFrame
    people: Optional[pd.DataFrame] = None


class BatchResult(NamedTuple):
    """A batch's summary and, when asked for, its per-run rows."""

    summary: pd.DataFrame
    per_run: Optional[pd.DataFrame]


def run(
    seed: Optional[int] = None,
    *,
    trace: bool = False,
    stats: Optional[Union[str, Sequence[str]]] = None,
    **parameters: Scalar,
) -> Run:
    """One run, exactly as the window performs it (``tesmara run``).

    seed        seed 0..4294967295 (default: from the clock)
    trace       also the persons drawn, met and kept in every period (``Run.people``)
    stats       statistics of the perceived distributions, a list of {statistics}
                (default: M, Pd, Var)
{parameters}
    Returns a :class:`Run`. Bad input raises ValueError with the companion's message.
    """
    if seed is not None:
        seed = _whole(seed, "seed", 0, 2**32 - 1)
    result = _tesmara.run(_parameter_words(parameters), seed, bool(trace), _stats_words(stats))
    periods = dict(result["periods"])
    periods["period"] = periods["period"].astype(np.int64)
    periods["group"] = pd.Categorical.from_codes(periods["group"].astype(np.int8) - 1, _GROUPS[:2])
    periods["draws"] = periods["draws"].astype(np.int64)
    periods["mem_count"] = periods["mem_count"].astype(np.int64)
    periods["no_data"] = periods["no_data"].view(np.bool_)
    people = None
    if "people" in result:
        people = pd.DataFrame(result["people"])
        people["period"] = people["period"].astype(np.int64)
        people["group"] = pd.Categorical.from_codes(
            people["group"].to_numpy().astype(np.int8) - 1, _GROUPS[:2]
        )
        people["met"] = people["met"].astype(bool)
        people["kept"] = people["kept"].astype(bool)
    names = list(PARAMETERS)
    return Run(
        seed=int(result["seed"]),
        parameters=dict(zip(names, result["condition"])),
        out_size=int(result["out_size"]),
        periods=pd.DataFrame(periods),
        people=people,
    )


def _design_csv(design: Any) -> str:
    """A design as ``batch --design FILE`` reads it: a header of the parameters it varies,
    then a row per point, each value written as the command line writes it."""
    if not isinstance(design, pd.DataFrame):
        design = pd.DataFrame(list(design))
    names = [str(name) for name in design.columns]
    lines = [",".join(names)]
    for row in design.itertuples(index=False):
        lines.append(",".join(_word(value, name) for name, value in zip(names, row)))
    return "\n".join(lines) + "\n"


def batch(
    runs: int,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    stats: Optional[Union[str, Sequence[str]]] = None,
    design: Optional[Union[pd.DataFrame, Iterable[Mapping[str, Scalar]]]] = None,
    *,
    per_run: bool = False,
    per_run_shares: bool = False,
    per_run_periods: Optional[Union[int, Sequence[int]]] = None,
    skip_impossible: bool = False,
    max_work: int = 10**11,
    progress: bool = False,
    **parameters: ParameterValue,
) -> Union[pd.DataFrame, BatchResult]:
    """Many runs per condition, summarised (``tesmara batch --format csv``).

    runs        runs per condition, 1 or more
    seed        SplitMix64 state the run seeds come from (default: clock); run i of every
                condition takes the same seed (see seeds)
    threads     worker threads (default: one per core); any number gives the same numbers
    stats       statistics of the perceived distributions, a list of {statistics}
                (default: M, Pd, Var)
    design      a DataFrame of points (as sample gives them), one condition per row: a column
                per parameter it varies, the others at their defaults or the one value given
                (instead of the crossing of the parameters' lists); the summary gains a
                ``point`` column first, the row of the design, as ``batch --design`` writes;
                so do the per-run rows
    per_run     also the per-run rows, as ``--per-run`` writes them: one per run, condition,
                period and group, built from arrays; parameters, group and dist categorical
    per_run_shares   also each group's perceived shares p1..p7 in the per-run rows
    per_run_periods  keep the per-run rows of these periods only (e.g. 5, or [1, 5])
    skip_impossible  run the cells of a crossing the model can run and leave out those it
                cannot (a rate that leaves nobody in a group at its persons)
    max_work    refuse a batch that simulates more person-periods than this (default 10^11)
    progress    show a progress bar (tqdm where installed, in Jupyter too; else a text line)

    Each model parameter takes a value, a list, or a text as on the command line (a list
    "a,b", a range "start:stop:step", "all"); the conditions are the product of the lists,
    the last parameter varying fastest:
{parameters}
    Returns the summary as a DataFrame, a row per condition, period and group (ingroup,
    outgroup, difference), with the columns and the very doubles of the CSV (NaN where the
    CSV's cell is empty); with per_run=True a BatchResult (summary, per_run). The summary's
    ``attrs`` hold the seed and the version. Bad input raises ValueError with the
    companion's message; Ctrl-C stops every thread of the batch and raises
    KeyboardInterrupt.
    """
    runs = _whole(runs, "runs", 1, _tesmara.max_runs)
    if seed is None:
        seed = _tesmara.clock_seed()
    seed = _whole(seed, "seed", 0, 2**64 - 1)
    if threads is None:
        threads = os.cpu_count() or 1
    threads = _whole(threads, "threads", 1, 1024)
    max_work = _whole(max_work, "max-work", 1, 2**64 - 1)
    if per_run_periods is None:
        periods: list = []
    elif isinstance(per_run_periods, numbers.Integral):
        periods = [_whole(per_run_periods, "per_run_periods", 1, 1000)]
    else:
        periods = [_whole(p, "per_run_periods", 1, 1000) for p in per_run_periods]
    points = _design_csv(design) if design is not None else None
    bar = _Progress() if progress else None
    try:
        result = _tesmara.batch(
            _parameter_words(parameters),
            points,
            runs,
            seed,
            threads,
            _stats_words(stats),
            bool(skip_impossible),
            bool(per_run or per_run_shares or per_run_periods is not None),
            bool(per_run_shares),
            periods,
            max_work,
            bar,
        )
    finally:
        if bar is not None:
            bar.close()
    summary = _summary_frame(result)
    summary.attrs["skipped"] = [dict(zip(PARAMETERS, c[0])) for c in result["impossible"]]
    if "per_run" not in result:
        return summary
    return BatchResult(summary, _per_run_frame(result))


def seeds(seed: int, runs: int) -> pd.DataFrame:
    """The seed of each run of a batch, as run,seed (``tesmara seeds``):
    ``tesmara.run(seed=...)`` with the same parameters replays any of them.

    seed        the batch's seed
    runs        the batch's runs
    """
    seed = _whole(seed, "seed", 0, 2**64 - 1)
    runs = _whole(runs, "runs", 1, _tesmara.max_runs)
    values = _tesmara.seeds(seed, runs)
    return pd.DataFrame({"run": np.arange(runs, dtype=np.int64), "seed": values})


def merge(
    parts: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]],
    stats: Optional[Union[str, Sequence[str]]] = None,
) -> pd.DataFrame:
    """The summary of a batch from the partial results of all its shards (``tesmara
    merge``), exactly the summary the unsharded batch gives.

    parts       the partial results (files written by ``batch --shard K/N``), in any order
    stats       statistics, all the parts hold by default; these must be among them

    A file that cannot be read raises OSError; a part of another experiment, a shard given
    twice or missing, a damaged or foreign file, ValueError naming the file.
    """
    if isinstance(parts, (str, os.PathLike)):
        parts = [parts]
    files = [os.fspath(p) for p in parts]
    if not files:
        raise ValueError("merge needs the partial results (accepted: one file or more)")
    for name in files:
        with open(name, "rb"):
            pass
    result = _tesmara.merge(files, _stats_words(stats))
    return _summary_frame(result)


def _space_words(params: Union[Mapping[str, Any], Sequence[str]]) -> list:
    """A design's ranges as ``--param`` takes them: NAME=LOW:HIGH for an interval (a pair),
    NAME=v1,v2,... for choices (a list), or the words after the name as given."""
    if isinstance(params, Mapping):
        out = []
        for name, value in params.items():
            if isinstance(value, tuple) and len(value) == 2:
                out.append(f"{name}={_word(value[0], name)}:{_word(value[1], name)}")
            else:
                out.append(f"{name}={_words(value, name)}")
        return out
    if isinstance(params, str):
        return [params]
    return [str(p) for p in params]


def _optional_whole(value: Any, name: str, low: int, high: int) -> Optional[int]:
    return None if value is None else _whole(value, name, low, high)


def sample(
    method: str,
    params: Union[Mapping[str, Any], Sequence[str]],
    n: Optional[int] = None,
    seed: Optional[int] = None,
    *,
    scramble: bool = False,
    second_order: bool = False,
    levels: Optional[int] = None,
    candidates: Optional[int] = None,
    skip_impossible: bool = False,
) -> pd.DataFrame:
    """The points of an experimental design (``tesmara sample``), for batch(design=...).

    method      the design: lhs (a Latin hypercube of n points), sobol (Saltelli's scheme over
                a Sobol' sequence: n groups), morris (n trajectories of one-at-a-time steps),
                grid (the full product of the levels)
    params      the parameters the design varies: {"forget": (0, 0.5)} for an interval (whole
                numbers for persons and periods), {"rate": [10, 40]} or {"dist": "all"} for
                choices; or a list of "NAME=LOW:HIGH" / "NAME=v1,v2" as --param takes them
    n           lhs: points; sobol: groups of d + 2 points (2d + 2 with second_order), a
                power of 2 for balance; morris: trajectories of d + 1 points
    seed        SplitMix64 state of the design's draws (lhs, morris, sobol with scramble)
    scramble    sobol: Owen-scrambled with the seed instead of the sequence's own points
    second_order  sobol: B_A^(i) points too, for the second-order indices S2
    levels      morris: the grid's p levels, even (default 4); grid: the levels of an
                interval (default 5)
    candidates  morris: draw this many trajectories and keep the n most spread out
    skip_impossible  lhs, grid: leave out the points whose rate leaves nobody in a group
                (listed in ``attrs["skipped"]``) instead of refusing the design

    Returns a DataFrame, a column per parameter and a row per point, the values of the CSV
    that ``tesmara sample`` writes.
    """
    result = _tesmara.sample(
        _space_words(params),
        str(method),
        _optional_whole(n, "n", 1, 1_000_000),
        _optional_whole(seed, "seed", 0, 2**64 - 1),
        bool(scramble),
        bool(second_order),
        _optional_whole(levels, "levels", 2, _tesmara.max_conditions),
        _optional_whole(candidates, "candidates", 2, 1000),
        bool(skip_impossible),
    )
    frame = pd.DataFrame(result["columns"])
    for row in _PARAMETER_ROWS:
        name = row["name"]
        if name in frame and row["kind"] != "shares":
            frame[name] = frame[name].astype(np.int64 if row["kind"] == "whole" else np.float64)
    frame.attrs["skipped"] = list(result["skipped"])
    return frame


def analyze(
    design: pd.DataFrame,
    method: str,
    summary: Optional[pd.DataFrame] = None,
    outputs: Optional[Union[Sequence[float], np.ndarray, pd.Series]] = None,
    *,
    params: Optional[Union[Mapping[str, Any], Sequence[str]]] = None,
    second_order: bool = False,
    stat: Optional[str] = None,
    group: Optional[str] = None,
    period: Optional[int] = None,
    bootstrap: int = 1000,
    seed: int = 0,
) -> pd.DataFrame:
    """The sensitivity indices of a design's outputs (``tesmara analyze --format csv``):
    Sobol's S1, ST (and S2), or Morris's mu, mu* and sigma.

    design      the design, as sample gave it
    method      the design's method: sobol or morris
    summary     the summary of batch(design=design), or
    outputs     instead of a summary, one output per point, in the design's order (a Series
                names its column by its name)
    params      the design's ranges, as sample was given them (morris needs them)
    second_order  sobol: the design has B_A^(i) points; also the second-order indices S2
    stat        the summary's statistic (default: each)
    group       the summary's group: ingroup, outgroup or difference (default: each)
    period      the summary's period (default: each)
    bootstrap   resamples for the 95 % intervals (default 1000; 0 for none)
    seed        SplitMix64 state of the resamples (default 0)

    Returns a DataFrame in long form: stat, group, period, index, parameter, other, value,
    conf, as the command's CSV.
    """
    if (summary is None) == (outputs is None):
        raise ValueError("analyze takes one of summary= (of batch over the design) and outputs=")
    column = "output"
    values = None
    text = None
    if outputs is not None:
        if isinstance(outputs, pd.Series) and outputs.name is not None:
            column = str(outputs.name)
        values = [float(v) for v in np.asarray(outputs, dtype=np.float64)]
    else:
        text = summary.to_csv(index=False)
    csv = _tesmara.analyze(
        _design_csv(design),
        str(method),
        _space_words(params) if params is not None else [],
        bool(second_order),
        text,
        values,
        column,
        "" if stat is None else str(stat),
        "" if group is None else str(group),
        _optional_whole(period, "period", 1, 1000),
        _whole(bootstrap, "bootstrap", 0, 100_000),
        _whole(seed, "seed", 0, 2**64 - 1),
    )
    # The few rows come from the engine's own writer of the command's CSV, so that its
    # layout has one place; every real reads back as the same double.
    return pd.read_csv(io.StringIO(csv), float_precision="round_trip")


@dataclass
class Fit:
    """What a fit found, as the files of ``tesmara fit --output DIR``: ``posterior`` (the last
    population: particle, weight, distance, the fitted parameters, the means of each particle's
    runs per target), ``summary`` (per parameter: its prior, the weighted mean, median and the
    50 % and 90 % credible intervals), ``generations`` (tolerance, candidates, acceptance, ess,
    runs), ``record`` (fit.json as a dict), ``text`` (what the command prints) and why it
    ``stopped``."""

    posterior: pd.DataFrame
    summary: pd.DataFrame
    generations: pd.DataFrame
    record: dict
    text: str
    stopped: str


def _csv_frame(text: str) -> pd.DataFrame:
    return pd.read_csv(io.StringIO(text), float_precision="round_trip")


def _observed_csv(observed: Any) -> tuple:
    """The targets' CSV text and the name its messages give: a DataFrame's rows, or a file."""
    if isinstance(observed, pd.DataFrame):
        return observed.to_csv(index=False), "observed"
    name = os.fspath(observed)
    with open(name, "rb") as file:
        return file.read().decode("utf-8", errors="replace"), name


def fit(
    observed: Union[pd.DataFrame, str, os.PathLike],
    params: Union[Mapping[str, Any], Sequence[str]],
    runs: int = 100,
    particles: int = 200,
    method: str = "smc",
    budget: Optional[int] = None,
    *,
    min_acceptance: float = 0.02,
    tolerance: float = 0.0,
    generations: int = 20,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    max_work: int = 5_000_000_000,
    progress: bool = False,
    **parameters: Scalar,
) -> Fit:
    """Which values of some parameters reproduce observed targets (``tesmara fit``):
    approximate Bayesian computation, every particle a batch of ``runs`` runs.

    observed    the targets: a DataFrame (or a CSV file) with the columns period, group
                (ingroup, outgroup, difference), statistic, value and optionally sd, the
                value's standard error
    params      the parameters to fit and their uniform priors: {"forget": (0, 0.6)} for an
                interval, {"persons": [10, 20]} for choices; or "NAME=LOW:HIGH" words
    runs        runs per particle, whose means meet the targets (default 100)
    particles   particles of each population (default 200)
    method      smc (the default) or rejection
    budget      simulated runs at most over the whole fit (default 50 x particles x runs)
    min_acceptance  end after a generation that accepts fewer of its candidates (0.02)
    tolerance   end after a generation at or below this distance (default: none)
    generations generations after the draw from the prior, at most (default 20)
    seed        the seed every particle's runs come from (default: clock)
    threads     worker threads (default: one per core); the outputs do not depend on them
    max_work    refuse a fit that may simulate more person-periods (default 5 x 10^9)
    progress    show a progress bar over the budget's runs

    Every other model parameter is fixed at one value, as batch takes it (rate=20).
    Returns a :class:`Fit`. Ctrl-C stops the fit and raises KeyboardInterrupt.
    """
    text, name = _observed_csv(observed)
    if seed is None:
        seed = _tesmara.clock_seed()
    if threads is None:
        threads = os.cpu_count() or 1
    bar = _Progress() if progress else None
    try:
        result = _tesmara.fit(
            text,
            name,
            _space_words(params),
            _parameter_words(parameters),
            _whole(runs, "runs", 1, _tesmara.max_runs),
            _whole(particles, "particles", 2, _tesmara.max_fit_particles),
            str(method),
            _optional_whole(budget, "budget", 1, _tesmara.max_runs),
            float(min_acceptance),
            float(tolerance),
            _whole(generations, "generations", 1, _tesmara.max_fit_generations),
            _whole(seed, "seed", 0, 2**64 - 1),
            _whole(threads, "threads", 1, 1024),
            _whole(max_work, "max-work", 1, 2**64 - 1),
            "tesmara.fit (Python)",
            bar,
        )
    finally:
        if bar is not None:
            bar.close()
    return Fit(
        posterior=_csv_frame(result["posterior"]),
        summary=_csv_frame(result["summary"]),
        generations=_csv_frame(result["generations"]),
        record=json.loads(result["record"]),
        text=result["text"],
        stopped=result["stopped"],
    )


def _help_of_parameters() -> str:
    """Each parameter as the command's help lists it, wrapped: its meaning, what it
    accepts and its default."""
    lines = []
    for row in _PARAMETER_ROWS:
        text = f"{row['name']:<15} {row['meaning']}: {row['accepted']} [default {row['default']}]"
        lines += textwrap.wrap(text, width=92, initial_indent="    ", subsequent_indent=" " * 20)
    return "\n".join(lines) + "\n"


_STATISTIC_NAMES = ", ".join(STATISTICS)
for _function in (run, batch):
    _function.__doc__ = _function.__doc__.format(
        parameters=_help_of_parameters(), statistics=_STATISTIC_NAMES
    )
del _function
