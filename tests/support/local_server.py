"""Real servers for tests, on 127.0.0.1 at a port the system picks.

Run with /usr/bin/python3 (Debian's pyftpdlib and aiosmtpd live there):
    local_server.py KIND ROOT [options]
KIND is http, http-lastmod, http-baddate, http-slow, ftp or smtp. ROOT is the folder served (for
smtp: the Maildir the Mailbox handler fills). The first line on standard output is
"port N"; the server then runs until it is killed.
"""

import argparse
import asyncio
import functools
import http.server
import logging
import os
import sys
import time


def report_port(port):
    print("port %d" % port, flush=True)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LastModifiedHandler(QuietHandler):
    """The stock handler sends no Last-Modified with 304; this one does."""

    def send_response(self, code, message=None):
        super().send_response(code, message)
        if code == 304:
            st = os.stat(self.translate_path(self.path))
            self.send_header("Last-Modified", self.date_time_string(st.st_mtime))


class BadDateHandler(QuietHandler):
    """Sends every file with 200, whatever date the request names, and a Last-Modified
    that no one can read."""

    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()

    def send_header(self, keyword, value):
        if keyword == "Last-Modified":
            value = "sometime last week"
        super().send_header(keyword, value)


class SlowHandler(QuietHandler):
    """Streams a file in chunks with a pause between them; with stall_after, stops
    sending for a minute once that many bytes have gone."""

    chunk = 4096
    delay = 0.01
    stall_after = 0

    def copyfile(self, source, outputfile):
        sent = 0
        try:
            while True:
                data = source.read(self.chunk)
                if not data:
                    return
                outputfile.write(data)
                outputfile.flush()
                sent += len(data)
                if self.stall_after and sent >= self.stall_after:
                    time.sleep(60)
                time.sleep(self.delay)
        except (BrokenPipeError, ConnectionResetError):
            pass


def serve_http(handler, root):
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(handler, directory=root))
    server.daemon_threads = True
    # A client that stops reading (a refused size, an abort) is no error to print.
    server.handle_error = lambda request, address: None
    report_port(server.server_address[1])
    server.serve_forever()


def serve_ftp(root, anonymous):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    if anonymous:
        authorizer.add_anonymous(root)
    else:
        authorizer.add_user("owner", "secret", root)
    class Handler(FTPHandler):
        auth_failed_timeout = 0  # answer a refused login at once

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    report_port(server.address[1])
    server.serve_forever()


def serve_smtp(maildir):
    from aiosmtpd.handlers import Mailbox
    from aiosmtpd.smtp import SMTP

    # Maildir makes its subfolders only when the folder itself is new.
    for sub in ("tmp", "new", "cur"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    loop = asyncio.new_event_loop()
    handler = Mailbox(maildir)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler), "127.0.0.1", 0))
    report_port(server.sockets[0].getsockname()[1])
    loop.run_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["http", "http-lastmod", "http-baddate", "http-slow",
                                         "ftp", "smtp"])
    parser.add_argument("root")
    parser.add_argument("--chunk", type=int, default=4096, help="http-slow: bytes a step")
    parser.add_argument("--delay-ms", type=int, default=10, help="http-slow: pause a step")
    parser.add_argument("--stall-after", type=int, default=0,
                        help="http-slow: stop sending for a minute after this many bytes")
    parser.add_argument("--no-anonymous", action="store_true",
                        help="ftp: only a named user, so an anonymous login is refused")
    args = parser.parse_args()
    if args.kind == "http":
        serve_http(QuietHandler, args.root)
    elif args.kind == "http-lastmod":
        serve_http(LastModifiedHandler, args.root)
    elif args.kind == "http-baddate":
        serve_http(BadDateHandler, args.root)
    elif args.kind == "http-slow":
        SlowHandler.chunk = args.chunk
        SlowHandler.delay = args.delay_ms / 1000.0
        SlowHandler.stall_after = args.stall_after
        serve_http(SlowHandler, args.root)
    elif args.kind == "ftp":
        serve_ftp(args.root, not args.no_anonymous)
    else:
        serve_smtp(args.root)


if __name__ == "__main__":
    sys.exit(main())
