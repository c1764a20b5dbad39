#!/usr/bin/env node
// Starts the demo gateway (and a second one with scripted spend every
// 200 ms), checks that its certificate is refused without its CA, then runs
// the client tests with the CA trusted (NODE_EXTRA_CA_CERTS is read only when
// a process starts, so they run in a child process).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const here = dirname(fileURLToPath(import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'velmar-demo-test-'));
const caFile = join(dir, 'ca.pem');
const scriptedCaFile = join(dir, 'scripted-ca.pem');

const start = (args) =>
  spawn(process.execPath, [join(here, 'server.mjs'), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
const server = start(['--ca-out', caFile]);
const scriptedServer = start([
  '--ca-out',
  scriptedCaFile,
  '--scripted-spend',
  '--scripted-spend-ms',
  '200',
]);

/** The origin a gateway prints when it listens. */
const originOf = (child) =>
  new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the demo gateway did not start')), 20_000);
    child.once('exit', (status) => reject(new Error(`the demo gateway ended (${status})`)));
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line).origin);
    });
  });

let code = 1;
try {
  const [origin, scriptedOrigin] = await Promise.all([originOf(server), originOf(scriptedServer)]);

  const refused = await fetch(`${origin}/api/v1/auth/me`).then(
    () => false,
    () => true,
  );
  console.log(`${refused ? 'ok' : 'FAILED'}: without its CA the certificate is refused`);

  // Node takes one extra CA file: both gateways' CAs in it.
  const bothCas = join(dir, 'both-ca.pem');
  writeFileSync(bothCas, readFileSync(caFile, 'utf8') + readFileSync(scriptedCaFile, 'utf8'));
  const client = spawn(process.execPath, ['--test', join(here, 'client.test.mjs')], {
    stdio: 'inherit',
    env: {
      ...process.env,
      NODE_EXTRA_CA_CERTS: bothCas,
      DEMO_GATEWAY_ORIGIN: origin,
      DEMO_SCRIPTED_ORIGIN: scriptedOrigin,
    },
  });
  const status = await new Promise((resolve) => client.once('exit', resolve));
  code = refused && status === 0 ? 0 : 1;
} catch (error) {
  console.error(error.message);
} finally {
  server.kill('SIGTERM');
  scriptedServer.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
