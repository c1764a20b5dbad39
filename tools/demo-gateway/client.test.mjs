// Client side of the demo gateway's tests: run by run-tests.mjs with the
// gateway's CA trusted, its origin in DEMO_GATEWAY_ORIGIN and the origin of
// a second one with scripted spend (every 200 ms) in DEMO_SCRIPTED_ORIGIN.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { before, describe, it } from 'node:test';

const origin = process.env.DEMO_GATEWAY_ORIGIN;
const api = `${origin}/api/v1`;
const scripted = process.env.DEMO_SCRIPTED_ORIGIN;

async function call(method, path, { token, body, at = api } = {}) {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`${at}/${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, json: await response.json() };
}

const b64url = (bytes) => bytes.toString('base64url');

/** The browser half of the sign-in: open the page, press "授权", follow nothing. */
async function authorize(challenge, state, decision = 'allow', at = origin) {
  const url = new URL(`${at}/oauth/authorize`);
  const params = {
    client_id: 'zanthor-desktop',
    redirect_uri: 'zanthor://oauth/callback',
    response_type: 'code',
    scope: 'account',
    state,
    code_challenge: challenge,
    code_challenge_method: 'S256',
  };
  for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
  const pageResponse = await fetch(url);
  assert.equal(pageResponse.status, 200);
  const html = await pageResponse.text();
  assert.match(html, />授权<\/button>/);
  const request = /name="request" value="([^"]+)"/.exec(html)?.[1];
  assert.ok(request);
  const answer = await fetch(`${at}/oauth/authorize`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ request, decision }).toString(),
    redirect: 'manual',
  });
  assert.equal(answer.status, 302);
  return new URL(answer.headers.get('location'));
}

function pkce() {
  const verifier = b64url(randomBytes(32));
  const challenge = b64url(createHash('sha256').update(verifier).digest());
  return { verifier, challenge };
}

function exchange(code, verifier, at = api) {
  return call('POST', 'auth/desktop/token', {
    at,
    body: {
      client_id: 'zanthor-desktop',
      code,
      code_verifier: verifier,
      grant_type: 'authorization_code',
      redirect_uri: 'zanthor://oauth/callback',
    },
  });
}

let session;

describe('sign-in', () => {
  it('authorises with PKCE and hands out tokens once per code', async () => {
    const { verifier, challenge } = pkce();
    const state = b64url(randomBytes(32));
    const callback = await authorize(challenge, state);
    assert.equal(
      `${callback.protocol}//${callback.host}${callback.pathname}`,
      'zanthor://oauth/callback',
    );
    assert.equal(callback.searchParams.get('state'), state);
    const code = callback.searchParams.get('code');
    assert.match(code, /^[A-Za-z0-9_-]{43}$/);

    const tokens = await exchange(code, verifier);
    assert.equal(tokens.status, 200);
    assert.equal(tokens.json.code, 0);
    assert.equal(typeof tokens.json.data.access_token, 'string');
    assert.equal(typeof tokens.json.data.refresh_token, 'string');
    assert.equal(tokens.json.data.user.username, 'demo');
    session = tokens.json.data;

    const again = await exchange(code, verifier);
    assert.equal(again.status, 400);
  });

  it('refuses a wrong verifier, and the code is spent by the attempt', async () => {
    const { verifier, challenge } = pkce();
    const code = (await authorize(challenge, 'st')).searchParams.get('code');
    const wrong = await exchange(code, pkce().verifier);
    assert.deepEqual([wrong.status, wrong.json.message], [400, 'PKCE 校验失败']);
    assert.equal((await exchange(code, verifier)).status, 400);
  });

  it('"拒绝" returns an error with the state', async () => {
    const callback = await authorize(pkce().challenge, 'st2', 'deny');
    assert.equal(callback.searchParams.get('error'), 'access_denied');
    assert.equal(callback.searchParams.get('state'), 'st2');
    assert.equal(callback.searchParams.get('code'), null);
  });

  it('refuses an authorisation request without S256', async () => {
    const response = await fetch(
      `${origin}/oauth/authorize?client_id=zanthor-desktop&redirect_uri=zanthor%3A%2F%2Foauth%2Fcallback&response_type=code&state=s&code_challenge=x&code_challenge_method=plain`,
    );
    assert.equal(response.status, 400);
  });
});

