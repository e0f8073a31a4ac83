"""The compiled part of tesmara: the experiment engine's functions, results as arrays.

The package's own functions (tesmara.run, tesmara.batch, ...) turn these into DataFrames;
call those. Words are the parameters' values as the command line takes them ("10,40").
"""

from typing import Callable, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np

__version__: str
max_runs: int
max_conditions: int
group_words: List[str]

# One condition: its nine parameter values in table order, and the outgroup's size.
Condition = Tuple[Tuple[object, ...], int]

def parameters() -> List[Dict[str, str]]: ...
def statistics() -> List[Tuple[str, str]]: ...
def clock_seed() -> int: ...
def run(
    words: Mapping[str, str], seed: Optional[int], trace: bool, stats: Optional[str]
) -> Dict[str, object]: ...
def batch(
    words: Mapping[str, str],
    design: Optional[Sequence[Mapping[str, str]]],
    runs: int,
    seed: int,
    threads: int,
    stats: Optional[str],
    skip_impossible: bool,
    per_run: bool,
    per_run_shares: bool,
    per_run_periods: Sequence[int],
    max_work: int,
    progress: Optional[Callable[[int, int], None]],
) -> Dict[str, object]: ...
def seeds(seed: int, runs: int) -> np.ndarray: ...
def merge(files: Sequence[str], stats: Optional[str]) -> Dict[str, object]: ...
