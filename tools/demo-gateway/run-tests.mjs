#!/usr/bin/env node
// Starts the demo gateway, checks that its certificate is refused without its
// CA, then runs the client tests with the CA trusted (NODE_EXTRA_CA_CERTS is
// read only when a process starts, so they run in a child process).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const here = dirname(fileURLToPath(import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'velmar-demo-test-'));
const caFile = join(dir, 'ca.pem');

const server = spawn(process.execPath, [join(here, 'server.mjs'), '--ca-out', caFile], {
  stdio: ['ignore', 'pipe', 'inherit'],
});

let code = 1;
try {
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the demo gateway did not start')), 20_000);
    server.once('exit', (status) => reject(new Error(`the demo gateway ended (${status})`)));
    createInterface({ input: server.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line).origin);
    });
  });

  const refused = await fetch(`${origin}/api/v1/auth/me`).then(
    () => false,
    () => true,
  );
  console.log(`${refused ? 'ok' : 'FAILED'}: without its CA the certificate is refused`);

  const client = spawn(process.execPath, ['--test', join(here, 'client.test.mjs')], {
    stdio: 'inherit',
    env: { ...process.env, NODE_EXTRA_CA_CERTS: caFile, DEMO_GATEWAY_ORIGIN: origin },
  });
  const status = await new Promise((resolve) => client.once('exit', resolve));
  code = refused && status === 0 ? 0 : 1;
} catch (error) {
  console.error(error.message);
} finally {
  server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
