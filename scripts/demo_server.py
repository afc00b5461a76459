# The demo's web server: the site's files as Python's http.server serves
# them, and /visitors.htm made anew on every request from visitors.txt,
# with a counter that moves each time and without Last-modified, as
# generated pages are.
import functools
import http.server
import os
import sys

site = sys.argv[1]
count = 0


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        global count
        if self.path != "/visitors.htm":
            return super().do_GET()
        count += 1
        with open(os.path.join(site, "visitors.txt"), "rb") as f:
            news = f.read().strip()
        body = (b"<HTML><HEAD><TITLE>Visitors</TITLE></HEAD>\n<BODY><P>" + news
                + b"</P>\n<P>You are visitor %d.</P>\n</BODY></HTML>\n" % count)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Handler, directory=site))
print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], file=sys.stderr, flush=True)
server.serve_forever()
