"""Shared fixtures of the Python tests: the built program, make_film and small synthetic films."""
import os
import subprocess

import pytest

CRYSTAL = "1,3,5.43,5.43,5.43,90,90,90,3"


def make_frames(folder, count, size=512):
    """Silicon frames, each turned a little further, with their calibration beside them."""
    frames = []
    for i in range(count):
        prefix = os.path.join(folder, "f%02d" % i)
        subprocess.run([os.environ["BACKLAUE_MAKE_FILM"], prefix, "--crystal", CRYSTAL, "--max-index", "10",
                        "--plane", "1,1,1", "--rotations", "%g,%g,0" % (1 + 0.5 * i, 2 - 0.25 * i),
                        "--pixel-size", "0.1", "--size", "%d,%d" % (size, size), "--seed", str(i + 1)],
                       check=True, capture_output=True)
        frames.append(prefix + ".tif")
    return frames


def run_map(frames, out, *extra):
    return subprocess.run([os.environ["BACKLAUE_BINARY"], "map", *frames, "--crystal", CRYSTAL, "--max-index", "10",
                           "--out", out, *extra], capture_output=True, text=True)


@pytest.fixture(scope="session")
def frames(tmp_path_factory):
    return make_frames(str(tmp_path_factory.mktemp("frames")), 3)
