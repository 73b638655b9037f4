ROWS = [
    {"name": "no arguments", "args": [], "stdout": b"\n"},
]
