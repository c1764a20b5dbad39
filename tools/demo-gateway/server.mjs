#!/usr/bin/env node
// A stand-in for the VELMAR gateway, for trying the app and for end-to-end
// tests; it is not part of the app. It serves HTTPS on 127.0.0.1 with a
// certificate from a CA it creates at start, and keeps one small account in
// memory: profile, groups, rates, usage, subscriptions, API keys, the model
// list, the authorisation page and the desktop token exchange.
//
//   node tools/demo-gateway/server.mjs --ca-out /tmp/demo-ca.pem [--port 0] [--tls-dir DIR]
//                                      [--scripted-spend [--scripted-spend-ms MS]]
//
// With --tls-dir the certificates are kept in DIR and used again by the next
// start while they have more than a day left, so a browser that was told once
// to accept the page's certificate is not asked again at every start.
//
// With --scripted-spend (or VELMAR_DEMO_SCRIPTED_SPEND=1 in the environment)
// the account spends on its own: every 10 seconds (--scripted-spend-ms) the
// balance goes down, today's spend and the demo key's used quota go up, so
// the app's alerts can be tried within a minute.
//
// When it listens it prints one JSON line on stdout:
//   {"origin":"https://127.0.0.1:PORT","caFile":"/tmp/demo-ca.pem"}
// Trust the CA file to talk to it (the app's --ca-file, NODE_EXTRA_CA_CERTS).

import {
  X509Certificate,
  createHash,
  createPrivateKey,
  randomBytes,
  timingSafeEqual,
} from 'node:crypto';
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const CLIENT_ID = 'zanthor-desktop';
const REDIRECT_URI = 'zanthor://oauth/callback';
const ACCESS_TTL_MS = 60 * 60 * 1000;
const SCRIPTED_SPEND_MS = 10 * 1000;
// What one scripted step spends (US dollars) and sends.
const SCRIPTED_STEP = { openai: 0.25, anthropic: 0.1, requests: 3 };
const CODE_TTL_MS = 5 * 60 * 1000;
const BODY_LIMIT = 64 * 1024;

// ---------------------------------------------------------------- certificates

