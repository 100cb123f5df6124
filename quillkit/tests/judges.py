"""The slow judges of the tests (an office suite, a CAT tool) run once for
what they are given.

A judge runs in a directory of its own that holds what it reads; what the
directory holds afterwards and the judge's answer are kept under a key of
the command, the tool's files and every byte of that directory. The same
command on the same bytes again (another test of the file, or the next stage
of tools/test.sh, which shares QUILL_JUDGE_CACHE) takes what was kept: the
judge said it of exactly these bytes. Without QUILL_JUDGE_CACHE the answers
are kept for this process only.
"""
import atexit
import hashlib
import json
import os
import shutil
import subprocess
import tempfile

_process_cache = None


def _cache_dir():
    global _process_cache
    shared = os.environ.get("QUILL_JUDGE_CACHE")
    if shared:
        os.makedirs(shared, exist_ok=True)
        return shared
    if _process_cache is None:
        _process_cache = tempfile.mkdtemp(prefix="quill-judges-")
        atexit.register(shutil.rmtree, _process_cache, True)
    return _process_cache


def _identity(path):
    """A tool's file as its path, size and time; a new version is another key."""
    info = os.stat(path)
    return "%s %d %d" % (os.path.realpath(path), info.st_size, info.st_mtime_ns)


def _key(command, workdir):
    h = hashlib.sha256()
    h.update(json.dumps(command).encode())
    tool = shutil.which(command[0])
    for path in [tool] + [a for a in command[1:] if os.path.isabs(a) and os.path.isfile(a)]:
        h.update(b"\0tool\0" + (_identity(path) if path else "missing " + command[0]).encode())
    for top, dirs, files in os.walk(workdir):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            h.update(b"\0file\0" + os.path.relpath(path, workdir).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
        for name in dirs:
            h.update(b"\0dir\0" + os.path.relpath(os.path.join(top, name), workdir).encode())
    return h.hexdigest()


def run(command, workdir, env=None, timeout=None):
    """Runs command in workdir (its paths relative to it), or takes the kept
    result of the same; returns the CompletedProcess (output captured)."""
    kept = os.path.join(_cache_dir(), _key(command, workdir))
    answer = os.path.join(kept, "answer.json")
    if not os.path.exists(answer):
        done = subprocess.run(command, cwd=workdir, env=env, capture_output=True, timeout=timeout)
        if done.returncode != 0:  # a failure is told as it is, and never kept
            return done
        part = tempfile.mkdtemp(prefix="part-", dir=_cache_dir())
        shutil.copytree(workdir, os.path.join(part, "files"), symlinks=True)
        with open(os.path.join(part, "answer.json"), "w") as f:
            json.dump({"returncode": done.returncode, "stdout": done.stdout.decode("latin-1"),
                       "stderr": done.stderr.decode("latin-1")}, f)
        try:
            os.rename(part, kept)
        except OSError:  # another process kept the same first
            shutil.rmtree(part)
        return done
    shutil.rmtree(workdir)
    shutil.copytree(os.path.join(kept, "files"), workdir, symlinks=True)
    with open(answer) as f:
        saved = json.load(f)
    return subprocess.CompletedProcess(command, saved["returncode"], saved["stdout"].encode("latin-1"),
                                       saved["stderr"].encode("latin-1"))
