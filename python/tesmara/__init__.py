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
"""

from __future__ import annotations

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
    frame = _parameter_columns(result["conditions"], summary["condition"], categorical=False)
    frame["period"] = summary["period"].astype(np.int64)
    frame["group"] = pd.Categorical.from_codes(summary["group"].astype(np.int8) - 1, _GROUPS)
    for name in ("runs", "with_data"):
        frame[name] = summary[name].astype(np.int64)
    for name, column in summary.items():
        if name not in ("condition", "period", "group", "runs", "with_data"):
            frame[name] = column
    out = pd.DataFrame(frame)
    out.attrs["seed"] = result["seed"]
    out.attrs["version"] = __version__
    return out


def _per_run_frame(result: dict) -> pd.DataFrame:
    """The per-run rows, column by column from the engine's arrays: parameters, group and
    dist as categories, so that a row takes about 60 bytes."""
    rows = result["per_run"]
    frame = {"run": rows["run"], "seed": rows["seed"]}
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


def _design_points(design: Any) -> list:
    """A design's points, each a condition: a DataFrame's rows (a column per parameter
    varied, the others at their defaults) or a list of mappings."""
    if isinstance(design, pd.DataFrame):
        records = design.to_dict("records")
    else:
        records = [dict(point) for point in design]
    return [{name: _word(value, name) for name, value in point.items()} for point in records]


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
    design      a DataFrame of points, one condition per row: a column per parameter, the
                others at their defaults (instead of the crossing of the parameters' lists)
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
    if design is not None and parameters:
        raise ValueError(
            "design= names every condition; give the parameters as its columns, not as "
            f"{', '.join(parameters)}"
        )
    points = _design_points(design) if design is not None else None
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
