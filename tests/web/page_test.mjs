// tests/web/page_test.mjs: the page in headless Chromium against the native
// program. node page_test.mjs SITE BUILD SOURCE: for every fixture table the
// worksheet downloaded from the page is byte for byte the native program's,
// and the canvas, read at the PC's own resolution, is pixel for pixel the
// native renderer's picture of the same run; the grid shows the sample
// table's headings, a date, and the totals' sums with their formula texts as
// tooltips, and only the visible cells of the largest table, whose screen
// comes while it runs, and the letters of a UTF-8 table as the readers show
// them; a broken table gets the program's refusal on the screen and the page
// converts the next table. With TABSHEET_WEB_SHOTS set to a folder, screenshots of the
// page are saved there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

import { canvasPixels, convert, launch, open, serve } from './browser.mjs';

const [site, build, source] = process.argv.slice(2).map((p) => resolve(p));
const shots = process.env.TABSHEET_WEB_SHOTS;
const scratch = mkdtempSync(join(tmpdir(), 'tabsheet-web-'));
const tabsheet = join(build, 'app', 'tabsheet');
const webScreen = join(build, 'tests', 'web', 'web_screen');

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok    ${name}`);
  } catch (e) {
    ++failures;
    console.log(`FAIL  ${name}\n${e.stack || e}`);
  }
}

// The table under the DOS name the page gives it, and the command line the
// page runs (the fixtures' names are DOS names already, in either case).
function dosCommand(table) {
  const name = basename(table).toUpperCase();
  const [base, suffix] = name.split('.');
  return { name, args: suffix === 'DBF' ? [base] : [name, base] };
}

let folders = 0;
function freshFolder(table) {
  const dir = join(scratch, `run${++folders}`);
  mkdirSync(dir);
  const { name, args } = dosCommand(table);
  copyFileSync(table, join(dir, name));
  return { dir, name, args };
}

// The native program's exit status and worksheet for the table: { status,
// name, bytes }, name and bytes null when it wrote none.
function nativeSheet(table) {
  const { dir, name, args } = freshFolder(table);
  let status = 0;
  try {
    execFileSync(tabsheet, args, { cwd: dir, stdio: ['ignore', 'ignore', 'ignore'] });
  } catch (e) {
    if (e.status === undefined || e.status === null) throw e;
    status = e.status;
  }
  const sheets = readdirSync(dir).filter((n) => n !== name && /\.WK[S1R]$/.test(n));
  return sheets.length ? { status, name: sheets[0], bytes: readFileSync(join(dir, sheets[0])) }
                       : { status, name: null, bytes: null };
}

// The native renderer's picture of the screen at the end of the same run.
function nativePixels(table) {
  const { dir, args } = table ? freshFolder(table) : { dir: scratch, args: [] };
  const out = join(scratch, `screen${++folders}.ppm`);
  execFileSync(webScreen, [out, dir, ...args]);
  const ppm = readFileSync(out);
  const header = ppm.toString('latin1', 0, 20).match(/^P6\n(\d+) (\d+)\n255\n/);
  return { width: +header[1], height: +header[2], rgb: ppm.subarray(header[0].length) };
}

async function sameScreen(page, table) {
  const shown = await canvasPixels(page);
  const expected = nativePixels(table);
  assert.equal(`${shown.width}x${shown.height}`, `${expected.width}x${expected.height}`);
  const differ = [];
  for (let i = 0; i < expected.rgb.length; i += 3) {
    if (shown.rgb.compare(expected.rgb, i, i + 3, i, i + 3) !== 0) differ.push(i / 3);
  }
  assert.equal(differ.length, 0, `${differ.length} pixels differ, the first at ` +
    `(${differ[0] % expected.width}, ${Math.floor(differ[0] / expected.width)})`);
}

async function downloaded(page, cdp, dir, name) {
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click('#download');
  const file = join(dir, name);
  for (let i = 0; i < 200 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(existsSync(file), `no download ${name}`);
  return readFileSync(file);
}

// Every cell text the grid builds while it is scrolled over the whole sheet,
// by its address.
async function gridCells(page) {
  return page.evaluate(async () => {
    const grid = document.getElementById('grid');
    const cells = {};
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    for (let y = 0; y <= grid.scrollHeight; y += grid.clientHeight) {
      for (let x = 0; x <= grid.scrollWidth; x += grid.clientWidth / 2) {
        grid.scrollTo(x, y);
        await frame();
        for (const d of grid.querySelectorAll('.cell')) {
          const [, align] = d.className.split(' ');
          cells[d.dataset.cell] = { text: d.textContent, align, ...(d.title && { title: d.title }) };
        }
      }
    }
    grid.scrollTo(0, 0);
    await frame();
    return cells;
  });
}

const fixtures = [
  join(source, 'examples', 'SALES.DBF'),
  ...readdirSync(join(source, 'tests', 'fixtures', 'conversion'))
    .filter((n) => n.endsWith('.DBF')).map((n) => join(source, 'tests', 'fixtures', 'conversion', n)),
  join(source, 'tests', 'fixtures', 'dbf', 'people.dbf'),
];

const server = await serve(site);
const { browser, close } = await launch();
try {
  const { page, problems } = await open(browser, server.url);
  const cdp = await page.createCDPSession();

  await check('the usage screen greets at load, as the native program draws it', async () => {
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    await sameScreen(page, null);
  });

  for (const table of fixtures) {
    await check(`${basename(table)}: the download and the screen are the native program's`,
      async () => {
        const expected = nativeSheet(table);
        const run = await convert(page, table);
        assert.equal(run.status, expected.status);
        assert.equal(run.sheetName, expected.name);
        const dir = join(scratch, `download${++folders}`);
        mkdirSync(dir);
        const bytes = await downloaded(page, cdp, dir, run.sheetName);
        assert.ok(bytes.equals(expected.bytes), `${run.sheetName}: ${bytes.length} bytes ` +
          `differ from the native ${expected.bytes.length}`);
        await sameScreen(page, table);
      });
  }

  await check('a chosen file gets a DOS name, and the worksheet the name the program settles',
    async () => {
      const expected = nativeSheet(fixtures[0]).bytes;
      const names = [
        ['my sales, 1987.dbf', 'MYSALES1.DBF', 'MYSALES1.WKS'],
        ['sales', 'SALES.DBF', 'SALES.WKS'],
        ['Sales.dbase3', 'SALES.DBA', 'SALES.WKS'],
        ['évé.DBF', 'V.DBF', 'V.WKS'],
        ['.dbf', 'DBF.DBF', 'DBF.WKS'],
      ];
      for (const [given, table, sheet] of names) {
        const dir = join(scratch, `names${++folders}`);
        mkdirSync(dir);
        copyFileSync(fixtures[0], join(dir, given));
        const run = await convert(page, join(dir, given));
        assert.equal(run.sheetName, sheet, given);
        const text = await page.$eval('#screen', (c) => c.textContent);
        assert.ok(text.includes(`Copying ${table} to ${sheet}`), `${given}: ${text}`);
        const bytes = await downloaded(page, cdp, dir, sheet);
        assert.ok(bytes.equals(expected), `${given}: the worksheet differs`);
      }
    });

  await check('the grid shows the sample table as 1-2-3 would', async () => {
    await convert(page, fixtures[0]);
    if (shots) await page.screenshot({ path: join(shots, 'page.png') });
    const cells = await gridCells(page);
    assert.deepEqual(cells.A1, { text: 'CUSTOMER', align: 'centre' });
    assert.deepEqual(cells.F1, { text: 'SOLD', align: 'centre' });
    assert.equal(cells.A2.text, '='.repeat(19), 'the rule repeats across its column');
    assert.deepEqual(cells.A3, { text: 'Acme Tools        ', align: 'left' });
    assert.deepEqual(cells.F3, { text: '11-Jun-87 ', align: 'right', title: '@DATE(87,6,11)' });
    assert.deepEqual(cells.E6, { text: '0.04 ', align: 'right' });
    assert.deepEqual(cells.D10, { text: '276.00 ', align: 'right', title: '@SUM(D2.D9)' });
    assert.deepEqual(cells.E10, { text: '203.44 ', align: 'right', title: '@SUM(E2.E9)' });
    assert.ok(!cells.H1 && !cells.A11, 'nothing outside the table');
  });

  await check('the grid shows the letters of a UTF-8 table as the readers do', async () => {
    const table = join(source, 'tests', 'fixtures', 'codepage', 'UTF8.DBF');
    const run = await convert(page, table);
    assert.equal(run.status, nativeSheet(table).status);
    const cells = await gridCells(page);
    assert.equal(cells.A3.text, 'S\u00e3o Paulo      ');
    assert.equal(cells.A5.text, 'Krak\u00f3w         ');
    assert.equal(cells.B5.text, 'L\u00f3d', 'a letter code page 850 lacks, and one cut short');
  });

  await check('a broken table gets the refusal on the screen, and the page goes on', async () => {
    const broken = join(scratch, 'BROKEN.DBF');
    writeFileSync(broken, 'This is no table at all.\n');
    const run = await convert(page, broken);
    assert.equal(run.status, 1);
    assert.equal(run.sheetName, null);
    assert.ok(await page.$eval('#download', (a) => a.hidden), 'nothing offered for download');
    assert.equal(await page.$$eval('.cell', (d) => d.length), 0, 'the grid is emptied');
    await sameScreen(page, broken);
    if (shots) await page.screenshot({ path: join(shots, 'refused.png') });
    const again = await convert(page, fixtures[0]);
    assert.equal(again.status, 0);
  });

  // The count is written when the PC's clock ticks (18 times a second) and
  // a frame goes out at most every 40 ms: the table is three times as wide
  // as the benchmark's, so that the run lasts some ticks even on a fast
  // machine.
  await check('a wide table of 8190 records: its count moves on the screen while it is copied',
    async () => {
      const dir = join(scratch, 'wide');
      mkdirSync(dir);
      execFileSync('python3', [join(source, 'bench', 'convert', 'make_table.py'), dir, '8190', '3']);
      // The count each frame shows in front of "records copied...".
      await page.evaluate(() => {
        window.counts = [];
        worker.addEventListener('message', ({ data }) => {
          if (data.kind !== 'frame') return;
          const text = String.fromCharCode(...data.cells.filter((_, i) => i % 2 === 0));
          const at = text.indexOf(' records copied...');
          if (at >= 5) window.counts.push(text.slice(at - 5, at).trim());
        });
      });
      const run = await convert(page, join(dir, 'BENCH.DBF'));
      assert.equal(run.status, 2, 'no room for the totals');
      const counts = (await page.evaluate(() => window.counts)).map(Number);
      assert.ok(counts.some((n) => n > 0 && n < 8190),
                `the screen is sent while the counter runs, not only at the start and the end: ${counts}`);
      assert.equal(counts[counts.length - 1], 8190);
    });

  await check('a table of 8190 records: the same bytes, and only the visible cells built',
    async () => {
      const dir = join(scratch, 'bench');
      mkdirSync(dir);
      execFileSync('python3', [join(source, 'bench', 'convert', 'make_table.py'), dir]);
      const table = join(dir, 'BENCH.DBF');
      const expected = nativeSheet(table);
      const run = await convert(page, table);
      assert.equal(run.status, expected.status);
      assert.equal(run.sheetName, expected.name);
      const into = join(scratch, 'bench-download');
      mkdirSync(into);
      const bytes = await downloaded(page, cdp, into, run.sheetName);
      assert.ok(bytes.equals(expected.bytes), 'the worksheet differs');
      const built = await page.evaluate(async () => {
        const grid = document.getElementById('grid');
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        grid.scrollTo(grid.scrollWidth, grid.scrollHeight);
        await frame();
        const heads = [...grid.querySelectorAll('.rowheads div')];
        const cells = grid.querySelectorAll('.cell').length;
        grid.scrollTo(0, grid.scrollHeight);
        await frame();
        const top = (d) => d && Math.round(d.getBoundingClientRect().top);
        const head = [...grid.querySelectorAll('.rowheads div')].find((d) => d.textContent === '8192');
        return { cells, last: Math.max(...heads.map((d) => +d.textContent)),
                 headTop: top(head), cellTop: top(grid.querySelector('[data-cell="A8192"]')) };
      });
      assert.equal(built.last, 8192);
      assert.ok(built.cells > 0 && built.cells < 2000, `${built.cells} cells built`);
      assert.ok(built.headTop !== undefined && built.headTop === built.cellTop,
                `row 8192's number at ${built.headTop}, its cells at ${built.cellTop}`);
    });

  await check('no script errors and no failed requests', async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await close();
  server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
