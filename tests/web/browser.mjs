// tests/web/browser.mjs: what the browser tests and the benchmark share: the
// built page served by python3 -m http.server on a free port, the system's
// Chromium started headless through puppeteer-core (never a downloaded
// browser), and conversions driven through the page's file chooser or a
// drop on the page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.TABSHEET_CHROMIUM || '/usr/bin/chromium';

// Serves `site` on 127.0.0.1; resolves to { url, stop }.
export function serve(site) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                     '--directory', site], { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const listen = (chunk) => {
      said += chunk;
      const m = said.match(/port (\d+)/);
      if (m) {
        server.stdout.off('data', listen);
        resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      }
    };
    server.stdout.on('data', listen);
    server.stderr.on('data', () => {});  // the request log
    server.on('exit', (code) => reject(new Error(`http.server ended (${code}): ${said}`)));
  });
}

// A headless Chromium with a fresh profile; close() removes the profile.
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'tabsheet-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
                                           protocolTimeout: 120000 });
  const close = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Opens the page and waits until the PC greets with the usage screen.
export async function open(browser, url, viewport = { width: 1500, height: 1000 }) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('requestfailed', (r) => problems.push('request failed: ' + r.url()));
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.tabsheet && window.tabsheet.ready, { timeout: 60000 });
  return { page, problems };
}

// Waits until the page has no table left to convert and more runs have
// ended than `runs`, then for the last frame to be drawn; returns the page's
// record of the last run.
async function settled(page, runs, timeout) {
  await page.waitForFunction((n) => window.tabsheet.runs > n && window.tabsheet.idle,
                             { timeout }, runs);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  return page.evaluate(() => window.tabsheet.last);
}

// Hands the tables (a path or a list of paths, chosen together) to the
// page's file chooser and waits for their runs to end; returns the page's
// record of the last one.
export async function convert(page, tables, timeout = 300000) {
  const runs = await page.evaluate(() => window.tabsheet.runs);
  const input = await page.$('#table');
  await input.uploadFile(...[tables].flat());
  return settled(page, runs, timeout);
}

// Files as the page would get them dropped: chosen in a file input of the
// test's own, kept in the page as File objects (window.held) until drop().
export async function hold(page, files) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'held';
    input.hidden = true;
    document.body.appendChild(input);
  });
  const input = await page.$('#held');
  await input.uploadFile(...files);
  await page.evaluate(() => {
    const input = document.getElementById('held');
    window.held = [...input.files];
    window.held.forEach((f) => f.size);  // known from now on, as for a chosen file
    input.remove();
  });
}

// Drops the held files on the page's body and waits for their runs to end.
export async function drop(page, timeout = 300000) {
  const runs = await page.evaluate(() => window.tabsheet.runs);
  await page.evaluate(() => {
    const data = new DataTransfer();
    for (const file of window.held) data.items.add(file);
    const at = document.querySelector('footer') || document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      at.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  });
  return settled(page, runs, timeout);
}

// The canvas's pixels as RGB bytes, at the canvas's own size.
export async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < d.length; i += 4) text += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { width: c.width, height: c.height, data: btoa(text) };
  });
  return { width, height, rgb: Buffer.from(data, 'base64') };
}
