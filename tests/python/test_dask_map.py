"""The Dask example on a local cluster of two workers writes the summary of 'backlaue map'."""
import os
import subprocess
import sys

import pytest

from conftest import CRYSTAL, make_frames, run_map

pytest.importorskip("distributed")


def test_dask_summary_equals_the_command(tmp_path):
    frames = make_frames(str(tmp_path), 24)
    command = run_map(frames, str(tmp_path / "map"))
    assert command.returncode == 0, command.stderr
    example = os.path.join(os.environ["BACKLAUE_EXAMPLES"], "dask_map.py")
    run = subprocess.run([sys.executable, example, *frames, "--crystal", CRYSTAL, "--max-index", "10",
                          "--out", str(tmp_path / "dask"), "--workers", "2"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    with open(tmp_path / "map" / "summary.csv") as a, open(tmp_path / "dask" / "summary.csv") as b:
        assert a.read() == b.read()
