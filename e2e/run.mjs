// End-to-end runner: starts a private desktop, then runs every test file in
// tests/ against the real host. Each test gets its own data directory.
//
// Environment: JB_HOST (the host executable) is required.
// Usage: node run.mjs [name filter]

import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Desktop } from './lib/desktop.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const filter = process.argv[2] ?? '';
const TEST_TIMEOUT_MS = 90000;

if (!process.env.JB_HOST) {
  console.error('e2e: set JB_HOST to the jotter-box executable');
  process.exit(2);
}

const tests = [];
for (const file of readdirSync(join(here, 'tests')).filter((f) => f.endsWith('.test.mjs')).sort()) {
  const module = await import(pathToFileURL(join(here, 'tests', file)));
  for (const [name, fn] of Object.entries(module.tests)) {
    if (`${file} ${name}`.includes(filter)) tests.push({ name: `${file.replace('.test.mjs', '')}: ${name}`, fn });
  }
}

const desktop = new Desktop();
await desktop.start();
let passed = 0;
const failures = [];
for (const test of tests) {
  const root = mkdtempSync(join(tmpdir(), 'jb-e2e-'));
  const cleanups = [];
  const context = { desktop, root, onCleanup: (fn) => cleanups.push(fn) };
  const started = Date.now();
  try {
    let timer;
    await Promise.race([
      test.fn(context),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('test timed out')), TEST_TIMEOUT_MS);
      }),
    ]).finally(() => clearTimeout(timer));
    passed++;
    console.log(`  ok   ${test.name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures.push(test.name);
    console.log(`  FAIL ${test.name}\n       ${error?.stack ?? error}`);
    try {
      desktop.screenshot(join(tmpdir(), `jb-e2e-failure-${failures.length}.png`));
    } catch {
      // a screenshot is only a diagnostic aid
    }
  } finally {
    for (const fn of cleanups.reverse()) await fn().catch(() => {});
    rmSync(root, { recursive: true, force: true });
  }
}
await desktop.stop();
console.log(`e2e: ${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
