"""The README's pandas example: a recording straight into a DataFrame."""

import pathlib

import numpy as np
import pandas

import sampledump

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.km01"


def test_dataframe_of_a_recording():
    rows = sampledump.read(DEMO)
    frame = pandas.DataFrame(rows)
    frame["seconds"] = sampledump.seconds(rows)
    assert list(frame.columns) == ["timed", "hour", "minute", "second", "subsecond", "v0", "v1",
                                   "v2", "seconds"]
    assert len(frame) == len(rows) == 70
    assert frame["v0"].dtype == np.int16 and frame["timed"].dtype == np.bool_
    # The first timed line of the demo is "17:20:05.6038\t74\t-46\t12".
    first = frame[frame["timed"]].iloc[0]
    assert (first["hour"], first["minute"], first["second"], first["subsecond"]) == (17, 20, 5, 6038)
    assert (first["v0"], first["v1"], first["v2"]) == (74, -46, 12)
    assert frame["seconds"].isna().sum() == (~frame["timed"]).sum()
