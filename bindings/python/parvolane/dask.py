"""parvolane.apply_rows on a Dask DataFrame, partition by partition on the workers.

>>> import dask.dataframe as dd, parvolane.dask
>>> genes = dd.read_csv("genes-*.csv.gz", blocksize=None, include_path_column=True)
>>> out = parvolane.dask.apply_rows(genes, id="gene", replicated=2, pc_method="simes", adjust="bh")
>>> out.to_csv("decided-*.csv")

Each output partition holds the rows of its input partition, in their
order, with the columns parvolane.apply_rows gives for a pandas DataFrame;
line counts the partition's rows. An adjustment across the rows (adjust=)
is the one over the whole table: the rows are decided partition by
partition, the adjustment's keys of every row go to one task that adjusts
them together, and each partition takes its rows' adjusted values back, so
every column but line is bit for bit that of apply_rows on the
concatenated table.
"""

import numpy as np
import pandas as pd

import dask
import dask.dataframe as dd

from parvolane import _parvolane

# The adjustment's keys travel beside the decided rows between the passes.
_KEY = "_parvolane_key"
_FILTER = "_parvolane_filter"
# What the global adjustment reads of the rule's arguments.
_ADJUSTMENT_ARGUMENTS = ("adjust", "target", "replicated", "log_p")


def apply_rows(frame, columns=None, id=None, *, path="path", **rule):
    """parvolane.apply_rows on every partition of a Dask DataFrame.

    frame: a dask.dataframe.DataFrame, one row a set of p-values. columns:
    the p-value columns (default: every column but id and path); id: a
    column whose values identify the rows (the result's index and its id
    column, as a pandas DataFrame's index is for apply_rows), or None for
    the partitions' own index. path: the column naming each row's file, as
    dd.read_csv(..., include_path_column=True) adds it; it is left out of
    the p-values and names the file of a bad value. Every other keyword
    argument is apply_rows's (alpha, k_fixed, alpha_fixed, precision,
    replicated, pc_method, adjust, target, rho, two_sided, ...) and goes to
    it as given.

    Returns a lazy dask.dataframe.DataFrame with one partition per input
    partition, the rows in their order, and apply_rows's columns; line
    counts the rows of each partition. With adjust, adjustedP, selected and
    AdaFilter's adjNumber are those of the whole table (see the module's
    documentation). The request is checked at once, on no rows, and raises
    as apply_rows does; a bad value raises ValueError when the result is
    computed, with apply_rows's message after the file and line of the row
    ("genes-3.csv, line 5: row 4, column 2: 1.5 is not a p-value: it is
    above 1."), the line being the row's index + 2 (the header is line 1,
    as when each partition is a whole file: blocksize=None); the error's
    path and line attributes hold them too.
    """
    if not isinstance(frame, dd.DataFrame):
        raise TypeError(f"frame must be a dask.dataframe.DataFrame, not {type(frame).__name__}")
    names = list(frame.columns)
    for name in [id] + ([] if columns is None else list(columns)):
        if name is not None and name not in names:
            raise KeyError(f"{name!r} is not a column of the frame")
    if columns is None:
        columns = [c for c in names if c != id and c != path]
    options = {"columns": list(columns), "id": id, "path": path, "rule": rule}
    if id is not None:
        # The rows are indexed anew, so the input's divisions say nothing.
        frame = frame.clear_divisions()

    # The call on no rows checks the request before anything is computed,
    # and its answer is the result's meta.
    empty_rows, keys, filters = _decided(frame._meta, **options)
    if keys is None:
        return frame.map_partitions(_rows, **options, meta=_rows(frame._meta, **options),
                                    enforce_metadata=False)

    # First pass: each partition's rows with their keys beside them.
    key_columns = [_KEY] if filters is None else [_KEY, _FILTER]
    decided = frame.map_partitions(_keyed, **options, meta=_keyed(frame._meta, **options),
                                   enforce_metadata=False)
    # The global step: every row's key, in order, adjusted at once, the
    # result cut back into the partitions' lengths.
    adjustment = {name: rule[name] for name in _ADJUSTMENT_ARGUMENTS if name in rule}
    adjusted = dask.delayed(_adjusted_parts, pure=True)(decided[key_columns].to_delayed(), adjustment)
    empty_adjusted = _parvolane._adjusted_rows(keys, filters, **adjustment)
    pieces = dd.from_delayed([adjusted[i] for i in range(decided.npartitions)], meta=empty_adjusted,
                             divisions=decided.divisions, verify_meta=False)
    # Second pass: each partition's rows take their adjusted values.
    return decided.map_partitions(_joined, pieces, key_columns=key_columns,
                                  meta=_joined(decided._meta, empty_adjusted, key_columns),
                                  align_dataframes=False, enforce_metadata=False)


def _table(part, columns, id):
    return (part.set_index(id) if id is not None else part)[columns]


def _placed(error, part, columns, path, partition_info):
    """error with the place of its row: the file and line, or the partition and row."""
    row = getattr(error, "line", None)  # apply_rows counts the part's rows from 1
    column = None
    if row is None:
        # A cell that is no number fails the conversion to numbers, which
        # names no row: the first such cell in row order is the one.
        row, column = _first_text(part, columns)
    if row is None:
        return error
    position = row - 1
    index = part.index[position]
    if path in part.columns and isinstance(index, (int, np.integer)):
        file = str(part[path].iloc[position])
        line = int(index) + 2
        where = f"{file}, line {line}"
    else:
        file = line = None
        number = (partition_info or {}).get("number")
        where = f"partition {number}, row {row}" if number is not None else f"row {row}"
    if column is not None:
        where += f", column {column!r}"
    placed = ValueError(f"{where}: {error}")
    placed.path = file
    placed.line = line
    return placed


def _first_text(part, columns):
    first = None
    for name in columns:
        cells = part[name]
        if cells.dtype != object:
            continue
        numbers = pd.to_numeric(cells, errors="coerce")
        bad = np.flatnonzero(cells.notna().to_numpy() & numbers.isna().to_numpy())
        if len(bad) and (first is None or bad[0] < first[0]):
            first = (int(bad[0]), name)
    return (None, None) if first is None else (first[0] + 1, first[1])


def _decided(part, columns, id, path, rule, partition_info=None):
    try:
        return _parvolane._apply_rows_keyed(_table(part, columns, id), **rule)
    except ValueError as error:
        placed = _placed(error, part, columns, path, partition_info)
        if placed is error:
            raise
        raise placed from error


def _rows(part, columns, id, path, rule, partition_info=None):
    # Without an adjustment the rows' own columns are all apply_rows gives.
    return _decided(part, columns, id, path, rule, partition_info)[0]


def _keyed(part, columns, id, path, rule, partition_info=None):
    frame, keys, filters = _decided(part, columns, id, path, rule, partition_info)
    frame[_KEY] = keys
    if filters is not None:
        frame[_FILTER] = filters
    return frame


def _adjusted_parts(parts, adjustment):
    keys = np.concatenate([part[_KEY].to_numpy() for part in parts])
    filters = np.concatenate([part[_FILTER].to_numpy() for part in parts]) if _FILTER in parts[0] else None
    whole = _parvolane._adjusted_rows(keys, filters, **adjustment)
    ends = np.cumsum([len(part) for part in parts])
    return [whole.iloc[end - len(part):end].reset_index(drop=True) for part, end in zip(parts, ends)]


def _joined(part, adjusted, key_columns):
    out = part.drop(columns=key_columns)
    # By position: the ids may repeat, and the pieces are indexed from 0.
    for name in adjusted.columns:
        out[name] = adjusted[name].array
    return out