/** Makes a CA and a server certificate for 127.0.0.1 with the openssl tool. */
function makeCertificates(dir, days) {
  const openssl = (args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const caKey = join(dir, 'ca.key');
  const caPem = join(dir, 'ca.pem');
  const key = join(dir, 'server.key');
  const csr = join(dir, 'server.csr');
  const cert = join(dir, 'server.pem');
  const ext = join(dir, 'server.ext');
  openssl([
    'req',
    '-x509',
    ...ec,
    '-keyout',
    caKey,
    '-out',
    caPem,
    '-days',
    String(days),
    '-subj',
    '/CN=VELMAR demo gateway CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  ]);
  openssl(['req', ...ec, '-keyout', key, '-out', csr, '-subj', '/CN=127.0.0.1']);
  writeFileSync(
    ext,
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' +
      'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n',
  );
  openssl([
    'x509',
    '-req',
    '-in',
    csr,
    '-CA',
    caPem,
    '-CAkey',
    caKey,
    '-out',
    cert,
    '-days',
    String(days),
    '-set_serial',
    `0x${randomBytes(8).toString('hex')}`,
    '-extfile',
    ext,
  ]);
  // The CA signs nothing else: its key goes at once.
  rmSync(caKey);
  return { caPem, keyFile: key, certFile: cert, key: readFileSync(key), cert: readFileSync(cert) };
}

const KEPT_DAYS = 90;
const DAY_MS = 24 * 60 * 60 * 1000;

/**
 * The certificates kept in tlsDir when they are whole, belong together and
 * have more than a day left; else new ones, stored there for the next start.
 * The server key is readable by its owner only; the CA's key is never kept.
 */
function keptCertificates(tlsDir, scratch) {
  const caPem = join(tlsDir, 'ca.pem');
  const certFile = join(tlsDir, 'server.pem');
  const keyFile = join(tlsDir, 'server.key');
  try {
    const ca = new X509Certificate(readFileSync(caPem));
    const certText = readFileSync(certFile);
    const cert = new X509Certificate(certText);
    const key = readFileSync(keyFile);
    const fresh = Date.parse(cert.validTo) - Date.now() > DAY_MS;
    if (fresh && cert.verify(ca.publicKey) && cert.checkPrivateKey(createPrivateKey(key))) {
      return { caPem, key, cert: certText };
    }
  } catch {
    // Missing or unreadable: made anew below.
  }
  const made = makeCertificates(scratch, KEPT_DAYS);
  mkdirSync(tlsDir, { recursive: true, mode: 0o700 });
  // Each file is written beside its place and renamed, so a start that is
  // stopped half-way leaves the old set or a set that fails the check above.
  const place = (from, to, mode) => {
    const part = `${to}.part`;
    copyFileSync(from, part);
    chmodSync(part, mode);
    renameSync(part, to);
  };
  place(made.keyFile, keyFile, 0o600);
  place(made.certFile, certFile, 0o644);
  place(made.caPem, caPem, 0o644);
  return { caPem, key: made.key, cert: made.cert };
}

// ---------------------------------------------------------------- the account

const base64url = (bytes) => bytes.toString('base64url');
const randomToken = () => base64url(randomBytes(32));
const now = () => new Date().toISOString();

const USER = {
  id: 1,
  username: 'demo',
  email: 'demo@velmar.invalid',
  role: 'user',
  status: 'active',
  balance: 42.5,
  concurrency: 5,
  created_at: '2025-01-15T09:30:00+08:00',
};

const GROUPS = [
  {
    id: 1,
    name: '默认分组',
    description: 'OpenAI 与 Grok 模型',
    platform: 'openai',
    rate_multiplier: 1,
  },
  {
    id: 2,
    name: 'Claude 专线',
    description: 'Anthropic 模型',
    platform: 'anthropic',
    rate_multiplier: 1.2,
  },
];

const MODELS = {
  1: ['gpt-5.6', 'gpt-5.6-mini', 'grok-4.6'],
  2: ['claude-opus-5', 'claude-sonnet-5'],
};

function createAccount() {
  const keys = new Map();
  const usage = new Map();
  let nextKeyId = 101;

  function addKey({ name, groupId = 1, quota = 0, cost = 0 }) {
    const id = nextKeyId++;
    const key = {
      id,
      user_id: USER.id,
      name,
      key: `sk-demo-${randomBytes(24).toString('hex')}`,
      group_id: groupId,
      quota,
      status: 'active',
      created_at: now(),
      updated_at: now(),
    };
    keys.set(id, key);
    usage.set(id, { api_key_id: id, total_cost: cost, today_actual_cost: cost / 4, requests: 0 });
    return key;
  }

  addKey({ name: '演示密钥', cost: 1.25 });
  return {
    keys,
    usage,
    addKey,
    balance: USER.balance,
    // Today's cost per platform.
    today: { openai: 0.42, anthropic: 0.18 },
    extraRequests: 0,
    accessTokens: new Map(), // token → expiry (ms)
    refreshTokens: new Set(),
    pendingAuthorizations: new Map(), // request id → authorisation request
    codes: new Map(), // code → { challenge, expires }
  };
}

function withGroup(key) {
  const group = GROUPS.find((g) => g.id === key.group_id);
  return { ...key, group: group ? { id: group.id, name: group.name } : null };
}

/** A key as the key list shows it: its group and what it has used. */
function keyView(account, key) {
  return { ...withGroup(key), used_quota: account.usage.get(key.id)?.total_cost ?? 0 };
}

const cents = (amount) => Math.round(amount * 100) / 100;

/**
 * The account spending on its own: each step lowers the balance and raises
 * today's spend and the first key's use. That key gets a quota two dollars
 * above what it has used, so it nears and reaches it within a minute.
 */
function startScriptedSpend(account, intervalMs) {
  const [first] = account.keys.values();
  if (first && !(first.quota > 0)) first.quota = cents(account.usage.get(first.id).total_cost + 2);
  const timer = setInterval(() => {
    const spent = SCRIPTED_STEP.openai + SCRIPTED_STEP.anthropic;
    account.balance = Math.max(0, cents(account.balance - spent));
    account.today.openai = cents(account.today.openai + SCRIPTED_STEP.openai);
    account.today.anthropic = cents(account.today.anthropic + SCRIPTED_STEP.anthropic);
    account.extraRequests += SCRIPTED_STEP.requests;
    const [key] = account.keys.values();
    const record = key && account.usage.get(key.id);
    if (record) {
      record.total_cost = cents(record.total_cost + spent);
      record.today_actual_cost = cents(record.today_actual_cost + spent);
      record.requests += SCRIPTED_STEP.requests;
    }
  }, intervalMs);
  return () => clearInterval(timer);
}

function issueTokens(account) {
  const access = randomToken();
  const refresh = randomToken();
  account.accessTokens.set(access, Date.now() + ACCESS_TTL_MS);
  account.refreshTokens.add(refresh);
  return {
    access_token: access,
    refresh_token: refresh,
    token_type: 'Bearer',
    expires_in: ACCESS_TTL_MS / 1000,
  };
}

// ---------------------------------------------------------------- HTTP helpers

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function send(response, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  response.writeHead(status, {
    'Content-Type': typeof body === 'string' ? 'text/html; charset=utf-8' : 'application/json',
    'Cache-Control': 'no-store',
    ...headers,
  });
  response.end(text);
}

const ok = (data) => ({ code: 0, message: 'success', data });

async function readBody(request) {
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > BODY_LIMIT) throw new HttpError(413, '请求体过大');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString('utf8');
}

async function readJson(request) {
  const text = await readBody(request);
  if (text === '') return {};
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, '请求体不是有效的 JSON');
  }
}

