#!/usr/bin/python3
"""A test cloud for the sync tests: a private PostgreSQL cluster with a stand-in of the hosted
service's auth schema and the shipped cloud schema, behind a loopback gateway that speaks the
subset of the Auth, REST and Realtime protocols the program's cloud client uses.

Every REST request runs in its own transaction as the role `authenticated` with the caller's
claims set, so the shipped row-level security is what keeps accounts apart. Faults are switched
on through POST /_test/faults with a JSON object (its answer holds the counters, among them the
REST requests received by table, counted as they arrive, and per client, keyed by the session id in
its access token: the change rows, those of them sent with their payload, and the bytes sent to it
over REST, token refreshes and realtime, headers and frames included):
  delay_ms: N            every Auth and REST request waits N ms first
  drop_reply: N          the next N inserts commit, then their connection closes without a reply
  hold_next_insert: 1    the next insert into sync_changes keeps its transaction open until
                         {"release": true}, so later inserts commit with higher ids before it
  age_next_insert: S     the next insert into sync_changes is stamped as if its transaction had
                         begun S seconds ago (the cloud schema refuses to commit it after 30 s)
  duplicate_delivery: 1  every realtime notice is sent twice
  bad_frames: 1          unreadable frames go out before every realtime notice
  drop_notices: N        the next N realtime notices are not sent
  notices_without_payload: 1  realtime notices leave out the payload column, as the hosted
                         service does with a value too large for a notice
  garbage_reply: N       the next N REST replies are HTML with status 200
  expire_tokens: true    every access token issued so far counts as expired
  token_ttl: S           new access tokens live S seconds
  refresh_reuse_seconds: S  a refresh token replaced at most S seconds ago may be presented again
                         (10 by default, as the hosted service allows); older reuse ends the session
  refresh_reply_delay_ms: N  a refresh replaces the token, then waits N ms before replying
  confirm_email: 1       sign-ups wait for a confirmation (no session in the reply)
  confirm: "ADDRESS"     the address is confirmed, as its confirmation link would
  close_realtime: true   every realtime socket is closed
  reset: true            all faults off

Usage: test_cloud.py --schema cloud/schema.sql --standin auth_standin.sql --anon-key KEY [--folder DIR]
Prints "READY <port>" once serving on 127.0.0.1; stops (cluster and folder removed) when its
standard input closes or it receives SIGTERM.
"""

import argparse
import asyncio
import base64
import email.utils
import glob
import hashlib
import hmac
import json
import os
import pwd
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import psycopg2
import psycopg2.extras
import psycopg2.pool
from psycopg2 import sql
from aiohttp import web, WSMsgType

IDENTIFIER = re.compile(r"^[a-z_][a-z0-9_]{0,62}$")
FILTER_OPS = {"eq": "=", "neq": "<>", "gt": ">", "gte": ">=", "lt": "<", "lte": "<="}
MAX_BODY = 8 * 1024 * 1024
# As the hosted Auth service: the token an active refresh token replaced may be presented again
# for this long (a reply lost on the way), and answers with the active token.
REFRESH_REUSE_SECONDS = 10


def log(*parts):
    print("test-cloud:", *parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the PostgreSQL cluster


class Cluster:
    def __init__(self, parent=None):
        self.root = tempfile.mkdtemp(prefix="velmora-test-cloud-", dir=parent)
        self.data = os.path.join(self.root, "data")
        self.process = None
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=lambda p: int(p.split("/")[4]))
        if not bins:
            raise SystemExit("test-cloud: PostgreSQL is not installed (Debian package postgresql)")
        self.bin = os.path.dirname(bins[-1])
        self.demote = None
        if os.geteuid() == 0:
            # initdb refuses root: the cluster runs as the package's own user.
            account = pwd.getpwnam("postgres")
            os.chown(self.root, account.pw_uid, account.pw_gid)
            self.demote = lambda: (os.setgid(account.pw_gid), os.setuid(account.pw_uid))

    def run(self, *args, **kw):
        return subprocess.run(args, preexec_fn=self.demote, check=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, **kw)

    def start(self):
        self.run(os.path.join(self.bin, "initdb"), "-D", self.data, "-A", "trust", "-U", "postgres",
                 "--no-sync", "-E", "UTF8", "--locale=C")
        # Unix socket in the private folder only: no TCP listener at all.
        self.process = subprocess.Popen(
            [os.path.join(self.bin, "postgres"), "-D", self.data, "-k", self.root, "-c", "listen_addresses=",
             "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
             "-c", "max_connections=50"],
            preexec_fn=self.demote, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                psycopg2.connect(**self.dsn()).close()
                return
            except psycopg2.OperationalError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise
                time.sleep(0.05)

    def dsn(self):
        return {"host": self.root, "user": "postgres", "dbname": "postgres"}

    def stop(self):
        if self.process and self.process.poll() is None:
            # Fast shutdown, then immediate shutdown (the server ends its backends itself), then kill.
            for signum in (signal.SIGINT, signal.SIGQUIT, signal.SIGKILL):
                self.process.send_signal(signum)
                try:
                    self.process.wait(10)
                    break
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)


