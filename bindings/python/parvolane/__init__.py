# The package's functions are the extension's; they are presented as the
# package's own (help() and doctest look for them here). parvolane.dask is
# imported only when asked for, so that `import parvolane` needs no Dask.
from parvolane._parvolane import __doc__, __license__, __version__  # noqa: F401
from parvolane._parvolane import *  # noqa: F401,F403
from parvolane._parvolane import apply, apply_rows, rules, search

for _function in (search, rules, apply, apply_rows):
    _function.__module__ = __name__
del _function

__all__ = ["search", "rules", "apply", "apply_rows"]
