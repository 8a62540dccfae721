"""The network lab for the benchmark scripts: each runs itself again inside scripts/netlab."""
import os
import select
import socket
import subprocess
import sys
import time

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


class Sim:
    """qvclock-sim of the build folder (or the program at path), running until stop()."""

    def __init__(self, build, args, path=None):
        program = path or os.path.join(build, "sim/qvclock-sim")
        self.proc = subprocess.Popen([program] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.stop()
            raise RuntimeError("qvclock-sim did not start: " + self.proc.stderr.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def run_qvclock(build, args):
    """Runs qvclock; returns (exit code, stdout, stderr lines with their arrival times, first
    stdout time, end time, CPU seconds, peak KiB)."""
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "cli/qvclock")] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = b""
    err_lines = []
    first_out = None
    err_buffer = b""
    streams = {proc.stdout.fileno(): "out", proc.stderr.fileno(): "err"}
    while streams:
        ready, _, _ = select.select(list(streams), [], [])
        for fd in ready:
            chunk = os.read(fd, 65536)
            now = time.monotonic()
            if not chunk:
                del streams[fd]
                continue
            if streams[fd] == "out":
                if first_out is None:
                    first_out = now
                out += chunk
            else:
                err_buffer += chunk
                while b"\n" in err_buffer:
                    line, err_buffer = err_buffer.split(b"\n", 1)
                    err_lines.append((line.decode(errors="replace"), now))
    _, status, usage = os.wait4(proc.pid, 0)
    end = time.monotonic()
    code = os.waitstatus_to_exitcode(status)
    return code, out.decode(errors="replace"), err_lines, first_out, end, usage.ru_utime + usage.ru_stime, \
        usage.ru_maxrss, start
