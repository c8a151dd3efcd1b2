// Starts the substitute platform and the console, and opens headless Chromium pages on
// them. The pages' htmx script is answered from the npm package of the same version, so
// the browser still checks it against the integrity hash the pages carry.
// Each test file starts a console of its own on the fixed port 8080, so `npm test` (./run)
// runs the files one after another.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
export const bin = path.join(repoRoot, 'build', 'bin');
export const consoleURL = 'http://127.0.0.1:8080';
export const artifactsDir = path.join(here, 'artifacts');

export const htmxURL = 'https://unpkg.com/htmx.org@1.9.6/dist/htmx.min.js';
export const htmxFile = path.join(here, 'node_modules', 'htmx.org', 'dist', 'htmx.min.js');

// Flags a closed network needs: no background fetches, no QUIC, no component updates.
export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function waitFor(url, child, what) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`${what} exited with status ${child.exitCode}`);
    try {
      const res = await fetch(url);
      await res.arrayBuffer();
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`${what} did not answer at ${url}`);
}

// prepareWorkdir lays out the working directory the console reads its section pages from.
export function prepareWorkdir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvanta-e2e-'));
  fs.mkdirSync(path.join(dir, 'templates', 'partials'), { recursive: true });
  fs.copyFileSync(path.join(repoRoot, 'templates', 'layout.html'), path.join(dir, 'templates', 'layout.html'));
  const partials = path.join(repoRoot, 'apps', 'web', 'workdir', 'templates', 'partials');
  for (const f of fs.readdirSync(partials)) {
    fs.copyFileSync(path.join(partials, f), path.join(dir, 'templates', 'partials', f));
  }
  return dir;
}

// startStack starts the platform and the console; stop() ends both.
export async function startStack() {
  const port = await freePort();
  const logs = { platform: '', console: '' };
  const platform = spawn(path.join(bin, 'orvanta-sandbox'), ['--port', String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
  platform.stdout.on('data', (d) => { logs.platform += d; });
  platform.stderr.on('data', (d) => { logs.platform += d; });
  const workdir = prepareWorkdir();
  const web = spawn(path.join(bin, 'orvanta-web'), [], {
    cwd: workdir,
    env: { ...process.env, ORVANTA_API_BASE_URL: `http://127.0.0.1:${port}/api` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  web.stdout.on('data', (d) => { logs.console += d; });
  web.stderr.on('data', (d) => { logs.console += d; });
  const stop = async () => {
    for (const child of [web, platform]) {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
    }
    fs.rmSync(workdir, { recursive: true, force: true });
  };
  try {
    await waitFor(`http://127.0.0.1:${port}/api/auth/validate`, platform, 'the substitute platform');
    await waitFor(`${consoleURL}/static/css/styles.css`, web, 'the console');
  } catch (e) {
    await stop();
    throw new Error(`${e.message}\n--- platform log ---\n${logs.platform}\n--- console log ---\n${logs.console}`);
  }
  return { stop, logs, platformURL: `http://127.0.0.1:${port}/api` };
}

// openBrowser starts Chromium; newPage gives a page whose htmx comes from the npm package
// and whose every other outside request is refused.
export async function openBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs });
  const htmx = fs.readFileSync(htmxFile);
  const newPage = async (options = {}) => {
    const context = await browser.newContext(options);
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url === htmxURL) {
        return route.fulfill({
          status: 200,
          contentType: 'text/javascript',
          headers: { 'Access-Control-Allow-Origin': '*' },
          body: htmx,
        });
      }
      if (url.startsWith(consoleURL)) return route.continue();
      return route.abort();
    });
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    return page;
  };
  return { browser, newPage };
}

// screenshot keeps the end state of a scenario for a person to look at.
export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
}

// startStoppableStack starts the platform and the console like startStack, and lets a
// scenario stop and start each of them again: the platform comes back on the same port
// having forgotten every session, the console with an empty session store.
export async function startStoppableStack({ binDir = bin } = {}) {
  const port = await freePort();
  const platformURL = `http://127.0.0.1:${port}/api`;
  const workdir = prepareWorkdir();
  const logs = { platform: '', console: '' };
  const children = { platform: null, console: null };
  const spawnLogged = (name, file, args, options) => {
    const child = spawn(path.join(binDir, file), args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    child.stdout.on('data', (d) => { logs[name] += d; });
    child.stderr.on('data', (d) => { logs[name] += d; });
    children[name] = child;
    return child;
  };
  const stopChild = async (name) => {
    const child = children[name];
    children[name] = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  };
  const control = {
    logs,
    platformURL,
    async startPlatform() {
      const child = spawnLogged('platform', 'orvanta-sandbox', ['--port', String(port)], {});
      await waitFor(`${platformURL}/auth/validate`, child, 'the substitute platform');
    },
    stopPlatform: () => stopChild('platform'),
    async startConsole() {
      const child = spawnLogged('console', 'orvanta-web', [], {
        cwd: workdir,
        env: { ...process.env, ORVANTA_API_BASE_URL: platformURL },
      });
      await waitFor(`${consoleURL}/static/css/styles.css`, child, 'the console');
    },
    stopConsole: () => stopChild('console'),
    async stop() {
      await stopChild('console');
      await stopChild('platform');
      fs.rmSync(workdir, { recursive: true, force: true });
    },
  };
  try {
    await control.startPlatform();
    await control.startConsole();
  } catch (e) {
    await control.stop();
    throw new Error(`${e.message}\n--- platform log ---\n${logs.platform}\n--- console log ---\n${logs.console}`);
  }
  return control;
}
