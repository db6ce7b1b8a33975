import subprocess
import sys
import textwrap

import numpy as np
import pytest


def run_python(code, *args, executable=None, cwd=None):
    """Runs code in a fresh interpreter, so a crash fails the test, not the run."""
    return subprocess.run(
        [executable or sys.executable, "-c", textwrap.dedent(code), *args],
        capture_output=True, text=True, timeout=120, cwd=cwd)


@pytest.fixture
def rng():
    return np.random.default_rng(1234)