function bearer(request) {
  const header = request.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice(7) : '';
}

function requireUser(account, request) {
  const token = bearer(request);
  const expiry = account.accessTokens.get(token);
  if (!token || expiry === undefined) throw new HttpError(401, '未登录或登录已失效');
  if (expiry <= Date.now()) {
    account.accessTokens.delete(token);
    throw new HttpError(401, '登录已过期');
  }
}

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && timingSafeEqual(x, y);
}

// ---------------------------------------------------------------- account API

function findGroup(value) {
  if (value === undefined || value === null) return undefined;
  const group = GROUPS.find((g) => String(g.id) === String(value));
  if (!group) throw new HttpError(400, '分组不存在');
  return group;
}

function readQuota(value) {
  if (value === undefined || value === null) return 0;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw new HttpError(400, '额度无效');
  }
  return value;
}

function readName(value) {
  if (typeof value !== 'string' || value.trim() === '' || [...value].length > 80) {
    throw new HttpError(400, '名称无效');
  }
  return value;
}

async function accountApi(account, request, path, query) {
  const method = request.method;
  const route = `${method} ${path}`;

  if (route === 'POST auth/refresh') {
    const body = await readJson(request);
    const refresh = body.refresh_token;
    if (typeof refresh !== 'string' || !account.refreshTokens.delete(refresh)) {
      throw new HttpError(401, '刷新令牌无效');
    }
    return issueTokens(account);
  }
  if (route === 'POST auth/desktop/token') return exchangeCode(account, await readJson(request));

  requireUser(account, request);
  switch (route) {
    case 'GET auth/me':
      return { ...USER, balance: account.balance };
    case 'GET user/profile':
      return { ...USER, balance: account.balance, remaining_balance: account.balance };
    case 'GET groups/available':
      return GROUPS;
    case 'GET groups/rates':
      return GROUPS.map((g) => ({
        group_id: g.id,
        group_name: g.name,
        rate_multiplier: g.rate_multiplier,
      }));
    case 'GET usage/dashboard/stats': {
      const records = [...account.usage.values()];
      const requests = records.reduce((n, u) => n + u.requests, 0) + 1200;
      return {
        total_requests: requests,
        request_count: requests,
        today_requests: 56 + account.extraRequests,
        total_cost: records.reduce((n, u) => n + u.total_cost, 0),
        by_platform: [
          { platform: 'openai', today_actual_cost: account.today.openai, today_requests: 40 },
          { platform: 'anthropic', today_actual_cost: account.today.anthropic, today_requests: 16 },
        ],
      };
    }
    case 'POST usage/dashboard/api-keys-usage': {
      const body = await readJson(request);
      const ids = Array.isArray(body.api_key_ids) ? body.api_key_ids : [];
      return { items: ids.map((id) => account.usage.get(Number(id))).filter(Boolean) };
    }
    case 'GET subscriptions/summary':
      return { active_count: 0, items: [] };
    case 'GET keys': {
      const page = Math.max(1, Number(query.get('page')) || 1);
      const size = Math.min(100, Math.max(1, Number(query.get('page_size')) || 20));
      const all = [...account.keys.values()].reverse().map((key) => keyView(account, key));
      return {
        items: all.slice((page - 1) * size, page * size),
        total: all.length,
        page,
        page_size: size,
        pages: Math.max(1, Math.ceil(all.length / size)),
      };
    }
    case 'POST keys': {
      const body = await readJson(request);
      const name = readName(body.name);
      const group = findGroup(body.group_id) ?? GROUPS[0];
      const key = account.addKey({ name, groupId: group.id, quota: readQuota(body.quota) });
      return withGroup(key);
    }
  }

  const match = /^keys\/(\d+)$/.exec(path);
  if (match && (method === 'PUT' || method === 'DELETE')) {
    const id = Number(match[1]);
    const key = account.keys.get(id);
    if (!key) throw new HttpError(404, '密钥不存在');
    if (method === 'DELETE') {
      account.keys.delete(id);
      account.usage.delete(id);
      return { id };
    }
    const body = await readJson(request);
    if (body.name !== undefined) key.name = readName(body.name);
    if (body.status !== undefined) {
      if (body.status !== 'active' && body.status !== 'inactive')
        throw new HttpError(400, '状态无效');
      key.status = body.status;
    }
    if (body.group_id !== undefined) key.group_id = findGroup(body.group_id)?.id ?? null;
    if (body.quota !== undefined) key.quota = readQuota(body.quota);
    key.updated_at = now();
    return withGroup(key);
  }
  throw new HttpError(404, '接口不存在');
}

