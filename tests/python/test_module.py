"""The Python module: the same steps and results as the commands, without copies of images."""
import csv
import os

import numpy as np
import pytest

import backlaue
from conftest import CRYSTAL, run_map

SETTINGS = {"crystal": CRYSTAL, "max_index": 10}


def summary_rows(folder):
    with open(os.path.join(folder, "summary.csv"), newline="") as f:
        return list(csv.DictReader(f))


def same_cell(text, value):
    if value is None:
        return text == ""
    if isinstance(value, str):
        return text == value
    return float(text) == value


def test_map_frame_gives_the_row_of_the_command(frames, tmp_path):
    bad = tmp_path / "bad.tif"
    bad.write_bytes(b"not an image")
    run = run_map(frames + [str(bad)], str(tmp_path / "out"))
    assert run.returncode == 1, run.stderr
    rows = summary_rows(str(tmp_path / "out"))
    assert [r["frame"] for r in rows] == frames + [str(bad)]
    for path, row in zip(frames + [str(bad)], rows):
        mine = backlaue.map_frame(path, SETTINGS)
        assert list(mine) == list(row)
        for name, text in row.items():
            assert same_cell(text, mine[name]), (name, text, mine[name])
    assert rows[-1]["status"] == "failed"
    assert "is not a TIFF" in rows[-1]["message"]


def test_the_steps_agree_with_map_frame(frames):
    image = backlaue.read_image(frames[0])
    calibration = backlaue.read_calibration(frames[0])
    spots = backlaue.find_spots(image, calibration)
    found = backlaue.index(spots, CRYSTAL, 10, threads=1)
    best = found["orientations"][0]
    row = backlaue.map_frame(frames[0], SETTINGS)
    assert len(spots["x_cm"]) == row["spots"]
    assert best["matched"] == row["matched"]
    assert best["u"].shape == (3, 3)
    refined = backlaue.refine(spots, CRYSTAL, best["u"], max_index=10)
    assert refined["converged"]
    value, sigma = refined["values"]["distance_cm"]
    assert abs(value - 3.0) < 0.01 and 0 < sigma < 0.01
    assert refined["values"]["tilt_x_deg"][1] == "fixed"


def test_read_image_shares_the_program_storage(frames):
    image = backlaue.read_image(frames[0])
    assert image.dtype == np.float32 and image.shape == (512, 512)
    assert not image.flags.owndata and image.base is not None
    calibration = backlaue.read_calibration(frames[0])
    # A foreign array (a copy) is searched alike: the same spots as the program's own storage.
    own = backlaue.find_spots(image, calibration)
    copied = backlaue.find_spots(np.array(image, dtype=np.float64), calibration)
    assert np.array_equal(own["col"], copied["col"])
    view = image[::2, ::2]
    assert backlaue.find_spots(view, calibration)["col"].size >= 0
    del image  # the storage lives on in the view
    assert float(view.sum()) > 0


def test_errors_are_exceptions_with_the_program_messages(tmp_path):
    with pytest.raises(OSError, match="cannot be opened"):
        backlaue.read_image(str(tmp_path / "missing.tif"))
    with pytest.raises(ValueError, match="--crystal is a file or nine values"):
        backlaue.simulate("1,2,3", 10, (1, 1, 1), (0, 0, 0))
    with pytest.raises(ValueError, match="unknown setting spin"):
        backlaue.map_frame("x.tif", dict(SETTINGS, spin=1))
    with pytest.raises(ValueError, match="--max-index is a whole number"):
        backlaue.map_frame("x.tif", dict(SETTINGS, max_index=0))
    with pytest.raises(ValueError, match="missing max-index"):
        backlaue.map_frame("x.tif", {"crystal": CRYSTAL})


def test_simulate_and_the_detector():
    pattern = backlaue.simulate(CRYSTAL, 6, (1, 1, 1), (0, 0, 0))
    assert pattern["h"].size > 10 and pattern["x_cm"].size == pattern["h"].size
    calibration = backlaue.Calibration()
    calibration.pixel_size_mm = 0.1
    calibration.centre_col = calibration.centre_row = 255.5
    normal = backlaue.Detector(calibration, 30.0, 512, 512).pixel_to_normal(300.0, 200.0)
    assert abs(np.linalg.norm(normal) - 1.0) < 1e-9
    with pytest.raises(ValueError):
        calibration.placement = "sideways"


def test_every_function_says_what_it_does():
    for name in ("read_image", "read_calibration", "find_spots", "index", "refine", "simulate", "map_frame",
                 "expand_frames", "write_summary"):
        assert len(getattr(backlaue, name).__doc__) > 80, name
