# Statistics of a raw sample file computed with numpy, for the statistics tests.
# Usage: stats_reference.py FILE DTYPE CHANNELS
# Prints per channel: "k min max mean std mad" then "k hist c0 c1 ... c255".
import sys
import numpy as np

path, dtype, channels = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = np.fromfile(path, dtype=dtype).reshape(-1, channels).astype(np.float64)
is_float = dtype == "float32"
finite = np.isfinite(data)
if is_float:
    scale = data[finite].max() if finite.any() else 0.0
else:
    scale = {"uint8": 255.0, "uint16": 65535.0, "uint32": 4294967295.0}[dtype]
for k in range(channels):
    v = data[:, k][finite[:, k]]
    mean = v.mean()
    print(k, repr(v.min()), repr(v.max()), repr(mean), repr(np.sqrt(np.mean((v - mean) ** 2))), repr(np.mean(np.abs(v - mean))))
    hist = np.zeros(256, dtype=np.int64)
    if scale > 0:
        bins = np.clip(np.floor(v / scale * 255), 0, 255).astype(np.int64)
        hist = np.bincount(bins, minlength=256)
    print(k, "hist", " ".join(str(c) for c in hist))
