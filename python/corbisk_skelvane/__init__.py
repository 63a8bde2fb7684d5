# The package's functions, text and version come from its compiled
# extension, _corbisk_skelvane (python/module.cpp); their types from the
# stubs beside it.
from ._corbisk_skelvane import InputWarning, __doc__, __version__ as __version__, corbisk, kernel_path, skelvane

__all__ = ["InputWarning", "corbisk", "kernel_path", "skelvane"]
