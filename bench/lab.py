"""The network lab for the benchmark scripts: each runs itself again inside scripts/netlab."""
import os
import socket
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inside_lab():
    # The interfaces of this process's network namespace (/sys may show the host's).
    return {name for _, name in socket.if_nameindex()} == {"lo", "lan0", "lan1"}


def run_inside_lab(build=None, targets=()):
    """Returns at once inside the lab. Outside it, builds the targets in the build folder and runs
    the calling script again, with its arguments (and --build, when a build folder is given),
    inside scripts/netlab: it does not return. Exits 1 when the lab did not come up."""
    if inside_lab():
        return
    if os.environ.get("QV_BENCH_IN_LAB"):
        print("the network lab did not come up", file=sys.stderr)
        sys.exit(1)
    extra = []
    if build is not None:
        if targets:
            subprocess.run(["cmake", "--build", build, "--target", *targets], check=True, stdout=subprocess.DEVNULL)
        extra = ["--build", os.path.abspath(build)]
    os.environ["QV_BENCH_IN_LAB"] = "1"
    netlab = os.path.join(ROOT, "scripts/netlab")
    os.execv(netlab, [netlab, "--", "/usr/bin/python3", os.path.abspath(sys.argv[0])] + sys.argv[1:] + extra)