# ---------------------------------------------------------------- tokens


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Tokens:
    def __init__(self):
        self.secret = secrets.token_bytes(32)
        self.not_before = 0.0  # tokens issued before this instant count as expired

    def sign(self, claims):
        head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
        body = b64(json.dumps(claims).encode())
        mac = hmac.new(self.secret, f"{head}.{body}".encode(), hashlib.sha256).digest()
        return f"{head}.{body}.{b64(mac)}"

    def verify(self, token):
        """The claims, or (None, reason)."""
        try:
            head, body, mac = token.split(".")
            expected = hmac.new(self.secret, f"{head}.{body}".encode(), hashlib.sha256).digest()
            if not hmac.compare_digest(expected, unb64(mac)):
                return None, "invalid JWT"
            claims = json.loads(unb64(body))
        except (ValueError, json.JSONDecodeError):
            return None, "invalid JWT"
        if claims["exp"] <= time.time() or claims["iat_ms"] < self.not_before * 1000:
            return None, "JWT expired"
        return claims, None


# ---------------------------------------------------------------- the gateway


class Gateway:
    def __init__(self, cluster, anon_key):
        self.pool = psycopg2.pool.ThreadedConnectionPool(1, 40, **cluster.dsn())
        self.anon_key = anon_key
        self.tokens = Tokens()
        self.faults = {}
        # select_rows / insert_rows: rows per select from and per insert into sync_changes, in order.
        self.stats = {"refreshes": 0, "logouts": 0, "inserts": 0, "token_updates": 0, "joins_refused": 0,
                      "select_rows": [], "insert_rows": [], "rest_requests": {}, "clients": {}}
        self.release = threading.Event()
        self.sockets_state = {}  # open realtime sockets and their channels

    # -- database

    def db(self, work):
        connection = self.pool.getconn()
        try:
            with connection:
                with connection.cursor(cursor_factory=psycopg2.extras.RealDictCursor) as cursor:
                    return work(cursor)
        finally:
            self.pool.putconn(connection)

    @staticmethod
    def as_user(cursor, claims):
        cursor.execute("SET LOCAL ROLE " + ("authenticated" if claims else "anon"))
        cursor.execute("SELECT set_config('request.jwt.claims', %s, true), set_config('request.jwt.claim.sub', %s, true)",
                       (json.dumps(claims or {"role": "anon"}), (claims or {}).get("sub", "")))

    # -- what each client receives

    def count_sent(self, client, size, rows=0, payloads=0):
        if not client:
            return
        counts = self.stats["clients"].setdefault(client, {"rows": 0, "payloads": 0, "bytes": 0})
        counts["rows"] += rows
        counts["payloads"] += payloads
        counts["bytes"] += size

    @web.middleware
    async def count_replies(self, request, handler):
        """Counts each reply to a known client as it goes out: status line, headers, body."""
        response = await handler(request)
        if request.get("client") and isinstance(response, web.Response):
            body = response.body or b""
            # The headers aiohttp adds itself are set here, so that what is counted is what is sent.
            response.headers.setdefault("Date", email.utils.formatdate(usegmt=True))
            response.headers.setdefault("Server", "test-cloud")
            response.headers["Content-Length"] = str(len(body))
            head = f"HTTP/1.1 {response.status} {response.reason}\r\n" + \
                "".join(f"{name}: {value}\r\n" for name, value in response.headers.items()) + "\r\n"
            self.count_sent(request["client"], len(head.encode()) + len(body),
                            request.get("rows", 0), request.get("payloads", 0))
        return response

    # -- faults

    def take_fault(self, name):
        """A one-shot fault: true once after it was switched on."""
        if self.faults.get(name):
            self.faults[name] -= 1
            return True
        return False

    async def delay(self):
        if self.faults.get("delay_ms"):
            await asyncio.sleep(self.faults["delay_ms"] / 1000)

    # -- helpers

    def check_apikey(self, request):
        if request.headers.get("apikey") != self.anon_key:
            raise web.HTTPUnauthorized(text=json.dumps({"message": "Invalid API key"}),
                                       content_type="application/json")

    def bearer_claims(self, request):
        """The caller's claims; None for the public key; raises 401 for a bad token."""
        header = request.headers.get("Authorization", "")
        token = header[7:] if header.startswith("Bearer ") else ""
        if not token or token == self.anon_key:
            return None
        claims, reason = self.tokens.verify(token)
        if claims is None:
            raise web.HTTPUnauthorized(text=json.dumps({"code": "PGRST301", "message": reason}),
                                       content_type="application/json")
        return claims

    def session_reply(self, cursor, user, session_id, parent=None, refresh=None):
        """A new access token with `refresh` (the session's active token), or with a new refresh
        token replacing `parent`."""
        if refresh is None:
            refresh = secrets.token_urlsafe(24)
            cursor.execute("INSERT INTO auth.refresh_tokens (token, session_id, parent) VALUES (%s, %s, %s)",
                           (refresh, session_id, parent))
        ttl = int(self.faults.get("token_ttl", 3600))
        now = time.time()
        access = self.tokens.sign({"sub": str(user["id"]), "email": user["email"], "role": "authenticated",
                                   "session_id": str(session_id), "iat_ms": int(now * 1000), "exp": int(now) + ttl})
        return {"access_token": access, "token_type": "bearer", "expires_in": ttl, "expires_at": int(now) + ttl,
                "refresh_token": refresh, "user": self.user_json(user)}

    @staticmethod
    def user_json(user):
        return {"id": str(user["id"]), "aud": "authenticated", "role": "authenticated", "email": user["email"],
                "user_metadata": user["raw_user_meta_data"]}

    @staticmethod
    def auth_error(status, code, message):
        return web.json_response({"code": status, "error_code": code, "msg": message}, status=status)

    @staticmethod
    def password_hash(password, salt):
        return hashlib.pbkdf2_hmac("sha256", password.encode(), salt.encode(), 1000).hex()

    # -- auth

    async def signup(self, request):
        self.check_apikey(request)
        await self.delay()
        body = await request.json()
        email, password = str(body.get("email", "")).strip().lower(), str(body.get("password", ""))
        if "@" not in email:
            return self.auth_error(400, "validation_failed", "Unable to validate email address: invalid format")
        if len(password) < 6:
            return self.auth_error(422, "weak_password", "Password should be at least 6 characters.")
        confirm = bool(self.faults.get("confirm_email"))

        def work(cursor):
            cursor.execute("SELECT 1 FROM auth.users WHERE email = %s", (email,))
            if cursor.fetchone():
                return None
            salt = secrets.token_hex(8)
            cursor.execute(
                "INSERT INTO auth.users (email, password_hash, salt, raw_user_meta_data, email_confirmed_at) "
                "VALUES (%s, %s, %s, %s, CASE WHEN %s THEN NULL ELSE now() END) RETURNING *",
                (email, self.password_hash(password, salt), salt, json.dumps(body.get("data") or {}), confirm))
            user = cursor.fetchone()
            if confirm:
                return dict(self.user_json(user), confirmation_sent_at=time.strftime("%Y-%m-%dT%H:%M:%SZ"))
            cursor.execute("INSERT INTO auth.sessions (user_id) VALUES (%s) RETURNING id", (user["id"],))
            return self.session_reply(cursor, user, cursor.fetchone()["id"])

        reply = await asyncio.to_thread(self.db, work)
        if reply is None:
            return self.auth_error(422, "user_already_exists", "User already registered")
        return web.json_response(reply)

    async def token(self, request):
        self.check_apikey(request)
        await self.delay()
        body = await request.json()
        grant = request.query.get("grant_type")
        if grant == "password":
            email, password = str(body.get("email", "")).strip().lower(), str(body.get("password", ""))

            def work(cursor):
                cursor.execute("SELECT * FROM auth.users WHERE email = %s", (email,))
                user = cursor.fetchone()
                if not user or not hmac.compare_digest(user["password_hash"], self.password_hash(password, user["salt"])):
                    return "credentials"
                if user["email_confirmed_at"] is None:
                    return "unconfirmed"
                cursor.execute("INSERT INTO auth.sessions (user_id) VALUES (%s) RETURNING id", (user["id"],))
                return self.session_reply(cursor, user, cursor.fetchone()["id"])

            reply = await asyncio.to_thread(self.db, work)
            if reply == "credentials":
                return self.auth_error(400, "invalid_credentials", "Invalid login credentials")
            if reply == "unconfirmed":
                return self.auth_error(400, "email_not_confirmed", "Email not confirmed")
            return web.json_response(reply)
        if grant == "refresh_token":
            self.stats["refreshes"] += 1
            refresh = str(body.get("refresh_token", ""))
            reuse_seconds = int(self.faults.get("refresh_reuse_seconds", REFRESH_REUSE_SECONDS))

            def work(cursor):
                cursor.execute(
                    "SELECT t.revoked, t.revoked_at > now() - make_interval(secs => %s) AS recent, s.id, s.user_id "
                    "FROM auth.refresh_tokens t JOIN auth.sessions s ON s.id = t.session_id "
                    "WHERE t.token = %s FOR UPDATE OF s", (reuse_seconds, refresh))
                row = cursor.fetchone()
                if not row:
                    return "not_found"
                active = None
                if row["revoked"]:
                    cursor.execute("SELECT token FROM auth.refresh_tokens WHERE parent = %s AND NOT revoked", (refresh,))
                    child = cursor.fetchone()
                    if not child or not row["recent"]:
                        # Reuse of an older token: the session ends, as a stolen token's would.
                        cursor.execute("DELETE FROM auth.sessions WHERE id = %s", (row["id"],))
                        return "reused"
                    active = child["token"]
                else:
                    cursor.execute("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = now() WHERE token = %s",
                                   (refresh,))
                cursor.execute("SELECT * FROM auth.users WHERE id = %s", (row["user_id"],))
                return self.session_reply(cursor, cursor.fetchone(), row["id"], parent=refresh, refresh=active)

            reply = await asyncio.to_thread(self.db, work)
            # The token is replaced already when the reply is late (a client may give up meanwhile).
            if self.faults.get("refresh_reply_delay_ms"):
                await asyncio.sleep(self.faults["refresh_reply_delay_ms"] / 1000)
            if reply == "not_found":
                return self.auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")
            if reply == "reused":
                return self.auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")
            request["client"] = self.tokens.verify(reply["access_token"])[0]["session_id"]
            return web.json_response(reply)
        return self.auth_error(400, "validation_failed", "unsupported_grant_type")

    async def logout(self, request):
        self.check_apikey(request)
        claims = self.bearer_claims(request)
        if not claims:
            return self.auth_error(401, "no_authorization", "This endpoint requires a Bearer token")
        self.stats["logouts"] += 1
        scope = request.query.get("scope", "global")

        def work(cursor):
            if scope == "local":
                cursor.execute("DELETE FROM auth.sessions WHERE id = %s", (claims["session_id"],))
            else:
                cursor.execute("DELETE FROM auth.sessions WHERE user_id = %s", (claims["sub"],))

        await asyncio.to_thread(self.db, work)
        return web.Response(status=204)

    # -- REST

    @staticmethod
    def identifiers(text):
        names = [name.strip() for name in text.split(",")]
        if not all(IDENTIFIER.match(name) for name in names):
            raise web.HTTPBadRequest(text=json.dumps({"code": "PGRST100", "message": "bad identifier"}),
                                     content_type="application/json")
        return names

    def rest_error(self, error, claims):
        code = error.pgcode or ""
        status = {"42501": 403 if claims else 401, "23505": 409, "42P01": 404, "42703": 400}.get(code, 400)
        message = error.diag.message_primary or str(error)
        return web.json_response({"code": code, "message": message, "details": error.diag.message_detail,
                                  "hint": error.diag.message_hint}, status=status)

    async def rest(self, request):
        self.check_apikey(request)
        claims = self.bearer_claims(request)
        request["client"] = (claims or {}).get("session_id")
        table = request.match_info["table"]
        requests = self.stats["rest_requests"]
        requests[table] = requests.get(table, 0) + 1
        await self.delay()
        if self.take_fault("garbage_reply"):
            return web.Response(text="<html>upstream error</html>", status=200, content_type="text/html")
        if not IDENTIFIER.match(table):
            return web.json_response({"code": "42P01", "message": "relation does not exist"}, status=404)
        query = request.query
        select = sql.SQL("*")
        if query.get("select", "*") != "*":
            select = sql.SQL(", ").join(map(sql.Identifier, self.identifiers(query["select"])))
        try:
            if request.method == "GET":
                return await self.rest_select(request, table, query, select, claims)
            return await self.rest_insert(request, table, query, select, claims)
        except psycopg2.Error as error:
            return self.rest_error(error, claims)

    @staticmethod
    def condition(name, value, values):
        """One filter "column=op.value" as SQL; None when it is not one the gateway knows."""
        op, _, operand = value.partition(".")
        if not IDENTIFIER.match(name):
            return None
        if op == "in":
            if not (operand.startswith("(") and operand.endswith(")")):
                return None
            values.append([item for item in operand[1:-1].split(",") if item])
            return sql.SQL("{}::text = ANY(%s)").format(sql.Identifier(name))
        if op not in FILTER_OPS:
            return None
        values.append(operand)
        return sql.SQL("{} {} %s").format(sql.Identifier(name), sql.SQL(FILTER_OPS[op]))

    @classmethod
    def logic(cls, joiner, text, values):
        """A logic tree as PostgREST reads it: "(a.gt.1,and(b.lt.2,c.eq.3),…)" joined by `joiner`."""
        if not (text.startswith("(") and text.endswith(")")):
            return None
        items, depth, start = [], 0, 1
        for at in range(1, len(text) - 1):
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            if text[at] == "," and depth == 0:
                items.append(text[start:at])
                start = at + 1
        items.append(text[start:-1])
        parts = []
        for item in items:
            for nested in ("and", "or"):
                if item.startswith(nested + "("):
                    part = cls.logic(nested.upper(), item[len(nested):], values)
                    break
            else:
                name, _, rest = item.partition(".")
                part = cls.condition(name, rest, values)
            if part is None:
                return None
            parts.append(part)
        return sql.SQL("(") + sql.SQL(f" {joiner} ").join(parts) + sql.SQL(")")

    async def rest_select(self, request, table, query, select, claims):
        conditions, values = [], []
        for name, value in query.items():
            if name in ("select", "order", "limit", "offset"):
                continue
            if name in ("and", "or"):
                condition = self.logic(name.upper(), value, values)
            else:
                condition = self.condition(name, value, values)
            if condition is None:
                return web.json_response({"code": "PGRST100", "message": f"bad filter {name}"}, status=400)
            conditions.append(condition)
        statement = sql.SQL("SELECT {} FROM public.{}").format(select, sql.Identifier(table))
        if conditions:
            statement += sql.SQL(" WHERE ") + sql.SQL(" AND ").join(conditions)
        if "order" in query:
            terms = []
            for term in query["order"].split(","):
                column, _, direction = term.partition(".")
                if not IDENTIFIER.match(column) or direction not in ("", "asc", "desc"):
                    return web.json_response({"code": "PGRST100", "message": "bad order"}, status=400)
                terms.append(sql.SQL("{} {}").format(sql.Identifier(column), sql.SQL(direction or "asc")))
            statement += sql.SQL(" ORDER BY ") + sql.SQL(", ").join(terms)
        for clause in ("limit", "offset"):
            if clause in query:
                statement += sql.SQL(f" {clause.upper()} %s")
                values.append(int(query[clause]))

        def work(cursor):
            self.as_user(cursor, claims)
            cursor.execute(statement, values)
            return cursor.fetchall()

        rows = await asyncio.to_thread(self.db, work)
        if table == "sync_changes":
            self.stats["select_rows"].append(len(rows))
            request["rows"] = len(rows)
            request["payloads"] = sum(1 for row in rows if "payload" in row)
        return web.json_response(rows, dumps=lambda v: json.dumps(v, default=str))

    async def rest_insert(self, request, table, query, select, claims):
        if request.content_length and request.content_length > MAX_BODY:
            return web.json_response({"message": "payload too large"}, status=413)
        body = await request.json()
        rows = body if isinstance(body, list) else [body]
        if not rows or not all(isinstance(row, dict) for row in rows):
            return web.json_response({"code": "PGRST102", "message": "expected objects"}, status=400)
        age = self.faults.pop("age_next_insert", 0) if table == "sync_changes" else 0
        if age:
            began = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - age))
            rows = [dict(row, created_at=began) for row in rows]
        columns = self.identifiers(",".join(sorted({key for row in rows for key in row})))
        prefer = request.headers.get("Prefer", "")
        statement = sql.SQL("INSERT INTO public.{t} ({c}) SELECT {c} FROM json_populate_recordset(null::public.{t}, %s)") \
            .format(t=sql.Identifier(table), c=sql.SQL(", ").join(map(sql.Identifier, columns)))
        if "on_conflict" in query:
            target = self.identifiers(query["on_conflict"])
            statement += sql.SQL(" ON CONFLICT ({})").format(sql.SQL(", ").join(map(sql.Identifier, target)))
            if "resolution=merge-duplicates" in prefer:
                updates = [sql.SQL("{0} = excluded.{0}").format(sql.Identifier(c)) for c in columns if c not in target]
                statement += sql.SQL(" DO UPDATE SET ") + sql.SQL(", ").join(updates)
            else:
                statement += sql.SQL(" DO NOTHING")
        elif "resolution=ignore-duplicates" in prefer:
            statement += sql.SQL(" ON CONFLICT DO NOTHING")
        representation = "return=representation" in prefer
        statement += sql.SQL(" RETURNING ") + (select if representation else sql.SQL("id" if table == "sync_changes" else "1"))
        if table == "sync_changes":
            self.stats["insert_rows"].append(len(rows))
        hold = table == "sync_changes" and self.take_fault("hold_next_insert")
        if hold:
            self.release.clear()

        def work(cursor):
            self.as_user(cursor, claims)
            cursor.execute(statement, (json.dumps(rows),))
            result = cursor.fetchall()
            if hold:
                # Keep this transaction (and its ids) open while later inserts commit.
                self.release.wait(30)
            return result

        result = await asyncio.to_thread(self.db, work)
        if table == "sync_changes":
            self.stats["inserts"] += 1
            ids = [row["id"] for row in result] if result and "id" in result[0] else []
            await self.announce(ids)
        if self.take_fault("drop_reply"):
            # Committed, but the caller never hears of it.
            request.transport.close()
            raise asyncio.CancelledError()
        if not representation:
            return web.Response(status=201)
        return web.json_response(result, status=201, dumps=lambda v: json.dumps(v, default=str))

    # -- realtime

    async def announce(self, ids):
        if not ids:
            return
        for socket, state in list(self.sockets_state.items()):
            for topic, channel in list(state["channels"].items()):
                claims, _ = self.tokens.verify(channel["token"]) if channel["token"] else (None, None)
                if claims is None:
                    await self.send(socket, {"topic": topic, "event": "phx_error", "payload": {}, "ref": None})
                    continue

                def visible(cursor):
                    self.as_user(cursor, claims)
                    cursor.execute("SELECT * FROM public.sync_changes WHERE id = ANY(%s) ORDER BY id", (ids,))
                    return cursor.fetchall()

                if self.faults.get("bad_frames"):
                    await socket.send_str("{not json")
                    await self.send(socket, {"topic": topic, "event": "postgres_changes", "ref": None,
                                             "payload": {"data": {"type": "INSERT", "record": "DROP TABLE x"}}})
                for row in await asyncio.to_thread(self.db, visible):
                    if self.take_fault("drop_notices"):
                        continue
                    record = json.loads(json.dumps(row, default=str))
                    if self.faults.get("notices_without_payload"):
                        record.pop("payload", None)
                    notice = {"topic": topic, "event": "postgres_changes", "ref": None,
                              "payload": {"ids": channel["ids"], "data": {
                                  "schema": "public", "table": "sync_changes", "type": "INSERT",
                                  "commit_timestamp": record.get("created_at"), "record": record, "errors": None}}}
                    for _ in range(2 if self.faults.get("duplicate_delivery") else 1):
                        await self.send(socket, notice)

    async def send(self, socket, message):
        text = json.dumps(message)
        try:
            await socket.send_str(text)
        except (ConnectionError, RuntimeError):
            return
        size = len(text.encode())
        header = 2 if size < 126 else 4 if size < 65536 else 10
        notice = 1 if message["event"] == "postgres_changes" else 0
        self.count_sent(self.sockets_state.get(socket, {}).get("client"), header + size, notice, notice)

    async def realtime(self, request):
        if request.query.get("apikey") != self.anon_key:
            return web.json_response({"message": "Invalid API key"}, status=401)
        socket = web.WebSocketResponse(max_msg_size=1024 * 1024)
        await socket.prepare(request)
        state = {"channels": {}}
        self.sockets_state[socket] = state
        try:
            async for message in socket:
                if message.type != WSMsgType.TEXT:
                    continue
                try:
                    frame = json.loads(message.data)
                    topic, event, ref = frame["topic"], frame["event"], frame.get("ref")
                    payload = frame.get("payload") or {}
                except (ValueError, KeyError, TypeError):
                    continue
                reply = {"topic": topic, "event": "phx_reply", "ref": ref, "payload": {"status": "ok", "response": {}}}
                if topic == "phoenix" and event == "heartbeat":
                    await self.send(socket, reply)
                elif event == "phx_join":
                    token = payload.get("access_token") or ""
                    claims, reason = self.tokens.verify(token) if token else (None, "no token")
                    changes = (payload.get("config") or {}).get("postgres_changes") or []
                    wanted = [c for c in changes if c.get("event") in ("INSERT", "*") and c.get("schema") == "public"
                              and c.get("table") == "sync_changes"]
                    if claims is None or not wanted:
                        self.stats["joins_refused"] += 1
                        reply["payload"] = {"status": "error", "response": {"reason": reason or "no subscription"}}
                    else:
                        state["client"] = claims["session_id"]
                        ids = [secrets.randbelow(10**8) for _ in wanted]
                        state["channels"][topic] = {"token": token, "ids": ids}
                        reply["payload"]["response"] = {"postgres_changes": [dict(c, id=i) for c, i in zip(wanted, ids)]}
                    await self.send(socket, reply)
                elif event == "access_token" and topic in state["channels"]:
                    state["channels"][topic]["token"] = payload.get("access_token") or ""
                    self.stats["token_updates"] += 1
                elif event == "phx_leave":
                    state["channels"].pop(topic, None)
                    await self.send(socket, reply)
        finally:
            self.sockets_state.pop(socket, None)
        return socket

    # -- test control

    async def set_faults(self, request):
        body = await request.json() or {}
        if body.pop("expire_tokens", False):
            self.tokens.not_before = time.time() + 0.001
        if body.pop("release", False):
            self.release.set()
        if body.pop("close_realtime", False):
            for socket in list(self.sockets_state):
                await socket.close()
        address = body.pop("confirm", None)
        if address:
            await asyncio.to_thread(self.db, lambda cursor: cursor.execute(
                "UPDATE auth.users SET email_confirmed_at = now() WHERE email = %s", (str(address).lower(),)))
        if body.pop("reset", False):
            self.faults = {}
        self.faults.update(body)
        return web.json_response(dict(self.stats, faults=self.faults))

    def app(self):
        app = web.Application(client_max_size=MAX_BODY, middlewares=[self.count_replies])
        app.router.add_post("/auth/v1/signup", self.signup)
        app.router.add_post("/auth/v1/token", self.token)
        app.router.add_post("/auth/v1/logout", self.logout)
        app.router.add_get("/rest/v1/{table}", self.rest)
        app.router.add_post("/rest/v1/{table}", self.rest)
        app.router.add_get("/realtime/v1/websocket", self.realtime)
        app.router.add_post("/_test/faults", self.set_faults)
        return app


async def serve(gateway, stop):
    runner = web.AppRunner(gateway.app(), access_log=None)
    await runner.setup()
    # Open connections (a client's realtime socket) get a moment to end, not the default minute:
    # the cluster is stopped only after this.
    site = web.TCPSite(runner, "127.0.0.1", 0, shutdown_timeout=2)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    await stop.wait()
    await runner.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--anon-key", required=True)
    parser.add_argument("--folder", help="where the cluster's folder is made (the system's temporary folder)")
    args = parser.parse_args()

    cluster = Cluster(args.folder)
    try:
        cluster.start()
        connection = psycopg2.connect(**cluster.dsn())
        connection.autocommit = True
        with connection.cursor() as cursor:
            for path in (args.standin, args.schema):
                with open(path, encoding="utf-8") as script:
                    cursor.execute(script.read())
        connection.close()

        loop = asyncio.new_event_loop()
        stop = asyncio.Event()
        for signum in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(signum, stop.set)
        # The test program closes our standard input when it is done (or dies).
        threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stop.set)), daemon=True).start()
        loop.run_until_complete(serve(Gateway(cluster, args.anon_key), stop))
    finally:
        cluster.stop()


if __name__ == "__main__":
    main()
