"""A loopback HTTP server for the dataset tests: serves the files of one
folder, each request path naming how to answer: /<mode>/<file>.

- plain: the file with its true Content-Length.
- nolength: the file without a Content-Length header.
- length=<text>: the file with the header's value set to <text> as given.
- cut: the true Content-Length, but only the first half of the file.
- slow: the true Content-Length, one byte, then a pause of 60 seconds.
- status=<code>: that status and no body.
- redirect=<mode>: a 302 to /<mode>/<file> on this server.

Started as a script with the folder as argument; prints its port on the
first line of its output. Each response closes its connection (HTTP/1.0),
so a body without a length ends where the connection does."""

import http.server
import pathlib
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    root = pathlib.Path(".")

    def log_message(self, *args):
        pass

    def do_GET(self):
        _, mode, name = self.path.split("/", 2)
        mode = urllib.parse.unquote(mode)
        if mode.startswith("status="):
            self.send_response(int(mode[len("status="):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode.startswith("redirect="):
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{self.server.server_port}/{mode[len('redirect='):]}/{name}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = (self.root / name).read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if mode.startswith("length="):
            self.send_header("Content-Length", mode[len("length="):])
        elif mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "cut":
            body = body[: len(body) // 2]
        if mode == "slow":
            self.wfile.write(body[:1])
            self.wfile.flush()
            time.sleep(60)
            return
        self.wfile.write(body)


def main():
    Handler.root = pathlib.Path(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
