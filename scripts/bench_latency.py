# For scripts/bench: pages that each take 100 ms to answer (or the
# seconds given after the port), served on 127.0.0.2 to 127.0.0.21 at
# the port given, with a fixed Last-Modified.
import http.server
import sys
import threading
import time

port = int(sys.argv[1])
delay = float(sys.argv[2]) if len(sys.argv) > 2 else 0.1


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        time.sleep(delay)
        body = b"<HTML>" + self.path.encode() + b"</HTML>\n"
        self.send_response(200)
        self.send_header("Last-Modified", "Mon, 01 Feb 1999 00:00:00 GMT")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


servers = [http.server.ThreadingHTTPServer(("127.0.0.%d" % a, port), Handler)
           for a in range(2, 22)]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("ready", flush=True)
threading.Event().wait()
