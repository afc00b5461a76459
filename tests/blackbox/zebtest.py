"""Helpers for the black-box tests: a throw-away DOS drive, the built
programs installed on it, and runs of them as a user would start them."""

import os
import shutil
import subprocess
import sys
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


def _read_expected():
    """The test tree's table of the texts ZEB prints: name -> Shift_JIS."""
    table = {}
    with open(os.path.join(SOURCE_DIR, "tests", "expected_messages.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or "\t" not in line:
                continue
            name, text = line.split("\t", 1)
            text = text.replace("\\\\", "\0").replace("\\n", "\n").replace("\0", "\\")
            table[name] = sjis(text)
    return table


_EXPECTED = _read_expected()


def _as_bytes(part):
    if isinstance(part, bytes):
        return part
    return sjis(str(part))


def expected(name, *parts):
    """The bytes ZEB prints for the message name, each %s or %d in it
    replaced by the next of parts (bytes, text or a number)."""
    import re
    parts = iter(parts)
    return re.sub(rb"%[sd]", lambda m: _as_bytes(next(parts, m.group(0))), _EXPECTED[name])


def expected_start(name):
    """The part of the message name before its first %s or %d."""
    import re
    return re.split(rb"%[sd]", _EXPECTED[name], maxsplit=1)[0]


def crlf(text):
    """Shift_JIS bytes of a text with every LF stored as CR LF."""
    return sjis(text).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def drives_in_memory():
    """Makes the drives made from now on in a file system in memory, where
    the machine has one and TMPDIR names no other place: the program
    forces each write of its files to the disk, which in a test of many
    runs costs more than the runs. A run that is killed or breaks leaves
    the same files there."""
    if "TMPDIR" not in os.environ and os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        tempfile.tempdir = "/dev/shm"


class Drive:
    """A temporary directory serving as drive C:, with the system installed
    as C:\\NET\\ZEB.EXE. Use as a context manager or call close().
    program_of: another drive whose program this one shares, as a second
    name of the same file where the file system allows (for tests that
    make many drives and never change the program)."""

    def __init__(self, letter="C", program_of=None):
        self.letter = letter
        self.root = tempfile.mkdtemp(prefix="zeb-drive-")
        self.net = os.path.join(self.root, "NET")
        os.makedirs(self.net)
        self.program = os.path.join(self.net, "ZEB.EXE")
        if program_of is not None:
            try:
                os.link(program_of.program, self.program)
                return
            except OSError:
                pass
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
            # The colour of the "now checking" lines, which the tests
            # compare byte for byte; without it none goes to a pipe.
            "CLICOLOR_FORCE": "1",
            # Japan time, which the tests' dates are given in; without TZ
            # the machine's own zone holds.
            "TZ": "JST-9",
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
    return expected("BANNER", program_name, "1.01")


def main(jobs=1):
    """Runs the tests of the script. With jobs above 1 and no test named
    on the command line, each test method runs in a process of its own,
    that many at once: the cases of a slow script make their own drives
    and servers, so that nothing but the machine is shared."""
    if jobs <= 1 or len(sys.argv) > 1:
        unittest.main(verbosity=2)
        return
    sys.exit(_run_in_parallel(jobs))


def _test_names(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _test_names(test)
        else:
            yield test.id().split(".", 1)[1]


def _run_in_parallel(jobs):
    """Runs every test of __main__ as `script Class.method`, jobs at a
    time; prints each one's output whole as it ends; returns the exit
    status unittest would."""
    import concurrent.futures
    import signal
    import threading
    import time
    names = list(_test_names(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])))
    script = os.path.abspath(sys.modules["__main__"].__file__)
    procs = set()
    lock = threading.Lock()
    stopping = threading.Event()

    def stop(number, frame):
        # ctest ends a script that runs too long: its cases end with it.
        stopping.set()
        with lock:
            for proc in procs:
                proc.kill()
        sys.exit(128 + number)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def run(name):
        if stopping.is_set():
            return name, -1, b"not started\n", 0.0
        start = time.monotonic()
        proc = subprocess.Popen([sys.executable, script, name], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        with lock:
            procs.add(proc)
        out, _ = proc.communicate()
        with lock:
            procs.discard(proc)
        return name, proc.returncode, out, time.monotonic() - start

    start = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for future in concurrent.futures.as_completed([pool.submit(run, n) for n in names]):
            name, status, out, duration = future.result()
            print("==== %s: %s in %.1f s" % (name, "ok" if status == 0 else "FAILED", duration))
            sys.stdout.flush()
            sys.stdout.buffer.write(out)
            sys.stdout.flush()
            if status != 0:
                failed.append(name)
    print("Ran %d tests in %d processes in %.1f s: %d passed, %d failed"
          % (len(names), min(jobs, len(names)), time.monotonic() - start,
             len(names) - len(failed), len(failed)))
    for name in failed:
        print("FAILED: %s" % name)
    return 1 if failed else 0


# ---- Check runs: a stand-in fetcher, a stand-in browser, a web server, the clock

STAND_INS = os.path.join(SOURCE_DIR, "tests", "stand_ins")


def install_stand_in(stand_in, directory, name):
    """Copies the stand-in program stand_in into directory as name."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    shutil.copy(os.path.join(STAND_INS, stand_in), path)
    os.chmod(path, 0o755)
    return path


class StandInFetcher:
    """An httpget.exe in directory (put it first on PATH) that answers each
    URL from what respond() prepared for the URL's last path component:
    the response header and body files, an exit status, a delay."""

    def __init__(self, directory):
        self.control = os.path.join(directory, "fetcher")
        os.makedirs(self.control, exist_ok=True)
        self.program = install_stand_in("httpget.exe", directory, "httpget.exe")

    def respond(self, key, header=None, body=None, status=0, sleep=0, break_after=False,
                no_cut=False):
        """header and body: bytes for the files, None to leave a file
        unwritten. A header given as str is stored with CR LF line ends.
        break_after: the fetcher sends the run a break once it answered.
        no_cut: it writes over the files without cutting them."""
        if isinstance(header, str):
            header = header.replace("\n", "\r\n").encode("latin-1")
        for part, data in (("header", header), ("body", body), ("status", str(status).encode()),
                           ("sleep", str(sleep).encode()),
                           ("break", b"" if break_after else None),
                           ("notrunc", b"" if no_cut else None)):
            path = os.path.join(self.control, key + "." + part)
            if data is None:
                if os.path.exists(path):
                    os.unlink(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)

    def calls(self):
        """(URL, request header bytes) of every start so far, in order."""
        path = os.path.join(self.control, "calls")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            records = f.read().split(b"\x1e\n")[:-1]
        calls = []
        for record in records:
            url, request = record.split(b"\n", 1)
            calls.append((url.decode("latin-1"), request))
        return calls

    def started_pids(self):
        """The process ids of the fetchers started so far, by key."""
        directory = os.path.join(self.control, "started")
        pids = {}
        for key in os.listdir(directory) if os.path.isdir(directory) else []:
            with open(os.path.join(directory, key)) as f:
                text = f.read().strip()
            if text:
                pids[key] = int(text)
        return pids

    def forget_calls(self):
        path = os.path.join(self.control, "calls")
        if os.path.exists(path):
            os.unlink(path)


class StandInBrowser:
    """An ESEWWW.EXE in directory that records its arguments, one a line,
    and ends with status 7."""

    STATUS = 7

    def __init__(self, directory, name="ESEWWW.EXE"):
        self.program = install_stand_in("browser", directory, name)
        self.record = self.program + ".args"

    def arguments(self):
        """The recorded arguments, or None when the browser never ran."""
        if not os.path.exists(self.record):
            return None
        with open(self.record, "rb") as f:
            return f.read().splitlines()[2:]

    def forget(self):
        if os.path.exists(self.record):
            os.unlink(self.record)


def now_checking(name, url):
    """The two cyan lines the run prints before each fetch."""
    return sjis("\x1b[36mnow checking <%s>\n(%s)\x1b[0m\n" % (name, url))


def closing_counts(count):
    """The count line, the choice line and the prompt of a run with updates."""
    return expected("UPDATED_COUNT", count) + expected("VIEWER_CHOICE") + expected("PROMPT")


NOTHING_DUE = expected("NOTHING_DUE") + expected("BYE")
NOTHING_UPDATED = expected("NOTHING_UPDATED") + expected("BYE")
FETCH_FAILED = expected("FETCH_FAILED")
HTTPGET_FAILED = expected("HTTPGET_FAILED")
# What a page gets whose fetcher ran and could not fetch it.
PAGE_FETCH_FAILED = expected("FETCHER_FAILED_PAGE")


def active_last_checks(settings):
    """The values of the active !LAST_CHECK lines of a settings file."""
    values = []
    for line in settings.split(b"\r\n"):
        if line.upper().startswith(b"!LAST_CHECK"):
            values.append(int(line.split(b"=", 1)[1].strip(), 16))
    return values


def stamped(settings_text, run_time):
    """Settings text in which {check} stands for the run's !LAST_CHECK
    value, as stored (Shift_JIS, CR LF)."""
    return crlf(settings_text.replace("{check}", "%x" % run_time))


def days_passed(path, days):
    """Makes days pass for the settings file at path, as the next run sees
    them: every !LAST_CHECK value in it, active or kept as history, goes
    that many days back (modulo 32 bits, as stored). The programs keep
    the machine's own clock."""
    import re
    with open(path, "rb") as f:
        data = f.read()

    def back(match):
        value = (int(match.group(2), 16) - days * 86400) & 0xFFFFFFFF
        return match.group(1) + b"%x" % value

    with open(path, "wb") as f:
        f.write(re.sub(rb"(!LAST_CHECK\s*=\s*)([0-9A-Fa-f]+)", back, data))


class LoopbackServer:
    """Python's http.server on 127.0.0.1, on a port of its own choosing,
    with handler (given directory when there is one), over TLS when
    tls_context is given."""

    def __init__(self, handler, directory=None, tls_context=None):
        import functools
        import http.server
        import threading
        factory = handler
        if directory is not None:
            factory = functools.partial(handler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), factory)
        if tls_context is not None:
            self.httpd.socket = tls_context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


class SiteServer(LoopbackServer):
    """A LoopbackServer serving directory as http.server does:
    Last-Modified from each file's modification time, 304 to an
    If-Modified-Since not older than it. Records the path and the
    If-Modified-Since value of every request."""

    def __init__(self, directory):
        import http.server
        requests = self.requests = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.append((self.path, self.headers.get("If-Modified-Since")))
                super().do_GET()

        super().__init__(Handler, directory=directory)

    def paths(self):
        """The paths requested so far, in order; forgets them."""
        paths = [path.lstrip("/") for path, _ in self.requests]
        del self.requests[:]
        return paths


class QuickPageServer:
    """The pages the quick fetcher makes, served for real on 127.0.0.1: a
    page at any path, quick_body() of its URL, the Last-Modified value
    date (changed as the test goes), filler, after pause seconds; with
    not_modified, a 304 to an If-Modified-Since of date."""

    def __init__(self, filler, date, pause=0, not_modified=False):
        import http.server
        import threading
        import time
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if pause:
                    time.sleep(pause)
                if not_modified and self.headers.get("If-Modified-Since") == server.date:
                    self.send_response(304)
                    self.end_headers()
                    return
                page = quick_body(server.base + self.path, server.date, filler)
                self.send_response(200)
                self.send_header("Last-Modified", server.date)
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                try:
                    self.wfile.write(page)
                except OSError:
                    pass  # a fetch that was ended early

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.date = date
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def unused_port():
    """A port on 127.0.0.1 on which nothing listens."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_sjis_path(drive, dos_path):
    """Reads a file on drive whose DOS path may hold Shift_JIS names (a
    second byte 0x5C included), given as text."""
    parts = [sjis(part) for part in dos_path.split("\\") if part]
    with open(os.path.join(os.fsencode(drive.root), *parts), "rb") as f:
        return f.read()


def exists_sjis_path(drive, dos_path):
    parts = [sjis(part) for part in dos_path.split("\\") if part]
    return os.path.lexists(os.path.join(os.fsencode(drive.root), *parts))


def one_run_time(test, settings, window):
    """The one value of every active !LAST_CHECK line of a settings file,
    asserted to lie within window (the run's start and end, seconds)."""
    values = set(active_last_checks(settings))
    test.assertEqual(len(values), 1, values)
    value = values.pop()
    test.assertTrue(window[0] <= value <= window[1], (value, window))
    return value


def settings_blocks(settings):
    """A settings file's bytes as (header, [block, ...]): each block from
    its line beginning with '@' up to the next one, line ends included."""
    lines = settings.splitlines(keepends=True)
    starts = [i for i, line in enumerate(lines) if line.startswith(b"@")] + [len(lines)]
    header = b"".join(lines[:starts[0]])
    return header, [b"".join(lines[a:b]) for a, b in zip(starts, starts[1:])]


def active_last_modified(settings):
    """The values of the active !LAST_MODIFIED lines of a settings file."""
    return [line.split(b"=", 1)[1].strip() for line in settings.split(b"\r\n")
            if line.upper().startswith(b"!LAST_MODIFIED")]


def base_line(url):
    """The line ZEB writes at the top of a stored HTML page without a BASE
    of its own: the page's address, HTML-escaped."""
    escaped = url.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
    return b'<BASE HREF="%s"><!-- ZEB: the address of the page -->\r\n' % escaped.encode("latin-1")


# A fetcher that takes one order a process, though it could take many:
# put beside the program, it makes a run start one fetcher per page.
ONE_ORDER_FETCHER = """#!/bin/sh
[ "$1" = --version ] && { echo "httpget.exe"; exit 0; }
exec "%s" "$@"
""" % os.path.join(BIN_DIR, "httpget.exe")


def put_one_order_fetcher(drive):
    """Puts the fetcher of one order a process beside drive's program."""
    path = os.path.join(drive.net, "httpget.exe")
    with open(path, "w") as f:
        f.write(ONE_ORDER_FETCHER)
    os.chmod(path, 0o755)


# The usage /h prints, every option named.
OWN_USAGE = (b"[Usage] %s /opt\n"
             b"        /c   check WEB page(s) update\n"
             b"        /c+  check every page, due or not\n"
             b"        /r   check, and report only what changed (for cron)\n"
             b"        /t NAME  show the text page NAME (@name or SAVE_FILE) is compared by\n"
             b"        /w   view zeb_link.htm by ESEWWW.EXE\n"
             b"        /n   view zeb_new.htm  by ESEWWW.EXE\n"
             b"        /d   view zeb_diff.htm by ESEWWW.EXE\n"
             b"        /d NAME  view the kept copies of page NAME (HISTORY = N)\n"
             b"        /a   view zeb_all.htm  by ESEWWW.EXE\n"
             b"        /h   this help\n"
             b"        after /c, at the ZEB > prompt: W zeb_link.htm, D zeb_diff.htm, Q quit\n")


def usage(program_name="ZEB.EXE"):
    """What /h and every wrong start print: the usage of program_name."""
    return OWN_USAGE % program_name.encode()


def guessed_charset_line(charset):
    """The line ZEB writes at the top of a stored HTML page beyond ASCII
    that declares no charset, when the server named none either: the
    charset ZEB read it in."""
    return (b'<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=%s">'
            b"<!-- ZEB: the charset ZEB read the page in -->\r\n" % charset.encode("ascii"))


def install_quick_fetcher(directory):
    """Puts the stand-in httpget.exe into directory (put it first on PATH)
    without a control directory: it answers every URL at once with the
    Last-modified value FETCH_LAST_MODIFIED and the body quick_body()
    gives, after FETCH_PAUSE seconds."""
    return install_stand_in("httpget.exe", directory, "httpget.exe")


def quick_body(url, last_modified, body=""):
    """The body the quick fetcher answers url with, as bytes."""
    return ("<HTML>\r\n%s %s\r\n%s</HTML>\r\n" % (url, last_modified, body)).encode("latin-1")


def drive_with_stand_ins(test):
    """A Drive for a test, removed after it, with the stand-in fetcher and
    browser first on PATH; returns (drive, fetcher, browser, env)."""
    drive = Drive()
    test.addCleanup(drive.close)
    bin_dir = os.path.join(drive.root, "BIN")
    return (drive, StandInFetcher(bin_dir), StandInBrowser(bin_dir),
            drive.env(PATH=bin_dir + ":/usr/bin:/bin"))


class ServerProgram:
    """A web server program of the machine, run as one process of the user
    running the tests with its own configuration in self.work, on
    self.port of 127.0.0.1, recording the path and status of every
    request in self.log."""

    def start(self, argv):
        import socket
        import time as _time
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = _time.monotonic() + 10
        while _time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                _time.sleep(0.05)

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def statuses(self):
        """(path, status) of every request so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [tuple(line.split()) for line in f if line.strip()]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class NginxServer(ServerProgram):
    """nginx serving directory on a port of its own on 127.0.0.1, as one
    process of the user running the tests, with ETags on. Records the
    path and status of every request (statuses())."""

    def __init__(self, directory):
        self.work = tempfile.mkdtemp(prefix="zeb-nginx-")
        self.port = unused_port()
        self.log = os.path.join(self.work, "access.log")
        conf = os.path.join(self.work, "nginx.conf")
        with open(conf, "w") as f:
            f.write("daemon off;\nmaster_process off;\npid %s/nginx.pid;\n"
                    "error_log %s/error.log;\nevents { worker_connections 64; }\n"
                    "http {\n  log_format st '$uri $status';\n  access_log %s st;\n"
                    "  types { text/html htm html; text/plain txt; }\n  default_type text/html;\n"
                    "  client_body_temp_path %s/body;\n"
                    "  server { listen 127.0.0.1:%d; root %s; etag on; }\n}\n"
                    % (self.work, self.work, self.log, self.work, self.port, directory))
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.start([binary, "-c", conf, "-p", self.work])


class ApacheServer(ServerProgram):
    """Apache serving directory on a port of its own on 127.0.0.1, as one
    process of the user running the tests, with its own configuration in
    a directory of its own, compressing HTML on the fly (mod_deflate,
    which marks the ETag of what it compressed). Records the path and
    status of every request (statuses())."""

    MODULES = "/usr/lib/apache2/modules"

    def __init__(self, directory):
        self.work = tempfile.mkdtemp(prefix="zeb-apache-")
        self.port = unused_port()
        self.log = os.path.join(self.work, "access.log")
        conf = os.path.join(self.work, "httpd.conf")
        modules = "".join("LoadModule %s_module %s/mod_%s.so\n" % (name, self.MODULES, name)
                          for name in ("mpm_event", "authz_core", "mime", "filter", "deflate"))
        with open(conf, "w") as f:
            f.write("ServerRoot %s\nServerName 127.0.0.1\nListen 127.0.0.1:%d\n"
                    "PidFile %s/httpd.pid\nErrorLog %s/error.log\n%s"
                    "LogFormat \"%%U %%>s\" st\nCustomLog %s st\n"
                    "TypesConfig /dev/null\nAddType text/html .htm .html\n"
                    "DocumentRoot %s\n<Directory %s>\n  Require all granted\n</Directory>\n"
                    "AddOutputFilterByType DEFLATE text/html\n"
                    % (self.work, self.port, self.work, self.work, modules, self.log, directory,
                       directory))
        binary = shutil.which("apache2") or "/usr/sbin/apache2"
        self.start([binary, "-f", conf, "-DFOREGROUND"])