// ---------------------------------------------------------------- sign-in

const CODE_CHARS = /^[A-Za-z0-9_-]{43}$/;
const VERIFIER_CHARS = /^[A-Za-z0-9._~-]{43,128}$/;

function exchangeCode(account, body) {
  if (body.grant_type !== 'authorization_code') throw new HttpError(400, '不支持的授权类型');
  if (body.client_id !== CLIENT_ID || body.redirect_uri !== REDIRECT_URI) {
    throw new HttpError(400, '客户端或回调地址不匹配');
  }
  const code = typeof body.code === 'string' ? body.code : '';
  const grant = account.codes.get(code);
  // A code is good for one exchange, whatever its outcome.
  account.codes.delete(code);
  if (!grant || grant.expires <= Date.now()) throw new HttpError(400, '授权码无效或已过期');
  const verifier = typeof body.code_verifier === 'string' ? body.code_verifier : '';
  const digest = base64url(createHash('sha256').update(verifier, 'ascii').digest());
  if (!VERIFIER_CHARS.test(verifier) || !sameText(digest, grant.challenge)) {
    throw new HttpError(400, 'PKCE 校验失败');
  }
  return { ...issueTokens(account), user: { ...USER, balance: account.balance } };
}

function page(title, body) {
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{font-family:sans-serif;background:#f5f7fa;color:#15181d;display:flex;justify-content:center;padding:80px 16px}
main{background:#fff;border:1px solid #dde3ea;border-radius:14px;padding:32px;max-width:420px;width:100%}
button{font:inherit;padding:8px 18px;border-radius:8px;border:1px solid #cbd3dc;background:#fff;cursor:pointer;margin-right:8px}
button.primary{background:#c44d08;border-color:#c44d08;color:#fff}</style></head><body><main>${body}</main></body></html>`;
}

function authorizePage(account, url, response) {
  const q = url.searchParams;
  const problems = [];
  if (q.get('client_id') !== CLIENT_ID) problems.push('client_id');
  if (q.get('redirect_uri') !== REDIRECT_URI) problems.push('redirect_uri');
  if (q.get('response_type') !== 'code') problems.push('response_type');
  if (q.get('code_challenge_method') !== 'S256') problems.push('code_challenge_method');
  if (!CODE_CHARS.test(q.get('code_challenge') ?? '')) problems.push('code_challenge');
  if (!q.get('state')) problems.push('state');
  if (problems.length > 0) {
    send(
      response,
      400,
      page(
        '授权请求无效',
        `<h1>授权请求无效</h1><p>参数有误：${escapeHtml(problems.join('、'))}</p>`,
      ),
    );
    return;
  }
  const request = randomToken();
  account.pendingAuthorizations.set(request, {
    state: q.get('state'),
    challenge: q.get('code_challenge'),
    expires: Date.now() + CODE_TTL_MS,
  });
  send(
    response,
    200,
    page(
      '授权 VELMAR 工具箱',
      `<h1>授权 VELMAR 工具箱</h1><p>账户 ${escapeHtml(USER.email)} 将允许桌面应用访问（${escapeHtml(q.get('scope') ?? '')}）。</p>
<form method="post" action="/oauth/authorize"><input type="hidden" name="request" value="${escapeHtml(request)}">
<button class="primary" type="submit" name="decision" value="allow">授权</button>
<button type="submit" name="decision" value="deny">拒绝</button></form>`,
    ),
  );
}

async function authorizeDecision(account, request, response) {
  const form = new URLSearchParams(await readBody(request));
  const id = form.get('request') ?? '';
  const pending = account.pendingAuthorizations.get(id);
  account.pendingAuthorizations.delete(id);
  if (!pending || pending.expires <= Date.now()) {
    send(
      response,
      400,
      page('授权请求已失效', '<h1>授权请求已失效</h1><p>请回到应用重新发起登录。</p>'),
    );
    return;
  }
  const target = new URL(REDIRECT_URI);
  if (form.get('decision') === 'allow') {
    const code = randomToken();
    account.codes.set(code, { challenge: pending.challenge, expires: Date.now() + CODE_TTL_MS });
    target.searchParams.set('code', code);
  } else {
    target.searchParams.set('error', 'access_denied');
  }
  target.searchParams.set('state', pending.state);
  const location = target.toString();
  send(
    response,
    302,
    page(
      '正在返回应用',
      `<p>正在返回应用……</p><p><a href="${escapeHtml(location)}">打开 VELMAR 工具箱</a></p>`,
    ),
    { Location: location },
  );
}

// ---------------------------------------------------------------- model list

function models(account, request, response) {
  const secret = bearer(request);
  const key = [...account.keys.values()].find((k) => sameText(k.key, secret));
  if (!key || key.status !== 'active') {
    send(response, 401, { error: { message: '无效的 API Key', type: 'invalid_request_error' } });
    return;
  }
  const record = account.usage.get(key.id);
  if (record) record.requests += 1;
  const ids = MODELS[key.group_id] ?? MODELS[1];
  send(response, 200, {
    object: 'list',
    data: ids.map((id) => ({ id, object: 'model', created: 1767225600, owned_by: 'velmar' })),
  });
}

// ---------------------------------------------------------------- server

function handler(account) {
  return async (request, response) => {
    try {
      const url = new URL(request.url ?? '/', 'https://127.0.0.1');
      const path = url.pathname;
      if (path.startsWith('/api/v1/')) {
        const data = await accountApi(
          account,
          request,
          path.slice('/api/v1/'.length),
          url.searchParams,
        );
        send(response, 200, ok(data));
      } else if (path === '/v1/models' && request.method === 'GET') {
        models(account, request, response);
      } else if (path === '/oauth/authorize' && request.method === 'GET') {
        authorizePage(account, url, response);
      } else if (path === '/oauth/authorize' && request.method === 'POST') {
        await authorizeDecision(account, request, response);
      } else {
        send(response, 404, { code: 404, message: '接口不存在' });
      }
    } catch (error) {
      const status = error instanceof HttpError ? error.status : 500;
      const message = error instanceof HttpError ? error.message : '服务器内部错误';
      if (!(error instanceof HttpError)) console.error(error);
      if (!response.headersSent) send(response, status, { code: status, message });
      else response.destroy();
    }
  };
}

function parseArgs(argv, env) {
  const options = {
    port: 0,
    caOut: '',
    tlsDir: '',
    scriptedSpend: env.VELMAR_DEMO_SCRIPTED_SPEND === '1',
    scriptedSpendMs: SCRIPTED_SPEND_MS,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = argv[i + 1];
    if (arg === '--scripted-spend') {
      options.scriptedSpend = true;
    } else if (arg === '--scripted-spend-ms' && value !== undefined) {
      options.scriptedSpendMs = Number(value);
      i += 1;
    } else if (arg === '--port' && value !== undefined) {
      options.port = Number(value);
      i += 1;
    } else if (arg === '--ca-out' && value !== undefined) {
      options.caOut = resolve(value);
      i += 1;
    } else if (arg === '--tls-dir' && value !== undefined) {
      options.tlsDir = resolve(value);
      i += 1;
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  if (!options.caOut) {
    throw new Error(
      'usage: server.mjs --ca-out FILE [--port N] [--tls-dir DIR] [--scripted-spend [--scripted-spend-ms MS]]',
    );
  }
  if (!Number.isInteger(options.scriptedSpendMs) || options.scriptedSpendMs < 10) {
    throw new Error('--scripted-spend-ms must be a whole number of at least 10');
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    throw new Error('--port must be 0..65535');
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2), process.env);
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
  const dir = mkdtempSync(join(tmpdir(), 'velmar-demo-gateway-'));
  const cleanup = () => rmSync(dir, { recursive: true, force: true });
  let tls;
  try {
    tls = options.tlsDir ? keptCertificates(options.tlsDir, dir) : makeCertificates(dir, 7);
    copyFileSync(tls.caPem, options.caOut);
  } catch (error) {
    cleanup();
    console.error(`cannot create the certificates: ${error.stderr?.toString() || error.message}`);
    process.exit(1);
  }
  const account = createAccount();
  const stopSpending = options.scriptedSpend
    ? startScriptedSpend(account, options.scriptedSpendMs)
    : () => {};
  const server = createServer({ key: tls.key, cert: tls.cert }, handler(account));
  server.on('error', (error) => {
    cleanup();
    console.error(`demo gateway: ${error.message}`);
    process.exit(1);
  });
  server.listen(options.port, '127.0.0.1', () => {
    const { port } = server.address();
    process.stdout.write(
      `${JSON.stringify({ origin: `https://127.0.0.1:${port}`, caFile: options.caOut })}\n`,
    );
  });
  const stop = () => {
    stopSpending();
    server.close();
    server.closeAllConnections();
    cleanup();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

await main();
