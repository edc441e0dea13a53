"""Mathematical-optimisation modelling with a native core."""

from . import _tarnwick
from ._tarnwick import *  # noqa: F401,F403

__version__ = _tarnwick.__version__
__all__ = list(_tarnwick.__all__)
