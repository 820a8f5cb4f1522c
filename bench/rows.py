"""Rows for the table of bench/run: when BENCH_ROWS names a file, each row is
appended to it as tab-separated cells (figure, this program, reference, ratio,
peak memory)."""
import os


def row(figure, program, reference="", ratio="", peak=""):
    path = os.environ.get("BENCH_ROWS")
    if path:
        with open(path, "a") as f:
            f.write("\t".join([figure, program, reference, ratio, peak]) + "\n")


def mib(kib):
    return f"{kib / 1024:.1f} MiB"
