"""A row with a misspelled key ("atfer" for "after"), which would pass unseen
if the runner took it: the runner must refuse the table."""
ROWS = [
    {"name": "misspelled key", "args": ["-w", "out", "x"], "stdout": b"",
     "atfer": {"out": b"not what is written\n"}},
]
