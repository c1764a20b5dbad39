"""A session of the demo gateway's account for the benchmarks and the app's
tests: an access token from the gateway's own browser sign-in (PKCE), and
the session stored in the keychain through velmar-console's
login_with_token, where the app finds it at start.

Error texts carry the gateway's and the console's messages, never the
token."""

import base64
import hashlib
import http.client
import json
import re
import secrets
import ssl
import subprocess
import urllib.parse

CLIENT_ID = "zanthor-desktop"
REDIRECT_URI = "zanthor://oauth/callback"
# Seconds for any one request or console answer.
TIME_LIMIT = 60


def sign_in(origin, ca_file):
    """An access token from the demo gateway, by its browser sign-in: the
    authorisation page, its "授权" button, the code exchanged with the PKCE
    verifier."""
    context = ssl.create_default_context(cafile=ca_file)
    where = urllib.parse.urlsplit(origin)

    def request(method, path, body=None, headers=None):
        conn = http.client.HTTPSConnection(where.hostname, where.port, context=context, timeout=10)
        try:
            conn.request(method, path, body, headers or {})
            response = conn.getresponse()
            return response.status, response.getheader("Location"), response.read().decode()
        finally:
            conn.close()

    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    state = secrets.token_urlsafe(16)
    query = urllib.parse.urlencode({"client_id": CLIENT_ID, "redirect_uri": REDIRECT_URI, "response_type": "code",
                                    "code_challenge": challenge, "code_challenge_method": "S256", "state": state})
    status, _, page = request("GET", "/oauth/authorize?" + query)
    pending = re.search(r'name="request" value="([^"]+)"', page)
    if status != 200 or not pending:
        raise RuntimeError(f"sign-in: the authorisation page answered {status}")
    form = urllib.parse.urlencode({"request": pending[1], "decision": "allow"})
    status, location, _ = request("POST", "/oauth/authorize", form,
                                  {"Content-Type": "application/x-www-form-urlencoded"})
    answer = urllib.parse.parse_qs(urllib.parse.urlsplit(location or "").query)
    if status != 302 or answer.get("state") != [state] or "code" not in answer:
        raise RuntimeError(f"sign-in: the approval answered {status} without a code")
    body = json.dumps({"grant_type": "authorization_code", "client_id": CLIENT_ID, "redirect_uri": REDIRECT_URI,
                       "code": answer["code"][0], "code_verifier": verifier})
    status, _, text = request("POST", "/api/v1/auth/desktop/token", body, {"Content-Type": "application/json"})
    try:
        return json.loads(text)["data"]["access_token"]
    except (ValueError, KeyError, TypeError):
        message = re.search(r'"message":\s*"([^"]*)"', text)
        raise RuntimeError(f"sign-in: the token exchange answered {status}: "
                           f"{message[1] if message else 'no token'}") from None


def console_calls(console, calls, args=(), env=None):
    """Runs velmar-console ARGS once with `calls` (command, arguments) on its
    input; the answers in their order. A failed call raises with its text."""
    lines = "".join(json.dumps({"id": n, "command": command, "args": arguments}) + "\n"
                    for n, (command, arguments) in enumerate(calls, 1))
    try:
        done = subprocess.run([console, *args], input=lines, capture_output=True, text=True, timeout=TIME_LIMIT,
                              env=env)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"velmar-console did not answer within {TIME_LIMIT} s") from None
    replies = {}
    for text in done.stdout.splitlines():
        reply = json.loads(text)
        if "id" in reply:
            replies[reply["id"]] = reply
    answers = []
    for n, (command, _) in enumerate(calls, 1):
        reply = replies.get(n)
        if reply is None:
            raise RuntimeError(f"velmar-console ended ({done.returncode}) without answering {command}")
        if "error" in reply:
            raise RuntimeError(f"{command} failed: {reply['error']}")
        answers.append(reply["ok"])
    return answers


def store_session(console, token, args=(), env=None):
    """Stores the session in the keychain through the console's
    login_with_token (the app reads it from there at start)."""
    console_calls(console, [("login_with_token", {"token": token})], args, env)