describe('account', () => {
  before(() => assert.ok(session, 'the sign-in test ran first'));

  it('answers who is signed in, and 401 without a token', async () => {
    const me = await call('GET', 'auth/me', { token: session.access_token });
    assert.deepEqual(
      [me.status, me.json.code, me.json.data.email],
      [200, 0, 'demo@velmar.invalid'],
    );
    const none = await call('GET', 'auth/me');
    assert.equal(none.status, 401);
    assert.equal(typeof none.json.message, 'string');
  });

  it('refreshes once per refresh token', async () => {
    const fresh = await call('POST', 'auth/refresh', {
      body: { refresh_token: session.refresh_token },
    });
    assert.equal(fresh.status, 200);
    assert.notEqual(fresh.json.data.access_token, session.access_token);
    const reused = await call('POST', 'auth/refresh', {
      body: { refresh_token: session.refresh_token },
    });
    assert.equal(reused.status, 401);
    session = fresh.json.data;
  });

  it('answers the overview calls in the envelope', async () => {
    const token = session.access_token;
    for (const path of [
      'user/profile',
      'groups/available?timezone=Asia%2FShanghai',
      'groups/rates',
      'usage/dashboard/stats?timezone=Asia%2FShanghai',
      'subscriptions/summary',
      'keys?page=1&page_size=100&sort_by=created_at&sort_order=desc&timezone=Asia%2FShanghai',
    ]) {
      const answer = await call('GET', path, { token });
      assert.deepEqual([path, answer.status, answer.json.code], [path, 200, 0]);
    }
    const stats = await call('GET', 'usage/dashboard/stats', { token });
    assert.ok(Array.isArray(stats.json.data.by_platform));
  });

  it('creates, probes, disables, moves and deletes a key', async () => {
    const token = session.access_token;
    const created = await call('POST', 'keys', {
      token,
      body: { name: '测试', group_id: 2, quota: 5 },
    });
    assert.equal(created.status, 200);
    const key = created.json.data;
    assert.match(key.key, /^sk-demo-/);
    assert.deepEqual([key.group_id, key.quota, key.status], [2, 5, 'active']);

    const probe = (secret) =>
      fetch(`${origin}/v1/models`, { headers: { Authorization: `Bearer ${secret}` } });
    const models = await (await probe(key.key)).json();
    assert.deepEqual(
      models.data.map((m) => m.id),
      ['claude-opus-5', 'claude-sonnet-5'],
    );
    assert.equal((await probe('sk-demo-unknown')).status, 401);

    const usage = await call('POST', 'usage/dashboard/api-keys-usage', {
      token,
      body: { api_key_ids: [key.id] },
    });
    assert.equal(usage.json.data.items[0].api_key_id, key.id);

    await call('PUT', `keys/${key.id}`, { token, body: { status: 'inactive' } });
    assert.equal((await probe(key.key)).status, 401);
    const moved = await call('PUT', `keys/${key.id}`, {
      token,
      body: { group_id: 1, status: 'active' },
    });
    assert.equal(moved.json.data.group_id, 1);
    assert.ok((await (await probe(key.key)).json()).data.some((m) => m.id === 'gpt-5.6'));

    assert.equal((await call('POST', 'keys', { token, body: { name: ' ' } })).status, 400);
    assert.equal((await call('DELETE', `keys/${key.id}`, { token })).status, 200);
    const list = await call('GET', 'keys?page=1&page_size=100', { token });
    assert.ok(!list.json.data.items.some((k) => k.id === key.id));
    assert.equal((await call('DELETE', `keys/${key.id}`, { token })).status, 404);
  });
});

/** Sum of today's cost over the platforms, in cents. */
const todayCents = (stats) =>
  Math.round(stats.by_platform.reduce((n, p) => n + p.today_actual_cost, 0) * 100);

describe('scripted spend', () => {
  const at = `${scripted}/api/v1`;
  let token;

  before(async () => {
    const { verifier, challenge } = pkce();
    const callback = await authorize(challenge, 'st', 'allow', scripted);
    const tokens = await exchange(callback.searchParams.get('code'), verifier, at);
    token = tokens.json.data.access_token;
  });

  async function figures() {
    const profile = (await call('GET', 'user/profile', { token, at })).json.data;
    const stats = (await call('GET', 'usage/dashboard/stats', { token, at })).json.data;
    const keys = (await call('GET', 'keys?page=1&page_size=100', { token, at })).json.data.items;
    const key = keys.at(-1);
    return {
      balance: profile.balance,
      remaining: profile.remaining_balance,
      spend: todayCents(stats),
      used: key.used_quota,
      quota: key.quota,
    };
  }

  // Bounded: 10 s at most, checked every 100 ms.
  async function until(check) {
    for (let i = 0; i < 100; i += 1) {
      const now = await figures();
      if (check(now)) return now;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('the scripted spend did not get there');
  }

  it('lowers the balance and raises the spend and a key toward its quota', async () => {
    const start = await figures();
    assert.ok(start.quota > 0, 'the demo key has a quota');
    assert.ok(start.used < start.quota * 0.8, 'and starts well below it');
    const later = await until((now) => now.balance < start.balance && now.used > start.used);
    assert.ok(later.spend > start.spend);
    assert.equal(later.remaining, later.balance);
    await until((now) => now.used >= now.quota);
  });

  it('leaves the plain gateway as it is', async () => {
    const profile = () => call('GET', 'user/profile', { token: session.access_token });
    const first = (await profile()).json.data.balance;
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await profile()).json.data.balance, first);
    assert.equal(first, 42.5);
  });
});
