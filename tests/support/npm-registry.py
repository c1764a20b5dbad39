#!/usr/bin/env python3
"""A small npm registry on 127.0.0.1 for tests that run the real npm.

Each package given with --package NAME=VERSION=COMMAND is served as package
metadata (one version, tagged latest) and a tarball built at start-up. The
package's one command is a Node.js script that prints "COMMAND VERSION" and a
line feed (for the tools' version probe) and ignores its arguments.

The first line on standard output is the registry's URL
("http://127.0.0.1:PORT/"), for npm_config_registry. Every request is logged
to standard error ("GET /path 200"). The registry ends when its standard
input reaches end of file (keep a pipe open to it; --ignore-input when there
is none) or after --lifetime seconds, whichever comes first.

  npm-registry.py --package @openai/codex=0.1.0=codex [--package ...]
                  [--lifetime 600] [--ignore-input]
"""

import argparse
import base64
import gzip
import hashlib
import io
import json
import sys
import tarfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Fixed times make the tarballs the same on every run.
FIXED_MTIME = 1_700_000_000


def tar_member(tar, name, data, mode):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = FIXED_MTIME
    info.uname = info.gname = ""
    tar.addfile(info, io.BytesIO(data))


def build_tarball(name, version, command):
    manifest = {
        "name": name,
        "version": version,
        "description": "test package served by the local test registry",
        "license": "MIT",
        "bin": {command: f"bin/{command}.js"},
    }
    script = (
        "#!/usr/bin/env node\n"
        f"process.stdout.write({json.dumps(f'{command} {version}')} + '\\n');\n"
    )
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar_member(tar, "package/package.json", json.dumps(manifest, indent=2).encode() + b"\n", 0o644)
        tar_member(tar, f"package/bin/{command}.js", script.encode(), 0o755)
    packed = io.BytesIO()
    with gzip.GzipFile(fileobj=packed, mode="wb", mtime=FIXED_MTIME) as gz:
        gz.write(raw.getvalue())
    return manifest, packed.getvalue()


class Registry:
    def __init__(self, specs):
        self.specs = specs
        self.base = ""
        self.packuments = {}
        self.tarballs = {}

    def build(self, base):
        self.base = base
        for name, version, command in self.specs:
            manifest, tarball = build_tarball(name, version, command)
            file_name = name.replace("@", "").replace("/", "-") + f"-{version}.tgz"
            self.tarballs["/-/tarballs/" + file_name] = tarball
            entry = dict(manifest)
            entry["_id"] = f"{name}@{version}"
            entry["dist"] = {
                "tarball": f"{base}-/tarballs/{file_name}",
                "shasum": hashlib.sha1(tarball).hexdigest(),
                "integrity": "sha512-" + base64.b64encode(hashlib.sha512(tarball).digest()).decode(),
            }
            self.packuments["/" + name] = {
                "_id": name,
                "name": name,
                "dist-tags": {"latest": version},
                "versions": {version: entry},
                "time": {"created": "2023-11-14T22:13:20.000Z", "modified": "2023-11-14T22:13:20.000Z",
                         version: "2023-11-14T22:13:20.000Z"},
            }


def make_handler(registry):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # noqa: A002 - the base class's name
            pass

        def answer(self, status, body, content_type, head_only):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head_only:
                self.wfile.write(body)
            print(f"{self.command} {self.path} {status}", file=sys.stderr, flush=True)

        def serve(self, head_only):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path in registry.tarballs:
                self.answer(200, registry.tarballs[path], "application/octet-stream", head_only)
            elif path in registry.packuments:
                body = json.dumps(registry.packuments[path]).encode()
                self.answer(200, body, "application/json", head_only)
            else:
                self.answer(404, b'{"error":"Not found"}', "application/json", head_only)

        def do_GET(self):  # noqa: N802 - the base class's name
            self.serve(False)

        def do_HEAD(self):  # noqa: N802
            self.serve(True)

        def do_POST(self):  # noqa: N802 - audit and similar calls: nothing here
            length = int(self.headers.get("Content-Length") or 0)
            self.rfile.read(length)
            self.answer(404, b'{"error":"Not found"}', "application/json", False)

    return Handler


def parse_spec(text):
    parts = text.rsplit("=", 2)
    if len(parts) != 3 or not all(parts):
        raise argparse.ArgumentTypeError(f"expected NAME=VERSION=COMMAND, got {text!r}")
    return tuple(parts)


def main():
    parser = argparse.ArgumentParser(description="A small npm registry for tests.")
    parser.add_argument("--package", action="append", type=parse_spec, default=[], required=True,
                        help="NAME=VERSION=COMMAND, for example @openai/codex=0.1.0=codex")
    parser.add_argument("--lifetime", type=float, default=600.0, help="seconds before the registry ends by itself")
    parser.add_argument("--ignore-input", action="store_true", help="end only after --lifetime seconds")
    args = parser.parse_args()

    registry = Registry(args.package)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(registry))
    server.daemon_threads = True
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    registry.build(base)

    done = threading.Event()

    def wait_for_end_of_input():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        done.set()

    if not args.ignore_input:
        threading.Thread(target=wait_for_end_of_input, daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(base, flush=True)
    done.wait(args.lifetime)
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
