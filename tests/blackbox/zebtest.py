"""Helpers for the black-box tests: a throw-away DOS drive, the built
programs installed on it, and runs of them as a user would start them."""

import os
import shutil
import subprocess
import tempfile
import unittest

BIN_DIR = os.environ.get("ZEB_BIN_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")
BIN_DIR = os.path.abspath(BIN_DIR)
SOURCE_DIR = os.path.abspath(os.environ.get("ZEB_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", ".."))


def sjis(text):
    """The Shift_JIS bytes of a text, as ZEB writes them."""
    return text.encode("cp932")


def crlf(text):
    """Shift_JIS bytes of a text with every LF stored as CR LF."""
    return sjis(text).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


class Drive:
    """A temporary directory serving as drive C:, with the system installed
    as C:\\NET\\ZEB.EXE. Use as a context manager or call close()."""

    def __init__(self, letter="C"):
        self.letter = letter
        self.root = tempfile.mkdtemp(prefix="zeb-drive-")
        self.net = os.path.join(self.root, "NET")
        os.makedirs(self.net)
        self.program = os.path.join(self.net, "ZEB.EXE")
        shutil.copy(os.path.join(BIN_DIR, "zeb"), self.program)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def host(self, dos_path):
        """Host path of a path on this drive, given as 'DIR\\FILE' or
        'C:\\DIR\\FILE'."""
        if len(dos_path) >= 2 and dos_path[1] == ":":
            dos_path = dos_path[2:]
        return os.path.join(self.root, dos_path.lstrip("\\/").replace("\\", "/"))

    def write(self, dos_path, data):
        path = self.host(dos_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else crlf(data))
        return path

    def read(self, dos_path):
        with open(self.host(dos_path), "rb") as f:
            return f.read()

    def exists(self, dos_path):
        return os.path.lexists(self.host(dos_path))

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C",
            "ZEB_DRIVE_" + self.letter: self.root,
            "TEMP": os.path.join(self.root, "TEMP"),
        }
        os.makedirs(env["TEMP"], exist_ok=True)
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run(self, *args, cwd=None, stdin=b"", env=None, program=None, timeout=60):
        """Runs the installed program; returns (status, stdout, stderr) bytes."""
        proc = subprocess.run(
            [program or self.program, *args],
            cwd=cwd or self.root,
            input=stdin,
            env=env or self.env(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )
        return proc.returncode, proc.stdout, proc.stderr


def banner(program_name="ZEB.EXE"):
    """The banner line on the error stream, as bytes on a DOS console."""
    return sjis("TEEN 専用 WEB ページ更新チェックツール %s v1.01\n" % program_name)


def main():
    unittest.main(verbosity=2)
