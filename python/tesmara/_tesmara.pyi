"""The compiled part of tesmara: the experiment engine's functions, results as arrays.

The package's own functions (tesmara.run, tesmara.batch, ...) turn these into DataFrames;
call those. Words are the parameters' values as the command line takes them ("10,40"); a design is
the CSV text that batch --design reads.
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
    design: Optional[str],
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
def sample(
    params: Sequence[str],
    method: str,
    n: Optional[int],
    seed: Optional[int],
    scramble: bool,
    second_order: bool,
    levels: Optional[int],
    candidates: Optional[int],
    skip_impossible: bool,
) -> Dict[str, object]: ...
def analyze(
    design: str,
    method: str,
    params: Sequence[str],
    second_order: bool,
    summary: Optional[str],
    outputs: Optional[Sequence[float]],
    column: str,
    stat: str,
    group: str,
    period: Optional[int],
    bootstrap: int,
    seed: int,
) -> str: ...
max_fit_particles: int
max_fit_generations: int

def fit(
    observed: str,
    observed_name: str,
    params: Sequence[str],
    words: Mapping[str, str],
    runs: int,
    particles: int,
    method: str,
    budget: Optional[int],
    min_acceptance: float,
    tolerance: float,
    generations: int,
    seed: int,
    threads: int,
    max_work: int,
    command_line: str,
    progress: Optional[Callable[[int, int], None]],
) -> Dict[str, str]: ...
