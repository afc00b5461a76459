"""httpget.exe against real web servers on 127.0.0.1: Python's http.server,
started and stopped by the tests, serving real files (it sends
Last-Modified and answers If-Modified-Since with 304), plus small handlers
of the same server for redirects, gzip, a proxy and TLS."""

import gzip
import http.server
import os
import shutil
import ssl
import subprocess
import tempfile
import unittest

import zebtest

HTTPGET = os.path.join(zebtest.BIN_DIR, "httpget.exe")

# A binary page: NUL bytes, CR and LF alone and together, Ctrl-Z, 0xFF.
BINARY_PAGE = bytes(range(256)) + b"\x00\x00\r\n\n\r\x1a tail \x00"
TEXT_PAGE = b"<html>\n<body>\x82\xa0 ok</body>\n</html>\n" * 200

# The exit statuses: the fetch failed; a usage or local file error.
FETCH_FAILED = 1
LOCAL_ERROR = 2

PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


class Handler(http.server.SimpleHTTPRequestHandler):
    """Serves the site directory; a few paths of its own."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/moved":
            self.redirect("/page.bin")
        elif self.path == "/moved-twice":
            self.redirect("/moved")
        elif self.path == "/loop":
            self.redirect("/loop")
        elif self.path == "/gzip":
            self.answer(200, gzip.compress(TEXT_PAGE), [("Content-Encoding", "gzip")])
        elif self.path == "/echo":
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.answer(200, lines.encode("latin-1"))
        elif self.path == "/teapot":
            self.answer(418, b"short and stout\n")
        elif self.path == "/evil-reason":
            self.send_response_only(404, "\x1b[2J\x1b]0;owned\x07")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/evil-redirect":
            self.redirect("/loop\x1b[2J")
        elif self.path == "/big":
            self.answer(200, b"x" * 5000)
        elif self.path == "/bomb":
            # 1.8 KB on the wire, 2 MB decoded, twice over.
            self.answer(200, gzip.compress(gzip.compress(b"\0" * 2_000_000)),
                        [("Content-Encoding", "gzip, gzip")])
        elif self.path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(10_000):
                    self.wfile.write(b"y" * 1000)
            except OSError:
                pass
        else:
            super().do_GET()

    def redirect(self, where):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "8")
        self.end_headers()
        self.wfile.write(b"go there")

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    """A forward proxy that answers every request itself, echoing the
    request line it received."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = ("proxied %s" % self.requestline).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        """A tunnel to the host and port asked for, which it records."""
        import select
        import socket
        TUNNELS.append(self.path)
        host, port = self.path.rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200)
        self.end_headers()
        sockets = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(sockets, [], [], 10)
            if not ready:
                break
            data = b""
            for s in ready:
                data = s.recv(65536)
                if not data:
                    break
                (upstream if s is self.connection else self.connection).sendall(data)
            if not data:
                break
        upstream.close()


TUNNELS = []


Server = zebtest.LoopbackServer


class HttpgetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = tempfile.mkdtemp(prefix="zeb-site-")
        with open(os.path.join(cls.site, "page.bin"), "wb") as f:
            f.write(BINARY_PAGE)
        os.utime(os.path.join(cls.site, "page.bin"), (784111777, 784111777))
        cls.server = Server(Handler, directory=cls.site)
        cls.base = "http://127.0.0.1:%d" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.site, ignore_errors=True)

    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="zeb-httpget-")
        os.makedirs(os.path.join(self.drive, "WORK DIR"))
        self.addCleanup(shutil.rmtree, self.drive, True)

    def host(self, name):
        return os.path.join(self.drive, "WORK DIR", name)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in PROXY_VARIABLES and k != "HTTP_PROXY"}
        env["ZEB_DRIVE_C"] = self.drive
        env.update(extra)
        return env

    def fetch(self, url, request_header=b"If-Modified-Since: dmy\r\n", env=None):
        """Writes the order and request header files as ZEB does (DOS text,
        DOS paths with a blank in them) and runs the fetcher."""
        with open(self.host("REQ HED.$$$"), "wb") as f:
            f.write(request_header)
        order = ("URI: %s\r\n"
                 "Request-Header: C:\\WORK DIR\\REQ HED.$$$\r\n"
                 "Response-Header: C:\\WORK DIR\\RES HED.$$$\r\n"
                 "Response-Entity-Body: C:\\WORK DIR\\RES BOD.$$$\r\n" % url)
        with open(self.host("ORDER.$$$"), "wb") as f:
            f.write(order.encode("latin-1"))
        return self.run_httpget("@C:\\WORK DIR\\ORDER.$$$", env=env)

    def run_httpget(self, *args, env=None):
        proc = subprocess.run([HTTPGET, *args], env=env or self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return proc.returncode, proc.stdout, proc.stderr

    def header(self):
        with open(self.host("RES HED.$$$"), "rb") as f:
            return f.read()

    def body(self):
        with open(self.host("RES BOD.$$$"), "rb") as f:
            return f.read()

    def header_lines(self):
        data = self.header()
        self.assertTrue(data.endswith(b"\r\n"), data)
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "every line ends with CR LF")
        return data[:-2].split(b"\r\n")

    def field(self, name):
        for line in self.header_lines()[1:]:
            key, _, value = line.partition(b":")
            if key.lower() == name.lower().encode():
                return value.strip()
        return None

    def assert_one_line_error(self, stderr, *words):
        text = stderr.decode("latin-1")
        self.assertEqual(text.count("\n"), 1, text)
        self.assertTrue(text.startswith("httpget: "), text)
        for word in words:
            self.assertIn(word, text)

    def test_200_stores_the_header_and_the_body_byte_for_byte(self):
        # Former contents longer than the new ones must not survive.
        for name in ("RES HED.$$$", "RES BOD.$$$"):
            with open(self.host(name), "wb") as f:
                f.write(b"old " * 5000)
        status, out, err = self.fetch(self.base + "/page.bin")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.body(), BINARY_PAGE)
        lines = self.header_lines()
        self.assertEqual(lines[0], b"HTTP/1.0 200 OK")
        self.assertEqual(self.field("Last-Modified"), b"Sun, 06 Nov 1994 08:49:37 GMT")
        self.assertEqual(self.field("Content-Length"), str(len(BINARY_PAGE)).encode())

    def test_if_modified_since_is_sent_and_answered_with_304(self):
        status, _, _ = self.fetch(self.base + "/page.bin")
        self.assertEqual(status, 0)
        stamp = self.field("Last-Modified")
        status, out, err = self.fetch(self.base + "/page.bin",
                                      b"If-Modified-Since: " + stamp + b"\r\n")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.header_lines()[0], b"HTTP/1.0 304 Not Modified")
        self.assertEqual(self.body(), b"")
        # A later date too gets 304; an older one and the placeholder "dmy" the page.
        cases = [(b"Mon, 07 Nov 1994 08:49:37 GMT", b"HTTP/1.0 304 Not Modified"),
                 (b"Sat, 05 Nov 1994 08:49:37 GMT", b"HTTP/1.0 200 OK"),
                 (b"dmy", b"HTTP/1.0 200 OK")]
        for value, first_line in cases:
            status, _, _ = self.fetch(self.base + "/page.bin", b"If-Modified-Since: " + value + b"\r\n")
            self.assertEqual(status, 0, value)
            self.assertEqual(self.header_lines()[0], first_line, value)

    def test_every_request_header_line_is_sent_as_it_stands(self):
        status, _, _ = self.fetch(
            self.base + "/echo",
            b"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nX-Zeb-Test: one two\r\n\r\n")
        self.assertEqual(status, 0)
        sent = self.body().decode("latin-1").splitlines()
        self.assertIn("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT", sent)
        self.assertIn("X-Zeb-Test: one two", sent)
        self.assertIn("User-Agent: httpget/1.0", sent)

    def test_an_if_modified_since_without_a_date_is_left_out(self):
        # The request file stays as written; only what goes out differs.
        cases = [(b"dmy", None), (b"", None), (b"yesterday-ish", None),
                 (b"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"),
                 (b"Sunday, 06-Nov-94 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT")]
        orders = []
        for n, (value, _) in enumerate(cases):
            request = b"If-Modified-Since: " + value + b"\r\nX-Zeb-Test: kept\r\n"
            with open(self.host("REQ%d.$$$" % n), "wb") as f:
                f.write(request)
            order = ("URI: %s/echo\r\n"
                     "Request-Header: C:\\WORK DIR\\REQ%d.$$$\r\n"
                     "Response-Header: C:\\WORK DIR\\RSH%d.$$$\r\n"
                     "Response-Entity-Body: C:\\WORK DIR\\RSB%d.$$$\r\n" % (self.base, n, n, n))
            with open(self.host("ORD%d.$$$" % n), "wb") as f:
                f.write(order.encode("latin-1"))
            orders.append((request, "@C:\\WORK DIR\\ORD%d.$$$" % n))
        for many in (True, False):
            if many:
                proc = subprocess.run([HTTPGET, "--orders", "8"], env=self.env(), capture_output=True,
                                      input="".join(o + "\n" for _, o in orders).encode(),
                                      timeout=60)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(sorted(line.split(b"\t")[0] for line in proc.stdout.splitlines()),
                                 [b"0"] * len(cases))
            else:
                for _, order in orders:
                    self.assertEqual(self.run_httpget(order), (0, b"", b""))
            for n, ((value, sent_value), (request, _)) in enumerate(zip(cases, orders)):
                with self.subTest(value=value, many=many):
                    with open(self.host("RSB%d.$$$" % n), "rb") as f:
                        sent = f.read().decode("latin-1").splitlines()
                    self.assertIn("X-Zeb-Test: kept", sent)
                    dates = [line for line in sent if line.lower().startswith("if-modified-since")]
                    self.assertEqual(dates, [] if sent_value is None
                                     else ["If-Modified-Since: " + sent_value])
                    with open(self.host("REQ%d.$$$" % n), "rb") as f:
                        self.assertEqual(f.read(), request)
                    os.remove(self.host("RSB%d.$$$" % n))

    def test_redirects_are_followed_and_only_the_final_header_kept(self):
        status, out, err = self.fetch(self.base + "/moved-twice")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.body(), BINARY_PAGE)
        lines = self.header_lines()
        self.assertEqual(lines[0], b"HTTP/1.0 200 OK")
        self.assertFalse([l for l in lines if l.startswith(b"HTTP/") and l != lines[0]], lines)
        self.assertIsNone(self.field("Location"))

    def test_a_redirect_loop_ends_with_an_error(self):
        status, _, err = self.fetch(self.base + "/loop")
        self.assertNotEqual(status, 0)
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, self.base + "/loop", "too many redirects")

    def test_gzip_content_is_decoded(self):
        status, _, err = self.fetch(self.base + "/gzip")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.body(), TEXT_PAGE)
        self.assertEqual(self.field("Content-Encoding"), b"gzip")

    def test_error_statuses_fail_naming_the_url_and_the_status(self):
        cases = [("/missing.htm", "HTTP 404 File not found"), ("/teapot", "HTTP 418")]
        for path, words in cases:
            with self.subTest(path=path):
                status, out, err = self.fetch(self.base + path)
                self.assertNotEqual(status, 0)
                self.assertEqual(status, FETCH_FAILED)
                self.assertEqual(out, b"")
                self.assert_one_line_error(err, self.base + path, words)
                self.assertTrue(self.header_lines()[0].startswith(b"HTTP/1.0 4"))

    def test_a_refused_connection_fails(self):
        url = "http://127.0.0.1:%d/page.bin" % zebtest.unused_port()
        status, _, err = self.fetch(url)
        self.assertNotEqual(status, 0)
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, url, "connection refused")

    def test_an_unknown_host_fails(self):
        url = "http://no-such-host.invalid/page.htm"
        status, _, err = self.fetch(url)
        self.assertNotEqual(status, 0)
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, url, "host name not found")

    def test_other_schemes_are_refused(self):
        status, _, err = self.fetch("file:///etc/passwd")
        self.assertNotEqual(status, 0)
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, "file:///etc/passwd", "not an http or https URL")
        self.assertEqual(self.body(), b"")

    def test_the_proxy_named_by_the_environment_is_used(self):
        proxy = Server(ProxyHandler)
        self.addCleanup(proxy.stop)
        env = self.env(http_proxy="http://127.0.0.1:%d" % proxy.port)
        status, _, err = self.fetch("http://zeb.invalid/page.htm", env=env)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.body(), b"proxied GET http://zeb.invalid/page.htm HTTP/1.1")

    def test_https_goes_through_the_proxy_in_a_tunnel(self):
        server, cert = self.https_server()
        proxy = Server(ProxyHandler)
        self.addCleanup(proxy.stop)
        del TUNNELS[:]
        env = self.env(https_proxy="http://127.0.0.1:%d" % proxy.port, CURL_CA_BUNDLE=cert)
        status, _, err = self.fetch("https://127.0.0.1:%d/page.bin" % server.port, env=env)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.body(), BINARY_PAGE)
        self.assertEqual(TUNNELS, ["127.0.0.1:%d" % server.port])
        # The proxy's own answer to CONNECT is no part of the page's header.
        self.assertEqual(self.header_lines()[0], b"HTTP/1.0 200 OK")

    def https_server(self):
        """A TLS server for 127.0.0.1 with a certificate of its own, and
        the certificate's file."""
        cert = os.path.join(self.drive, "cert.pem")
        key = os.path.join(self.drive, "key.pem")
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", cert],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(made.returncode, 0, "openssl is part of the test set-up")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(Handler, directory=self.site, tls_context=context)
        self.addCleanup(server.stop)
        return server, cert

    def test_a_certificate_trusted_by_the_environment_is_accepted(self):
        server, cert = self.https_server()
        url = "https://127.0.0.1:%d/page.bin" % server.port
        for variable in ("SSL_CERT_FILE", "CURL_CA_BUNDLE"):
            with self.subTest(variable):
                env = self.env(**{variable: cert})
                for other in ("SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"):
                    if other != variable:
                        env.pop(other, None)
                status, out, err = self.fetch(url, env=env)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.body(), BINARY_PAGE)
        # Trusted, but not for the name the URL gives.
        url = "https://localhost:%d/page.bin" % server.port
        status, _, err = self.fetch(url, env=self.env(SSL_CERT_FILE=cert, CURL_CA_BUNDLE=cert))
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, url, "TLS error")

    def test_an_untrusted_certificate_is_refused(self):
        cert = os.path.join(self.drive, "cert.pem")
        key = os.path.join(self.drive, "key.pem")
        made = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", cert],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(made.returncode, 0, "openssl is part of the test set-up")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(Handler, directory=self.site, tls_context=context)
        self.addCleanup(server.stop)
        url = "https://127.0.0.1:%d/page.bin" % server.port
        status, _, err = self.fetch(url)
        self.assertNotEqual(status, 0)
        self.assertEqual(status, FETCH_FAILED)
        self.assert_one_line_error(err, url, "TLS error")
        self.assertEqual(self.body(), b"")

    def test_no_output_file_is_written_through_a_symbolic_link(self):
        victim = os.path.join(self.drive, "victim")
        with open(victim, "wb") as f:
            f.write(b"precious")
        os.symlink(victim, self.host("RES BOD.$$$"))
        status, _, err = self.fetch(self.base + "/page.bin")
        self.assertNotEqual(status, 0)
        self.assertEqual(status, LOCAL_ERROR)
        self.assert_one_line_error(err, "RES BOD.$$$")
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"precious")

    def test_control_bytes_from_the_server_are_shown_escaped(self):
        for path, shown in (("/evil-reason", "\\x1b[2J\\x1b]0;owned\\x07"),
                            ("/evil-redirect", "/evil-redirect")):
            with self.subTest(path):
                status, _, err = self.fetch(self.base + path)
                self.assertEqual(status, FETCH_FAILED)
                self.assertNotIn(b"\x1b", err)
                self.assertNotIn(b"\x07", err)
                self.assert_one_line_error(err, shown)

    def test_a_page_past_the_size_limit_is_cut_and_removed(self):
        cases = [("/big", "4000"), ("/bomb", "1000000"), ("/endless", "100000")]
        for path, limit in cases:
            with self.subTest(path):
                status, out, err = self.fetch(self.base + path, env=self.env(HTTPGET_MAX_SIZE=limit))
                self.assertEqual((status, out), (FETCH_FAILED, b""))
                self.assert_one_line_error(err, path, "larger than %s bytes" % limit)
                self.assertFalse(os.path.exists(self.host("RES BOD.$$$")))
        status, _, err = self.fetch(self.base + "/big", env=self.env(HTTPGET_MAX_SIZE="5000"))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.body(), b"x" * 5000)
        for value in ("0", "x", "-1"):
            status, _, err = self.fetch(self.base + "/big", env=self.env(HTTPGET_MAX_SIZE=value))
            self.assertEqual(status, LOCAL_ERROR)
            self.assert_one_line_error(err, "HTTPGET_MAX_SIZE=" + value)

    def test_time_limits_from_the_environment(self):
        for name in ("HTTPGET_TIMEOUT", "HTTPGET_CONNECT_TIMEOUT", "HTTPGET_STALL_TIMEOUT"):
            for value in ("x", "0", "-5", "1.5", "86401", "99999999999999999999"):
                with self.subTest(name=name, value=value):
                    status, out, err = self.fetch(self.base + "/page.bin",
                                                  env=self.env(**{name: value}))
                    self.assertEqual((status, out), (LOCAL_ERROR, b""))
                    self.assert_one_line_error(err, "%s=%s" % (name, value), "seconds")
        status, _, err = self.fetch(self.base + "/page.bin",
                                    env=self.env(HTTPGET_TIMEOUT="20", HTTPGET_CONNECT_TIMEOUT="5",
                                                 HTTPGET_STALL_TIMEOUT="5"))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.body(), BINARY_PAGE)

    def test_usage_and_order_file_errors(self):
        with open(self.host("PARTIAL.$$$"), "wb") as f:
            f.write(b"URI: %s/page.bin\r\nRequest-Header: C:\\WORK DIR\\X\r\n" % self.base.encode())
        cases = [
            ((), "usage"),
            (("C:\\WORK DIR\\ORDER.$$$",), "usage"),
            (("@",), "usage"),
            (("@C:\\WORK DIR\\ORDER.$$$", "extra"), "usage"),
            (("@C:\\WORK DIR\\NONE.$$$",), "NONE.$$$"),
            (("@Q:\\ORDER.$$$",), "Q:\\ORDER.$$$"),
            (("@C:\\WORK DIR\\PARTIAL.$$$",), "Response-Header"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                status, out, err = self.run_httpget(*args)
                self.assertNotEqual(status, 0)
                self.assertEqual(status, LOCAL_ERROR)
                self.assertEqual(out, b"")
                self.assert_one_line_error(err, words)


if __name__ == "__main__":
    zebtest.main()
