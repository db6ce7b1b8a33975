import numpy as np
import rastrum

def test_geometry():
    e = rastrum.Encoder(np.zeros((240, 320, 3), np.uint8))
    assert e.get_samples_per_line() == 910
