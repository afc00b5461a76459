"""httpget.exe against servers that break the rules, each a raw socket on
loopback that sends exactly the bytes of its case: framing that lies,
headers without end, content codings cut short, TLS peers that go away,
redirects that must be resolved with care. For each, the exit status and
what is left in the answer files."""

import gzip
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import zebtest

HTTPGET = os.path.join(zebtest.BIN_DIR, "httpget.exe")
PAGE = b"<html><body>" + b"the page " * 200 + b"</body></html>\n"
OK, FAILED = 0, 1


def head(*lines):
    return ("\r\n".join(("HTTP/1.1 200 OK",) + lines) + "\r\n\r\n").encode("latin-1")


def chunked(data, size=100):
    out = b""
    for i in range(0, len(data), size):
        piece = data[i:i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


class RawServer:
    """Accepts connections on a loopback address; each gets, once its
    request has arrived, what answer(request) returns (bytes, or a list
    of bytes sent one after the other, a number among them a pause of
    that many seconds), then the connection closes. The requests are
    kept."""

    def __init__(self, answer, family=socket.AF_INET, address="127.0.0.1", tls=None,
                 handshake=True):
        self.answer = answer
        self.requests = []
        self.sock = socket.socket(family)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.tls = tls
        self.handshake = handshake
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        try:
            if self.tls is not None:
                if not self.handshake:
                    conn.close()  # gone before the handshake
                    return
                conn = self.tls.wrap_socket(conn, server_side=True)
            request = b""
            while b"\r\n\r\n" not in request:
                data = conn.recv(65536)
                if not data:
                    break
                request += data
            self.requests.append(request)
            parts = self.answer(request)
            for part in parts if isinstance(parts, list) else [parts]:
                if isinstance(part, (int, float)):
                    time.sleep(part)
                else:
                    conn.sendall(part)
            if self.tls is not None and getattr(self, "no_close_notify", False):
                os.close(conn.detach())  # the connection ends without a close_notify
                return
        except (OSError, ssl.SSLError):
            pass
        try:
            if self.tls is not None and not getattr(self, "no_close_notify", False):
                conn.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        conn.close()

    def stop(self):
        self.stopped = True
        self.sock.close()


class KeepAliveServer(RawServer):
    """As RawServer, but a connection stays open for request after
    request: answer(n, request) is given the number of the request on
    its connection, from 1."""

    def handle(self, conn):
        pending, n = b"", 0
        try:
            if self.tls is not None:
                conn = self.tls.wrap_socket(conn, server_side=True)
            while True:
                while b"\r\n\r\n" not in pending:
                    data = conn.recv(65536)
                    if not data:
                        return
                    pending += data
                request, pending = pending.split(b"\r\n\r\n", 1)
                self.requests.append(request)
                n += 1
                for part in self.answer(n, request):
                    if isinstance(part, (int, float)):
                        time.sleep(part)
                    else:
                        conn.sendall(part)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()


def endless_header(_request):
    return [b"HTTP/1.1 200 OK\r\n"] + [b"X-More: " + b"m" * 1000 + b"\r\n"] * 2000


class HostileServerTest(unittest.TestCase):
    """Each order fetched by a process of its own."""
    MANY = False

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zeb-hostile-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def serve(self, answer, **options):
        server = RawServer(answer, **options)
        self.addCleanup(server.stop)
        return server

    def fetch(self, url, env=None):
        """An order as ZEB writes it, the answer files holding an earlier,
        longer page; returns (status, stderr, header bytes, body bytes)."""
        with open(self.path("REQ"), "wb") as f:
            f.write(b"If-Modified-Since: dmy\r\n")
        for name in ("RSH", "RSB"):
            with open(self.path(name), "wb") as f:
                f.write(b"an earlier page's answer " * 400)
        with open(self.path("ORDER"), "wb") as f:
            f.write(("URI: %s\r\nRequest-Header: %s\r\nResponse-Header: %s\r\n"
                     "Response-Entity-Body: %s\r\n" % (url, self.path("REQ"), self.path("RSH"),
                                                      self.path("RSB"))).encode("latin-1"))
        environment = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        environment.update(env or {})
        if self.MANY:
            # The order among others, as a run hands them to one fetcher.
            others = self.other_orders()
            orders = "".join("@%s\n" % o for o in others[:2] + [self.path("ORDER")] + others[2:])
            proc = subprocess.run([HTTPGET, "--orders", "8"], env=environment, capture_output=True,
                                  input=orders.encode(), timeout=60)
            self.assertEqual((proc.returncode, proc.stderr), (0, b""))
            lines = [line.split(b"\t", 2) for line in proc.stdout.splitlines()]
            self.assertEqual(sorted(line[1] for line in lines),
                             sorted(("@%s" % o).encode() for o in others + [self.path("ORDER")]))
            mine = [line for line in lines if line[1] == ("@" + self.path("ORDER")).encode()][0]
            for line in lines:
                if line is not mine:
                    self.assertEqual(line[0], b"0", line)
            status, err = int(mine[0]), mine[2] + b"\n" if mine[2] else b""
        else:
            proc = subprocess.run([HTTPGET, "@" + self.path("ORDER")], env=environment,
                                  capture_output=True, timeout=60)
            status, err = proc.returncode, proc.stderr
        files = []
        for name in ("RSH", "RSB"):
            path = self.path(name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files.append(f.read())
            else:
                files.append(None)
        return status, err, files[0], files[1]

    def other_orders(self):
        """Orders for a well-behaved server, fetched beside the one under
        test by the same process."""
        if not hasattr(self, "good"):
            self.good = self.serve(lambda _request: head("Content-Length: %d" % len(PAGE)) + PAGE)
        orders = []
        for n in range(4):
            paths = [self.path("%s%d" % (part, n)) for part in ("O", "Q", "H", "B")]
            with open(paths[1], "wb") as f:
                f.write(b"X-Order: %d\r\n" % n)
            with open(paths[0], "wb") as f:
                f.write(("URI: http://127.0.0.1:%d/other%d\r\nRequest-Header: %s\r\n"
                         "Response-Header: %s\r\nResponse-Entity-Body: %s\r\n"
                         % (self.good.port, n, paths[1], paths[2], paths[3])).encode())
            orders.append(paths[0])
        return orders

    def fetch_in_turn(self, urls, env=None):
        """Orders for the URLs, each sent once the one before has ended and
        a moment has passed, to one fetcher that takes orders or to one
        fetcher each; returns (status, stderr, body bytes) of each."""
        environment = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        environment.update(env or {})
        orders = []
        for n, url in enumerate(urls):
            paths = [self.path("%s%d" % (part, n)) for part in ("TO", "TQ", "TH", "TB")]
            with open(paths[1], "wb") as f:
                f.write(b"If-Modified-Since: dmy\r\n")
            with open(paths[0], "wb") as f:
                f.write(("URI: %s\r\nRequest-Header: %s\r\nResponse-Header: %s\r\n"
                         "Response-Entity-Body: %s\r\n" % (url, *paths[1:])).encode())
            orders.append(paths)
        results = []
        if self.MANY:
            proc = subprocess.Popen([HTTPGET, "--orders", "8"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=environment)
            self.addCleanup(proc.kill)
            for paths in orders:
                proc.stdin.write(b"@%s\n" % paths[0].encode())
                proc.stdin.flush()
                status, _, message = proc.stdout.readline().rstrip(b"\n").split(b"\t", 2)
                results.append((int(status), message))
                time.sleep(0.5)
            proc.stdin.close()
            err = proc.stderr.read()
            self.assertEqual((proc.wait(timeout=30), err), (0, b""))
            proc.stdout.close()
            proc.stderr.close()
        else:
            for paths in orders:
                proc = subprocess.run([HTTPGET, "@" + paths[0]], capture_output=True, timeout=60,
                                      env=environment)
                results.append((proc.returncode, proc.stderr))
                time.sleep(0.5)
        out = []
        for (status, err), paths in zip(results, orders):
            with open(paths[3], "rb") as f:
                out.append((status, err, f.read()))
        return out

    def test_an_answer_nobody_asked_for_is_never_a_page(self):
        unasked = head("Content-Length: 7") + b"UNASKED"

        def answer(_n, request):
            path = request.split(b" ")[1]
            page = head("Content-Length: %d" % (len(path) + 5)) + b"page " + path
            if path == b"/twice":
                return [page, 0.2, unasked]  # after the page, on its own
            if path == b"/moved":
                # The redirect and an answer to nothing, in one read.
                return [b"HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n"
                        + unasked]
            return [page]

        context, cert = self.tls_context()
        for scheme, tls in (("http", None), ("https", context)):
            with self.subTest(scheme):
                server = KeepAliveServer(answer, tls=tls)
                self.addCleanup(server.stop)
                base = "%s://127.0.0.1:%d" % (scheme, server.port)
                self.assertEqual(
                    self.fetch_in_turn([base + "/twice", base + "/next", base + "/moved"],
                                       env={"CURL_CA_BUNDLE": cert}),
                    [(OK, b"", b"page /twice"), (OK, b"", b"page /next"), (OK, b"", b"page /to")])

    def assert_failed(self, result, *words):
        status, err, header, body = result
        self.assertEqual(status, FAILED, err)
        text = err.decode("latin-1")
        self.assertTrue(text.startswith("httpget: ") and text.count("\n") == 1, text)
        for word in words:
            self.assertIn(word, text)
        self.assertNotIn(b"an earlier page", (header or b"") + (body or b""))

    def test_framing_and_codings(self):
        two_members = gzip.compress(PAGE[:1000]) + gzip.compress(PAGE[1000:])
        deflated = zlib.compress(PAGE)
        # (case, the answer, the body stored; None for a failed fetch)
        cases = [
            ("Transfer-Encoding: Chunked, a capital",
             head("Transfer-Encoding: Chunked") + chunked(PAGE), PAGE),
            ("a 4 KB cookie", head("Set-Cookie: a=" + "c" * 4096, "Content-Length: %d" % len(PAGE))
             + PAGE, PAGE),
            ("a long redirect-sized field", head("Link: <" + "l" * 8000 + ">",
                                                 "Content-Length: %d" % len(PAGE)) + PAGE, PAGE),
            ("Content-Length: abc", head("Content-Length: abc") + PAGE, None),
            ("Content-Length: empty", head("Content-Length: ") + PAGE, None),
            ("Content-Length with a NUL", head("Content-Length: 1\x00" + "2") + PAGE, None),
            ("two Content-Lengths that differ",
             head("Content-Length: 10", "Content-Length: %d" % len(PAGE)) + PAGE, None),
            ("a chunk size 0x28", head("Transfer-Encoding: chunked") + b"0x28\r\n" + PAGE[:40]
             + b"\r\n0\r\n\r\n", None),
            ("data running over its chunk", head("Transfer-Encoding: chunked") + b"10\r\n"
             + PAGE[:40] + b"\r\n0\r\n\r\n", None),
            ("a body shorter than its length", head("Content-Length: %d" % (len(PAGE) + 50)) + PAGE,
             None),
            ("no blank line after the header", b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n",
             None),
            ("nothing at all", b"", None),
            ("two gzip members", head("Content-Encoding: gzip",
                                      "Content-Length: %d" % len(two_members)) + two_members, PAGE),
            ("two Content-Encoding fields",
             head("Content-Encoding: gzip", "Content-Encoding: gzip", "Transfer-Encoding: chunked")
             + chunked(gzip.compress(gzip.compress(PAGE))), PAGE),
            ("deflate", head("Content-Encoding: deflate", "Content-Length: %d" % len(deflated))
             + deflated, PAGE),
            ("gzip cut short", head("Content-Encoding: gzip")
             + gzip.compress(PAGE)[:-30], None),
            ("gzip that is none", head("Content-Encoding: gzip", "Content-Length: 9")
             + b"not gzip!", None),
            ("an unknown coding", head("Content-Encoding: br", "Content-Length: 4") + b"abcd", None),
            ("gzip under the chunks", head("Transfer-Encoding: gzip, chunked")
             + chunked(gzip.compress(PAGE)), PAGE),
            ("a transfer coding over a content coding",
             head("Content-Encoding: gzip", "Transfer-Encoding: deflate, chunked")
             + chunked(zlib.compress(gzip.compress(PAGE))), PAGE),
            ("a transfer coding without chunks", head("Transfer-Encoding: gzip")
             + gzip.compress(PAGE), PAGE),
            ("gzip under the chunks cut short", head("Transfer-Encoding: gzip, chunked")
             + chunked(gzip.compress(PAGE)[:-30]), None),
            ("an unknown transfer coding", head("Transfer-Encoding: br, chunked")
             + chunked(b"abcd"), None),
        ]
        for name, answer, stored in cases:
            with self.subTest(name):
                server = self.serve(lambda _request, answer=answer: answer)
                result = self.fetch("http://127.0.0.1:%d/page" % server.port)
                if stored is None:
                    self.assert_failed(result, "http://127.0.0.1:%d/page" % server.port)
                else:
                    self.assertEqual(result[0], OK, result[1])
                    self.assertEqual(result[3], stored)

    def test_what_the_server_did_wrong_is_said(self):
        cases = [
            ("a bad status line", b"HTTX/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
            ("a folded first header line",
             b"HTTP/1.1 200 OK\r\n X-A: b\r\nContent-Length: 2\r\n\r\nok"),
            ("a header line of more than 102400 bytes",
             b"HTTP/1.1 200 OK\r\nX-Long: " + b"l" * 1000000 + b"\r\nContent-Length: 2\r\n\r\nok"),
        ]
        for words, answer in cases:
            with self.subTest(words):
                server = self.serve(lambda _request, answer=answer: answer)
                url = "http://127.0.0.1:%d/page" % server.port
                self.assert_failed(self.fetch(url), url, "connection broken (%s)" % words)
        # After a redirect the status line of the answer it led to is the bad one.
        server = self.serve(lambda request: cases[0][1] if b" /to " in request else
                            b"HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n")
        url = "http://127.0.0.1:%d/from" % server.port
        self.assert_failed(self.fetch(url), url, "connection broken (a bad status line)")

    def test_a_length_over_the_limit_is_refused_on_the_header(self):
        # The server sends a little and holds the connection: refused on the
        # header, the fetch ends long before the stall time.
        env = {"HTTPGET_MAX_SIZE": "5000", "HTTPGET_STALL_TIMEOUT": "8"}
        server = self.serve(lambda _request: [head("Content-Length: 5001") + b"x" * 100, 20])
        url = "http://127.0.0.1:%d/" % server.port
        started = time.monotonic()
        result = self.fetch(url, env=env)
        self.assertLess(time.monotonic() - started, 4)
        self.assert_failed(result, url, "larger than 5000 bytes (HTTPGET_MAX_SIZE)")
        self.assertEqual((result[2], result[3]), (None, None))
        # A length that is no page's is not held against it: a 304's stands
        # for the page, and a gzip of a page that does not compress is a few
        # bytes longer than the page.
        noise = os.urandom(5000)
        packed = gzip.compress(noise)
        for answer, stored in [
                (b"HTTP/1.1 304 Not Modified\r\nContent-Length: 900000\r\n\r\n", b""),
                (head("Content-Encoding: gzip", "Content-Length: %d" % len(packed)) + packed,
                 noise)]:
            server = self.serve(lambda _request, answer=answer: answer)
            status, err, _, body = self.fetch("http://127.0.0.1:%d/" % server.port, env=env)
            self.assertEqual((status, err, body), (OK, b"", stored))

    def test_a_header_without_end_is_cut_off(self):
        server = self.serve(endless_header)
        result = self.fetch("http://127.0.0.1:%d/" % server.port)
        self.assert_failed(result, "header")
        self.assertLess(len(result[2] or b""), 400 * 1024)

    def test_redirects_resolve_as_a_browser_does(self):
        def answer(request):
            path = request.split(b" ")[1]
            target = {b"/a/b/c": b"../d?x=/y", b"/a/d?x=/y": b"?q=/r/s",
                      b"/a/d?q=/r/s": "/caf\u00e9 page".encode("utf-8")}.get(path)
            if target is not None:
                return (b"HTTP/1.1 302 Found\r\nLocation: " + target
                        + b"\r\nContent-Length: 0\r\n\r\n")
            return head("Content-Length: %d" % len(PAGE)) + PAGE
        server = self.serve(answer)
        result = self.fetch("http://127.0.0.1:%d/a/b/c" % server.port)
        self.assertEqual(result[0], OK, result[1])
        paths = [request.split(b" ")[1].lower() for request in server.requests]
        self.assertEqual(paths, [b"/a/b/c", b"/a/d?x=/y", b"/a/d?q=/r/s", b"/caf%c3%a9%20page"])
        self.assertEqual(result[3], PAGE)

    def test_user_information_in_the_url_is_sent(self):
        server = self.serve(lambda _request: head("Content-Length: 2") + b"ok")
        result = self.fetch("http://user:pw@127.0.0.1:%d/" % server.port)
        self.assertEqual(result[0], OK, result[1])
        self.assertIn(b"Authorization: Basic dXNlcjpwdw==", server.requests[0])

    def test_a_host_whose_first_address_does_not_answer(self):
        # localhost stands for ::1 and 127.0.0.1; only ::1 answers here. The
        # same port on 127.0.0.1 is held, not listened on, so that no other
        # server of the tests answers there: a connection is refused.
        for _ in range(20):
            server = self.serve(lambda _request: head("Content-Length: %d" % len(PAGE)) + PAGE,
                                family=socket.AF_INET6, address="::1")
            held = socket.socket()
            try:
                held.bind(("127.0.0.1", server.port))
                break
            except OSError:
                held.close()
        self.addCleanup(held.close)
        result = self.fetch("http://localhost:%d/" % server.port)
        self.assertEqual(result[0], OK, result[1])
        self.assertEqual(result[3], PAGE)

    def tls_context(self):
        cert, key = self.path("cert.pem"), self.path("key.pem")
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", cert], capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context, cert

    def test_tls_peers_that_go_away(self):
        context, cert = self.tls_context()
        env = {"CURL_CA_BUNDLE": cert}
        server = self.serve(lambda _request: b"", tls=context, handshake=False)
        url = "https://127.0.0.1:%d/" % server.port
        self.assert_failed(self.fetch(url, env=env), url, "TLS error", "CURL_CA_BUNDLE")

        # A body without a length that ends without the peer's close_notify
        # may have been cut off by anyone on the way.
        server = self.serve(lambda _request: head() + PAGE, tls=context)
        server.no_close_notify = True
        url = "https://127.0.0.1:%d/" % server.port
        self.assert_failed(self.fetch(url, env=env), url)

        server = self.serve(lambda _request: head() + PAGE, tls=context)
        status, err, _, body = self.fetch("https://127.0.0.1:%d/" % server.port, env=env)
        self.assertEqual((status, err, body), (OK, b"", PAGE))


class HostileServerManyOrdersTest(HostileServerTest):
    """The same, each order among others that one process fetches at once."""
    MANY = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
