"""parvolane.dask against parvolane.apply_rows: a table read from many files
as a Dask DataFrame and decided on a cluster of two worker processes gives,
partition by partition and in order, the rows apply_rows gives for the
whole table in one process, every column but line bit for bit, the
adjustment across the rows included."""

import gzip
import logging
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import parvolane

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import parvolane.dask  # noqa: E402  (only once Dask is known to be there)

COLUMNS = ["s1", "s2", "s3", "s4", "s5"]
# Rows of each file: 5 plain CSV files and 4 gzip-compressed ones, 9
# partitions, 480 rows.
PLAIN_ROWS = [40, 75, 1, 60, 52]
GZIP_ROWS = [70, 33, 91, 58]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def table(rows, seed):
    """p-values, a fifth missing; some rows with fewer than 2, some whose
    AdaFilter selection p-values (n - u + 1) p_(u) exceed 1."""
    rng = np.random.default_rng(seed)
    values = rng.uniform(size=(rows, len(COLUMNS))) ** 3
    values[rng.uniform(size=values.shape) < 0.2] = np.nan
    values[::7] = rng.uniform(0.5, 1.0, size=(len(values[::7]), len(COLUMNS)))
    values[3::11, 1:] = np.nan
    frame = pd.DataFrame(values, columns=COLUMNS)
    frame.insert(0, "id", [f"g{seed:02d}-{i:03d}" for i in range(rows)])
    return frame


def write(frame, path):
    # repr: the shortest text that reads back to the same double.
    text = frame.to_csv(index=False, float_format=repr)
    opener = gzip.open if path.suffix == ".gz" else open
    with opener(path, "wt", encoding="utf-8") as f:
        f.write(text)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("genes")
    plain, compressed = [], []
    for number, rows in enumerate(PLAIN_ROWS + GZIP_ROWS):
        gz = number >= len(PLAIN_ROWS)
        path = folder / (f"part-{number}.csv.gz" if gz else f"part-{number}.csv")
        write(table(rows, number), path)
        (compressed if gz else plain).append(path)
    return plain, compressed


def read(plain, compressed, **kwargs):
    # One reader per compression: read_csv infers it from the first name.
    return dd.concat([dd.read_csv([str(p) for p in paths], blocksize=None, include_path_column=True, **kwargs)
                      for paths in (plain, compressed)])


def whole(plain, compressed):
    return pd.concat([pd.read_csv(p) for p in plain + compressed], ignore_index=True)


def on_scale(frame, log_p):
    """The p-values as -log10 p when log_p asks for it, those of s1 raised to
    the 300th power: many below binary64's range, where the log figures take
    over from the p-values."""
    if log_p is None:
        return frame
    assert log_p == "log10"
    return frame.assign(**{c: -np.log10(frame[c]) * (300 if c == "s1" else 1) for c in COLUMNS})


def same_column(ours, theirs, name):
    assert ours.dtype == theirs.dtype, name
    if ours.dtype == np.float64:
        assert np.array_equal(ours.to_numpy().view("u8"), theirs.to_numpy().view("u8")), name
    else:
        assert ours.isna().tolist() == theirs.isna().tolist(), name
        assert ours[ours.notna()].tolist() == theirs[theirs.notna()].tolist(), name


