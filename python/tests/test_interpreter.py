"""A good citizen of the interpreter: other threads run while a batch does, Ctrl-C stops it
at once and leaves no thread behind, and a large per-run batch takes its arrays' memory."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import tesmara

ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))


def test_two_threads_batch_at_once_and_python_goes_on():
    results = {}
    seen = {"ticks": 0}

    def batch(name, seed):
        results[name] = tesmara.batch(runs=150_000, seed=seed, rate="all", threads=2,
                                      progress=False)

    workers = [threading.Thread(target=batch, args=(n, s)) for n, s in (("a", 1), ("b", 2))]
    for worker in workers:
        worker.start()
    # The interpreter stays free: this loop runs while both batches do.
    while any(worker.is_alive() for worker in workers):
        seen["ticks"] += 1
        time.sleep(0.005)
    for worker in workers:
        worker.join()
    assert seen["ticks"] > 20
    alone = tesmara.batch(runs=150_000, seed=2, rate="all", threads=3)
    assert results["b"].equals(alone)
    assert not results["a"].equals(results["b"])


def test_progress_reports_every_run(capsys, monkeypatch):
    import builtins

    real_import = builtins.__import__

    def without_tqdm(name, *args, **kwargs):
        if name.startswith("tqdm"):
            raise ImportError(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", without_tqdm)
    tesmara.batch(runs=20_000, seed=1, rate=[10, 40], progress=True)
    line = capsys.readouterr().err
    assert line.endswith("100 % (40000 of 40000 runs)\n")


CHILD = textwrap.dedent(
    """
    import os, signal, sys, threading, time
    import tesmara
    # A process started in the background may inherit Ctrl-C ignored; an interpreter at
    # a terminal or in a notebook has Python's own handler, which is what is tried here.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    def threads():
        return len(os.listdir("/proc/self/task"))
    before = threads()
    print("started", flush=True)
    try:
        tesmara.batch(runs=10**9, seed=1, rate="all", threads=4, max_work=10**15)
    except KeyboardInterrupt:
        stopped = time.monotonic()
        print("interrupted", before, threads(), flush=True)
    """
)


def test_ctrl_c_raises_keyboard_interrupt_and_stops_every_thread():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=ENV)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)  # the batch is under way
        child.send_signal(signal.SIGINT)
        # The batch asked for would run for hours: ending at all shows that it was stopped.
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    word, before, after = out.split()
    assert word == "interrupted"
    assert after == before, "a thread of the batch outlived it"
    assert child.returncode == 0


MEMORY = textwrap.dedent(
    """
    import resource, tesmara
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    summary, rows = tesmara.batch(runs=400_000, seed=1, rate=[10, 40], per_run=True)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(len(rows), rows.memory_usage(deep=True).sum(), (peak - base) * 1024)
    """
)


def test_a_large_per_run_batch_takes_its_columns_memory_and_no_text():
    out = subprocess.run([sys.executable, "-c", MEMORY], capture_output=True, text=True, env=ENV,
                         check=True).stdout
    rows, frame_bytes, grown = map(int, out.split())
    assert rows == 400_000 * 2 * 5 * 2
    # run, seed, out_size, period, group, no_data, nine categorical parameters, three doubles.
    assert frame_bytes / rows < 56
    # The arrays handed over as they are: the peak is about the frame, nowhere near the
    # CSV's 75 bytes a row, let alone pandas parsing it.
    assert grown / rows < 90
