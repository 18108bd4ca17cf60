// A small runner for the end-to-end flows: starts `korvel-rental serve` on a temporary data
// folder, drives Debian's Chromium through playwright-core, and counts passed and failed flows.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM = process.env.KORVEL_CHROMIUM ?? '/usr/bin/chromium';

/**
 * Runs `binary` with `args` until stopped; resolves once `read` finds what it waits for in the
 * program's output (null until then), with that and the means to stop the program.
 */
export async function startProgram(binary, args, read) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const printed = await new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`${args[0]} printed nothing expected: ${output}${errors}`));
    }, 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = read(output);
      if (found) {
        clearTimeout(timer);
        resolve(found);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${args[0]} exited with ${code}: ${errors}`));
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
  return {
    printed,
    /** Synchronous last resort for process exit. */
    kill() {
      if (child.exitCode === null) child.kill('SIGTERM');
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.on('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

/**
 * Starts the serve bridge; resolves with its address and key. Without `dataDir` it runs on a
 * fresh data folder, removed when it stops; a folder passed in stays the caller's to remove.
 */
export async function startServer(binary, { dataDir: given } = {}) {
  const dataDir = given ?? mkdtempSync(join(tmpdir(), 'korvel-e2e-'));
  const program = await startProgram(
    binary,
    ['serve', '--data-dir', dataDir, '--port', '0'],
    (output) => /http:\/\/127\.0\.0\.1:(\d+)\/#key=([A-Za-z0-9_-]+)/.exec(output)?.[0],
  );
  const url = program.printed;
  const parsed = new URL(url);
  const key = new URLSearchParams(parsed.hash.slice(1)).get('key');
  return {
    url,
    origin: parsed.origin,
    key,
    kill: program.kill,
    async stop() {
      await program.stop();
      if (given === undefined) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * The address the browser opens. Normally the client embedded in the program; with
 * KORVEL_E2E_SOURCE=1 the client is served from the sources by Vite in front of the same
 * backend, so flows can run against a change without rebuilding the program.
 */
export async function clientUrl(server) {
  if (process.env.KORVEL_E2E_SOURCE !== '1') {
    return { url: server.url, origin: server.origin, close: async () => {} };
  }
  const { createServer } = await import('vite');
  process.env.KORVEL_SERVE = server.origin;
  const vite = await createServer({
    root: new URL('..', import.meta.url).pathname,
    server: { port: 0, host: '127.0.0.1' },
    logLevel: 'warn',
  });
  await vite.listen();
  const address = vite.resolvedUrls.local[0];
  return {
    url: `${address}#key=${server.key}`,
    origin: new URL(address).origin,
    close: () => vite.close(),
  };
}

/** Calls a backend command directly, as the client's bridge does. */
export async function ipc(server, command, args) {
  const response = await fetch(`${server.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Korvel-Key': server.key },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (!body.ok) throw new Error(body.error);
  return body.value;
}

/** A fresh Chromium profile in a temporary folder, kept off the network. */
export async function launchContext(options) {
  const profile = mkdtempSync(join(tmpdir(), 'korvel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...options,
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotDir() {
  const dir = process.env.KORVEL_SCREENSHOTS ?? join(process.cwd(), '..', 'build', 'screenshots');
  mkdirSync(dir, { recursive: true });
  return dir;
}

export class Suite {
  passed = 0;
  failed = 0;

  async flow(name, body) {
    const started = Date.now();
    try {
      await body();
      this.passed += 1;
      console.log(`  ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      this.failed += 1;
      console.log(
        `  FAIL ${name}\n       ${String(error?.stack ?? error)
          .split('\n')
          .slice(0, 6)
          .join('\n       ')}`,
      );
    }
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** `YYYY-MM-DDTHH:MM` of now + `hours` in the business zone the set-up flow chose. */
export function wallClock(hours) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-US', {
      timeZone: 'Asia/Colombo',
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
    })
      .formatToParts(new Date(Date.now() + hours * 3_600_000))
      .map((part) => [part.type, part.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}`;
}