@pytest.mark.parametrize("kwargs", [
    {},
    {"rho": 0.3, "two_sided": True},
    {"replicated": 2, "pc_method": "simes", "adjust": "bh", "target": 0.1},
    {"replicated": 2, "adjust": "adafilter-bh"},
    {"replicated": 3, "pc_method": "fisher", "adjust": "holm"},
    {"replicated": 2, "adjust": "adafilter-bonferroni", "target": 0.4, "rho": 0.2},
    {"log_p": "log10", "adjust": "bh"},
], ids=repr)
def test_partitions_give_the_rows_of_the_whole_table(client, files, kwargs):
    plain, compressed = files
    frame = on_scale(read(plain, compressed), kwargs.get("log_p"))
    assert frame.npartitions == len(PLAIN_ROWS + GZIP_ROWS)
    out = parvolane.dask.apply_rows(frame, columns=COLUMNS, id="id", **kwargs)
    assert out.npartitions == frame.npartitions

    parts = client.compute(out.to_delayed(), sync=True)
    everything = on_scale(whole(plain, compressed), kwargs.get("log_p"))
    theirs = parvolane.apply_rows(everything.set_index("id")[COLUMNS], **kwargs)
    # Each partition holds its file's rows in their order, counted from 1.
    for part, path in zip(parts, plain + compressed):
        assert part.index.tolist() == pd.read_csv(path)["id"].tolist()
        assert part["line"].tolist() == list(range(1, len(part) + 1))
    ours = pd.concat(parts)
    assert ours.index.tolist() == theirs.index.tolist()
    assert ours.columns.tolist() == theirs.columns.tolist()
    for name in theirs.columns.drop("line"):
        same_column(ours[name], theirs[name], name)
    # The same meta the partitions have.
    assert out.dtypes.to_dict() == theirs.dtypes.to_dict()


def test_the_adjustment_is_not_the_partitions_own(client, files):
    # What the global step prevents: each file adjusted alone differs.
    plain, compressed = files
    kwargs = {"replicated": 2, "adjust": "adafilter-bh"}
    ours = parvolane.dask.apply_rows(read(plain, compressed), columns=COLUMNS, id="id", **kwargs).compute()
    alone = pd.concat([parvolane.apply_rows(pd.read_csv(p).set_index("id")[COLUMNS], **kwargs)
                       for p in plain + compressed])
    for name in ("adjNumber", "adjustedP"):
        assert ours[name].notna().sum() > 100
        assert not ours[name].equals(alone[name]), name


@pytest.mark.parametrize("bad,column,read_kwargs", [
    (1.5, "s3", {}),
    (-0.25, "s1", {}),
    ("abc", "s2", {"dtype": {c: "object" for c in COLUMNS}}),
], ids=["above 1", "below 0", "text"])
def test_a_bad_value_names_its_file_and_line(client, tmp_path, bad, column, read_kwargs):
    plain, compressed = [], []
    for number, rows in enumerate([12, 20, 9, 15]):
        path = tmp_path / (f"part-{number}.csv.gz" if number % 2 else f"part-{number}.csv")
        frame = table(rows, number)
        if number == 3:
            # The file's row 7 is its line 8, under the header.
            frame[column] = frame[column].astype(object)
            frame.loc[6, column] = bad
            bad_file = path
        write(frame, path)
        (compressed if number % 2 else plain).append(path)
    frame = read(plain, compressed, **read_kwargs)
    with pytest.raises(ValueError) as alone:
        parvolane.apply_rows(pd.read_csv(bad_file, **read_kwargs).set_index("id")[COLUMNS])
    place = f"{bad_file}, line 8" + ("" if isinstance(bad, float) else f", column {column!r}")
    with pytest.raises(ValueError) as raised:
        parvolane.dask.apply_rows(frame, columns=COLUMNS, id="id").compute()
    assert str(raised.value) == f"{place}: {alone.value}"
    assert (raised.value.path, raised.value.line) == (str(bad_file), 8)
    if isinstance(bad, float):
        assert str(alone.value).startswith(f"row 7, column {COLUMNS.index(column) + 1}: ")


def test_request_errors_are_raised_at_once(files):
    # Checked on no rows, before any partition is read: no cluster needed.
    plain, compressed = files
    frame = read(plain, compressed)
    with pytest.raises(ValueError) as alone:
        parvolane.apply_rows(pd.DataFrame({"s1": [0.1]}), adjust="fdr")
    with pytest.raises(ValueError) as raised:
        parvolane.dask.apply_rows(frame, columns=COLUMNS, id="id", adjust="fdr")
    assert str(raised.value) == str(alone.value)
    with pytest.raises(TypeError, match="correlation"):
        parvolane.dask.apply_rows(frame, columns=COLUMNS, correlation=np.eye(5))


def test_import_parvolane_imports_no_dask():
    code = "import sys, parvolane; print(sorted(m for m in sys.modules if m.split('.')[0] in ('dask', 'distributed')))"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert run.stdout.strip() == "[]"
