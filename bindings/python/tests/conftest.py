"""The package's tests run its own source against the Linux library on the
stand-in, which the test command names."""


import pytest

import mervakloglib
import standin
from standin import Session

# Test-only hook: the Linux library in place of the DLL that a wheel puts
# beside the package. The packaged loader stays reachable for its own tests.
_packaged_loader = mervakloglib._load_library
mervakloglib._load_library = standin.libraries


@pytest.fixture
def packaged_loader():
    return _packaged_loader


@pytest.fixture
def session():
    with Session(level=3) as opened:
        yield opened


@pytest.fixture
def every_level():
    with Session(level=0) as opened:
        yield opened
