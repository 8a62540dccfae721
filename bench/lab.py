"""The network lab for the benchmark scripts: each runs itself again inside scripts/netlab."""
import os
import socket
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inside_lab(routed=False):
    # The interfaces of this process's network namespace (/sys may show the host's).
    wanted = {"lo", "lan0"} if routed else {"lo", "lan0", "lan1"}
    return {name for _, name in socket.if_nameindex()} == wanted


def run_inside_lab(build=None, targets=(), routed=False):
    """Returns at once inside the lab. Outside it, builds the targets in the build folder and runs
    the calling script again, with its arguments (and --build, when a build folder is given),
    inside scripts/netlab (its routed lab when routed): it does not return. Exits 1 when the lab
    did not come up."""
    if inside_lab(routed):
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
    layout = ["--routed"] if routed else []
    script = [os.path.abspath(sys.argv[0])] + sys.argv[1:] + extra
    os.execv(netlab, [netlab] + layout + ["--", "/usr/bin/python3"] + script)
