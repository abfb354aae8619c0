// tests/web/page_test.mjs: the page in headless Chromium against the native
// program. node page_test.mjs SITE BUILD SOURCE: for every fixture table the
// worksheet downloaded from the page is byte for byte the native program's,
// and the canvas, read at the PC's own resolution, is pixel for pixel the
// native renderer's picture of the same run; the status line says in words
// how each run ended; the grid shows the sample table as 1-2-3 would (the
// totals' sums and dates with their formula texts as tooltips), is an
// ARIA grid moved in and copied from by keyboard and mouse, keeps the title
// rows in view and builds only the visible cells of the largest table; the
// letters of a UTF-8 table show as the readers show them; the
// intake refuses a large non-table after its first bytes, recovers from a
// failed read and from files removed after they were chosen, keeps every
// run's download, stops a queue, and converts several dropped tables with
// their memo files; a worksheet whose formulas store 0 shows them so, and
// the computed values when the switch asks; axe-core finds nothing, and a
// move says the cell; the
// layouts at four window sizes leave the grid at least half the width and
// in view, and the screen grows back after a narrow window.
// With TABSHEET_WEB_SHOTS set to a folder, screenshots of the page are saved
// there (docs/web/ holds the ones the README shows).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         truncateSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { canvasPixels, convert, drop, hold, launch, open, serve } from './browser.mjs';

const [site, build, source] = process.argv.slice(2).map((p) => resolve(p));
const shots = process.env.TABSHEET_WEB_SHOTS;
const scratch = mkdtempSync(join(tmpdir(), 'tabsheet-web-'));
const tabsheet = join(build, 'app', 'tabsheet');
const webScreen = join(build, 'tests', 'web', 'web_screen');
const soffice = ['/usr/bin/soffice', '/usr/bin/libreoffice'].find((p) => existsSync(p));
const axeSource = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'node_modules',
                                    'axe-core', 'axe.min.js'), 'utf8');

// What axe-core finds wrong with the page as it stands, one line a rule.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => (await window.axe.run(document)).violations.map((v) =>
    `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
}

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
function freshFolder(table, companions = []) {
  const dir = join(scratch, `run${++folders}`);
  mkdirSync(dir);
  const { name, args } = dosCommand(table);
  copyFileSync(table, join(dir, name));
  for (const other of companions) copyFileSync(other, join(dir, basename(other).toUpperCase()));
  return { dir, name, args };
}

// The native program's exit status and worksheet for the table (with the
// memo and code page files given beside it): { status, name, bytes }, name
// and bytes null when it wrote none.
function nativeSheet(table, companions = []) {
  const { dir, name, args } = freshFolder(table, companions);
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
function nativePixels(table, companions = []) {
  const { dir, args } = table ? freshFolder(table, companions) : { dir: scratch, args: [] };
  const out = join(scratch, `screen${++folders}.ppm`);
  execFileSync(webScreen, [out, dir, ...args]);
  const ppm = readFileSync(out);
  const header = ppm.toString('latin1', 0, 20).match(/^P6\n(\d+) (\d+)\n255\n/);
  return { width: +header[1], height: +header[2], rgb: ppm.subarray(header[0].length) };
}

async function sameScreen(page, table, companions = []) {
  const shown = await canvasPixels(page);
  const expected = nativePixels(table, companions);
  assert.equal(`${shown.width}x${shown.height}`, `${expected.width}x${expected.height}`);
  const differ = [];
  for (let i = 0; i < expected.rgb.length; i += 3) {
    if (shown.rgb.compare(expected.rgb, i, i + 3, i, i + 3) !== 0) differ.push(i / 3);
  }
  assert.equal(differ.length, 0, `${differ.length} pixels differ, the first at ` +
    `(${differ[0] % expected.width}, ${Math.floor(differ[0] / expected.width)})`);
}

// The file the last run's download link (or the one of `selector`) gives.
async function downloaded(page, cdp, dir, name, selector = '#runs li:last-child .download') {
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click(selector);
  return arrived(join(dir, name));
}

// A downloaded file once it is there whole: Chromium may show it under its
// name before its bytes are all written, so it is taken when its size has
// stopped changing.
async function arrived(file) {
  let last = -1;
  for (let i = 0; i < 200; ++i) {
    await new Promise((r) => setTimeout(r, 50));
    const size = existsSync(file) ? readFileSync(file).length : -1;
    if (size > 0 && size === last) return readFileSync(file);
    last = size;
  }
  assert.fail(`no download ${file}`);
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
          const kinds = d.className.split(' ');
          const align = ['left', 'right', 'centre', 'repeat'].find((k) => kinds.includes(k));
          if (!align) continue;  // an empty cell
          cells[d.dataset.cell] = { text: d.textContent, align, ...(d.title && { title: d.title }) };
        }
      }
    }
    grid.scrollTo(0, 0);
    await frame();
    return cells;
  });
}

// A dBASE III table of the given fields ([name, type, length, decimals])
// and records (one text per field, as long as the field), byte by byte.
function dbaseTable(fields, records) {
  const recordLength = 1 + fields.reduce((n, f) => n + f[2], 0);
  const headerLength = 32 + 32 * fields.length + 1;
  const header = Buffer.alloc(headerLength);
  header.writeUInt8(0x03, 0);
  header.writeUInt8(87, 1); header.writeUInt8(6, 2); header.writeUInt8(11, 3);
  header.writeUInt32LE(records.length, 4);
  header.writeUInt16LE(headerLength, 8);
  header.writeUInt16LE(recordLength, 10);
  fields.forEach(([name, type, length, decimals], i) => {
    const at = 32 + 32 * i;
    header.write(name, at, 'latin1');
    header.write(type, at + 11, 'latin1');
    header.writeUInt8(length, at + 16);
    header.writeUInt8(decimals, at + 17);
  });
  header.writeUInt8(0x0D, headerLength - 1);
  const body = records.map((values) => ' ' + values.join(''));
  return Buffer.concat([header, Buffer.from(body.join('') + '\x1A', 'latin1')]);
}

// The memo and code page files beside a table, of its base name.
function companionsOf(table) {
  const base = basename(table).replace(/\.[^.]*$/, '').toLowerCase();
  return readdirSync(dirname(table))
    .filter((n) => /\.(dbt|fpt|cpg)$/i.test(n) && n.replace(/\.[^.]*$/, '').toLowerCase() === base)
    .map((n) => join(dirname(table), n));
}

const fixtures = [
  join(source, 'examples', 'SALES.DBF'),
  ...readdirSync(join(source, 'tests', 'fixtures', 'conversion'))
    .filter((n) => n.endsWith('.DBF')).map((n) => join(source, 'tests', 'fixtures', 'conversion', n)),
  join(source, 'tests', 'fixtures', 'dbf', 'people.dbf'),
];

const server = await serve(site);
const { browser, close } = await launch();

// With TABSHEET_WEB_SHOTS, a picture of a fresh page after the tables'
// runs, one choice after another.
async function picture(name, tables) {
  if (!shots) return;
  const { page: view } = await open(browser, server.url);
  for (const table of tables) await convert(view, table);
  await view.screenshot({ path: join(shots, name) });
  await view.close();
}
try {
  const { page, problems } = await open(browser, server.url);
  const cdp = await page.createCDPSession();

  await check('the usage screen greets at load, as the native program draws it', async () => {
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    await sameScreen(page, null);
  });

  // The table with its memo files, chosen together, as the native program
  // finds them beside it: the same status, name and bytes downloaded.
  const downloadsAsNative = async (table, companions) => {
    const expected = nativeSheet(table, companions);
    const run = await convert(page, [table, ...companions]);
    assert.equal(run.status, expected.status);
    assert.equal(run.sheetName, expected.name);
    const dir = join(scratch, `download${++folders}`);
    mkdirSync(dir);
    const bytes = await downloaded(page, cdp, dir, run.downloadName);
    assert.ok(bytes.equals(expected.bytes), `${run.sheetName}: ${bytes.length} bytes ` +
      `differ from the native ${expected.bytes.length}`);
  };

  for (const table of fixtures) {
    const companions = companionsOf(table);
    const beside = companions.length ? ` with ${companions.map((c) => basename(c)).join(', ')}` : '';
    await check(`${basename(table)}${beside}: the download and the screen are the native program's`,
      async () => {
        await downloadsAsNative(table, companions);
        await sameScreen(page, table, companions);
      });
  }

  await check('the program runs on a DOS name, and the download keeps the user\'s own',
    async () => {
      const expected = nativeSheet(fixtures[0]).bytes;
      const names = [
        ['my sales, 1987.dbf', 'MYSALES1.DBF', 'MYSALES1.WKS', 'my sales, 1987.WKS'],
        ['sales', 'SALES.DBF', 'SALES.WKS', 'sales.WKS'],
        ['Sales.dbase3', 'SALES.DBA', 'SALES.WKS', 'Sales.WKS'],
        ['évé.DBF', 'V.DBF', 'V.WKS', 'évé.WKS'],
        ['.dbf', 'DBF.DBF', 'DBF.WKS', 'dbf.WKS'],
        ['My Sales Report 2024 (final).dbf', 'MYSALESR.DBF', 'MYSALESR.WKS',
         'My Sales Report 2024 (final).WKS'],
        ['Продажи.dbf', 'TABLE.DBF', 'TABLE.WKS', 'Продажи.WKS'],
      ];
      for (const [given, table, sheet, download] of names) {
        const dir = join(scratch, `names${++folders}`);
        mkdirSync(dir);
        copyFileSync(fixtures[0], join(dir, given));
        const run = await convert(page, join(dir, given));
        assert.equal(run.sheetName, sheet, given);
        assert.equal(run.downloadName, download, given);
        const text = await page.$eval('#screen', (c) => c.textContent);
        assert.ok(text.includes(`Copying ${table} to ${sheet}`), `${given}: ${text}`);
        const bytes = await downloaded(page, cdp, dir, download);
        assert.ok(bytes.equals(expected), `${given}: the worksheet differs`);
      }
    });

  await check('the grid shows the sample table as 1-2-3 would', async () => {
    await convert(page, fixtures[0]);
    await picture('page.png', [fixtures[0]]);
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

  // CSV beside the worksheet: a second run of the program, chosen by the
  // suffix of the name the page gives it, offers the CSV file; the grid
  // and the status stay the worksheet's.
  await check('CSV too: a second download beside the worksheet, whose grid is shown', async () => {
    await page.select('#format', 'CSV');
    const run = await convert(page, fixtures[0]);
    await page.select('#format', '');
    assert.equal(run.sheetName, 'SALES.WKS');
    const dir = join(scratch, 'csv');
    mkdirSync(dir);
    const bytes = await downloaded(page, cdp, dir, 'SALES.CSV',
                                   '#runs li:last-child a.download:nth-of-type(2)');
    assert.ok(bytes.toString('utf8').startsWith(
      'CUSTOMER,CITY,ITEM,QTY,PRICE,SOLD,PAID\r\n' +
      'Acme Tools,Springfield,Hammer,12,9.95,1987-06-11,T\r\n'), bytes.toString('utf8'));
    const cells = await gridCells(page);
    assert.deepEqual(cells.A1, { text: 'CUSTOMER', align: 'centre' });
  });

  // The status line, its role, and the words of each ending: the program's
  // own last lines follow the page's words.
  await check('the status line says in words how a run ended, and is announced', async () => {
    const broken = join(scratch, 'BROKEN.DBF');
    writeFileSync(broken, 'This is no table at all.\n');
    const cols300 = join(source, 'tests', 'fixtures', 'conversion', 'COLS300.DBF');
    const cases = [
      [fixtures[0], 0, /^SALES\.DBF: converted into SALES\.WKS\.$/, false],
      [cols300, 2, /^COLS300\.DBF: converted into COLS300\.WKS, with something left out: 45 fields not copied/, true],
      [broken, 1, /^BROKEN\.DBF was refused: /, true],
    ];
    for (const [table, status, words, screenSays] of cases) {
      const run = await convert(page, table);
      assert.equal(run.status, status);
      const shown = await page.$eval('#status', (p) => ({
        role: p.getAttribute('role'), text: p.textContent,
        entry: document.querySelector('#runs li:last-child .state').textContent }));
      assert.equal(shown.role, 'status');
      assert.match(shown.text, words);
      assert.ok(shown.entry.length > 0 && shown.text.endsWith(shown.entry),
                'the run\'s entry keeps the same words');
      const screenText = await page.$eval('#screen', (c) => c.textContent.trim().split('\n'));
      if (screenSays) {
        assert.ok(shown.text.endsWith(screenText[screenText.length - 1].trim()),
                  `the screen's last line ends the status: ${shown.text}`);
      }
    }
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

  await check('a table chosen with its .CPG is read in the code page it names, as natively',
    async () => {
      const folder = join(source, 'tests', 'fixtures', 'codepage');
      const changed = [];
      for (const name of ['UTF8CPG.DBF', 'LATIN1.DBF', 'EMOJI.DBF']) {
        const table = join(folder, name);
        const companions = companionsOf(table);
        assert.equal(companions.length, 1, `${name} has its .CPG`);
        const expected = nativeSheet(table, companions);
        const run = await convert(page, [table, ...companions]);
        assert.equal(run.status, expected.status, name);
        const dir = join(scratch, `cpg${++folders}`);
        mkdirSync(dir);
        const bytes = await downloaded(page, cdp, dir, run.downloadName);
        assert.ok(bytes.equals(expected.bytes), `${name}: the worksheet differs from the native`);
        const alone = nativeSheet(table);
        if (!alone.bytes || !alone.bytes.equals(expected.bytes)) changed.push(name);
      }
      // Where the .CPG decides, the page's worksheet shows that it was read.
      assert.ok(changed.length > 0, 'no table here needs its .CPG');
    });

  await check('a broken table gets the refusal on the screen, and the page goes on', async () => {
    const broken = join(scratch, 'BROKEN.DBF');
    writeFileSync(broken, 'This is no table at all.\n');
    const run = await convert(page, broken);
    assert.equal(run.status, 1);
    assert.equal(run.sheetName, null);
    assert.equal(await page.$$eval('#runs li:last-child .download', (a) => a.length), 0,
                 'nothing offered');
    assert.equal(await page.$$eval('.cell.left, .cell.right', (d) => d.length), 0,
                 'the grid is emptied');
    await sameScreen(page, broken);
    await picture('refused.png', [fixtures[0], broken]);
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
      execFileSync('python3', [join(source, 'bench', 'convert', 'make_table.py'), dir, '8190', '7']);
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

  await check('a table of 8190 records: the same bytes, only the visible cells built, the ' +
              'title rows kept in view', async () => {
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
    const bytes = await downloaded(page, cdp, into, run.downloadName);
    assert.ok(bytes.equals(expected.bytes), 'the worksheet differs');
    const built = await page.evaluate(async () => {
      const grid = document.getElementById('grid');
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      grid.scrollTo(grid.scrollWidth, grid.scrollHeight);
      await frame();
      const heads = [...grid.querySelectorAll('.rowhead:not(.corner)')].map((d) => +d.textContent);
      const cells = grid.querySelectorAll('.cell').length;
      grid.scrollTo(0, grid.scrollHeight);
      await frame();
      const top = (d) => d && Math.round(d.getBoundingClientRect().top);
      const head = [...grid.querySelectorAll('.rowhead')].find((d) => d.textContent === '8192');
      const row = grid.querySelector('.heads').getBoundingClientRect();
      return { cells, last: Math.max(...heads), headTop: top(head),
               cellTop: top(grid.querySelector('[data-cell="A8192"]')),
               lettersBottom: Math.round(row.bottom),
               title1: top(grid.querySelector('[data-cell="A1"]')),
               title2: top(grid.querySelector('[data-cell="A2"]')),
               rowHeight: row.height, title1Text: grid.querySelector('[data-cell="A1"]').textContent };
    });
    assert.equal(built.last, 8192);
    assert.ok(built.cells > 0 && built.cells < 4000, `${built.cells} cells built`);
    assert.ok(built.headTop !== undefined && built.headTop === built.cellTop,
              `row 8192's number at ${built.headTop}, its cells at ${built.cellTop}`);
    assert.equal(built.title1, built.lettersBottom, 'row 1 stays right under the letters');
    assert.equal(built.title2, built.lettersBottom + built.rowHeight, 'and row 2 under it');
    assert.notEqual(built.title1Text.trim(), '', 'the headings are there');
    // Ctrl+End and back with Ctrl+Home: the window goes back to the top.
    await page.focus('#grid');
    for (const key of ['End', 'Home']) {
      await page.keyboard.down('Control');
      await page.keyboard.press(key);
      await page.keyboard.up('Control');
    }
    const home = await page.evaluate(() => ({
      name: document.getElementById('cell-name').textContent,
      top: document.getElementById('grid').scrollTop,
      row3: !!document.querySelector('[data-cell="A3"]') }));
    assert.deepEqual(home, { name: 'A1', top: 0, row3: true }, 'Ctrl+Home shows the top again');
  });

  // The worker writes a worksheet into the storage the one before it used:
  // a smaller one after the large one has every byte of its own and none of
  // the other's.
  await check('a smaller worksheet after a large one is still the native program\'s', async () => {
    const table = join(source, 'tests', 'fixtures', 'conversion', 'LONG.DBF');
    await downloadsAsNative(table, companionsOf(table));
  });

  // A range copied by keyboard (A3..C5) and one by mouse (D2..F4): labels,
  // the rule, full values, a date.
  await check('the grid moves and copies by keyboard and mouse', async () => {
    await browser.defaultBrowserContext().overridePermissions(server.url.replace(/\/$/, ''),
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await convert(page, fixtures[0]);
    const keys = async (...list) => { for (const k of list) await page.keyboard.press(k); };
    const chord = async (modifier, key, options) => {
      await page.keyboard.down(modifier);
      await page.keyboard.press(key, options);
      await page.keyboard.up(modifier);
    };
    const copy = async () => {
      await chord('Control', 'KeyC', { commands: ['copy'] });
      return page.evaluate(async () => {
        const [item] = await navigator.clipboard.read();
        return { text: await (await item.getType('text/plain')).text(),
                 html: await (await item.getType('text/html')).text() };
      });
    };
    await page.focus('#grid');
    await chord('Control', 'Home');
    await keys('ArrowDown', 'ArrowDown');
    await page.keyboard.down('Shift');
    await keys('ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowDown');
    await page.keyboard.up('Shift');
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'A3..C5');
    const byKeys = await copy();
    assert.equal(byKeys.text, 'Acme Tools\tSpringfield\tHammer\n' +
                              'Baker & Sons\tRiverside\tSaw\n' +
                              'Carter Supply\tFairview\tDrill\n', 'labels without their padding');
    assert.equal(await page.$$eval('[aria-selected="true"]', (d) => d.length), 9);

    const centre = (address) => page.$eval(`[data-cell="${address}"]`, (d) => {
      const r = d.getBoundingClientRect();
      return { x: r.left + 4, y: r.top + r.height / 2 };
    });
    const from = await centre('D2'), to = await centre('F4');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'D2..F4');
    const byMouse = await copy();
    const rules = await page.$$eval(['D2', 'E2', 'F2'].map((a) => `[data-cell="${a}"]`).join(','),
                                    (ds) => ds.map((d) => d.textContent));
    assert.ok(rules.every((r) => /^=+$/.test(r)), 'the rule fills its columns');
    assert.equal(byMouse.text, '12\t9.95\t1987-06-11\n3\t24.5\t1987-06-12\n',
                 'the rule row is left out of the copy');
    assert.doesNotMatch(byMouse.html, /===/);
    assert.match(byMouse.html, /<td sdval="9.95"[^>]*>9.95<\/td>/);
    assert.match(byMouse.html, /<td sdval="31939"[^>]*>1987-06-11<\/td>/);
    // LibreOffice, where it is installed, reads the table as the same cells:
    // the rule a text, the numbers and the date values.
    if (soffice) {
      const dir = join(scratch, 'paste');
      mkdirSync(dir);
      writeFileSync(join(dir, 'copied.html'), `<html><body>${byMouse.html}</body></html>`);
      execFileSync(soffice, ['--headless', `-env:UserInstallation=${pathToFileURL(join(dir, 'profile')).href}`,
                             '--infilter=HTML (StarCalc)', '--convert-to', 'fods', '--outdir', dir,
                             join(dir, 'copied.html')], { stdio: 'ignore', timeout: 120000 });
      const cells = [...readFileSync(join(dir, 'copied.fods'), 'utf8')
        .matchAll(/<table:table-cell ([^>]*)>/g)].flatMap(([, attrs]) => {
        const repeated = attrs.match(/number-columns-repeated="(\d+)"/);
        return Array(repeated ? +repeated[1] : 1).fill(attrs);
      });
      const kind = (attrs) => (attrs.match(/office:value-type="(\w+)"/) || [])[1];
      assert.deepEqual(cells.slice(0, 6).map(kind), ['float', 'float', 'date', 'float', 'float', 'date']);
      assert.match(cells[2], /office:date-value="1987-06-11"/);
      assert.match(cells[1], /office:value="9.95"/);
    } else {
      console.log('      (the paste into LibreOffice is not checked: soffice is not installed)');
    }

    // Page Down moves by a window of rows; Shift+click extends; End goes to
    // the row's last cell.
    await page.mouse.click(from.x, from.y);
    await keys('PageDown');
    const afterPage = await page.$eval('#cell-name', (o) => o.textContent);
    assert.ok(/^D\d+$/.test(afterPage) && +afterPage.slice(1) > 3, afterPage);
    await chord('Control', 'Home');
    await keys('End');
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'G1');
    await chord('Control', 'End');
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'G10');
    await chord('Control', 'KeyA');
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'A1..G10');
    const a3 = await centre('A3'), b4 = await centre('B4');
    await page.mouse.click(a3.x, a3.y);
    await page.keyboard.down('Shift');
    await page.mouse.click(b4.x, b4.y);
    await page.keyboard.up('Shift');
    assert.equal(await page.$eval('#cell-name', (o) => o.textContent), 'A3..B4');
  });

  await check('the bar shows the cell\'s value and formula, in full where the grid cannot',
    async () => {
      // A number field of three digits holding 1e9: its column, as wide as
      // 999 needs, cannot show 1,000,000,000.00 in the comma format:
      // asterisks in the grid, the value in the bar.
      const table = join(scratch, 'WIDE9.DBF');
      writeFileSync(table, dbaseTable([['AMOUNT', 'N', 3, 0]], [['1e9'], [' 12']]));
      await convert(page, table);
      const bar = async (address) => {
        const at = await page.$eval(`[data-cell="${address}"]`, (d) => {
          const r = d.getBoundingClientRect();
          return { x: r.left + 4, y: r.top + r.height / 2, text: d.textContent };
        });
        await page.mouse.click(at.x, at.y);
        return page.evaluate((text) => ({
          text, name: document.getElementById('cell-name').textContent,
          value: document.getElementById('cell-value').textContent,
          formula: document.getElementById('cell-formula').textContent }), at.text);
      };
      const big = await bar('A3');
      assert.match(big.text, /^\*+$/, 'the grid shows asterisks');
      assert.deepEqual([big.name, big.value, big.formula], ['A3', '1000000000', '']);
      await convert(page, fixtures[0]);
      const label = await bar('A3');
      assert.deepEqual([label.value, label.formula], ["'Acme Tools        ", '']);
      const date = await bar('F3');
      assert.deepEqual([date.value, date.formula], ['11-Jun-87', '@DATE(87,6,11)']);
      const total = await bar('D10');
      assert.deepEqual([total.text, total.value, total.formula], ['276.00 ', '276', '@SUM(D2.D9)']);
    });

  await check('the accessibility tree shows a grid with column and row headers', async () => {
    await convert(page, fixtures[0]);
    const tree = await page.accessibility.snapshot({ root: await page.$('#grid'),
                                                     interestingOnly: false });
    assert.equal(tree.role, 'grid');
    assert.equal(tree.name, 'SALES.WKS');
    const roles = {};
    const walk = (node) => {
      roles[node.role] = roles[node.role] || [];
      roles[node.role].push(node.name);
      for (const child of node.children || []) walk(child);
    };
    walk(tree);
    for (const head of ['A CUSTOMER', 'B CITY', 'H']) assert.ok(roles.columnheader.includes(head), head);
    for (const number of ['1', '3', '10']) assert.ok(roles.rowheader.includes(number), number);
    assert.ok(roles.row.length >= 11, `${roles.row.length} rows`);
    assert.ok(roles.gridcell.includes('CUSTOMER'), 'a heading as a cell');
  });

  await check('axe-core finds nothing, light and dark, and a move says the cell\'s value',
    async () => {
      const { page: view } = await open(browser, server.url, { width: 1280, height: 800 });
      const empty = await view.$eval('#grid', (g) => ({ hidden: g.hidden, tab: g.getAttribute('tabindex') }));
      assert.deepEqual(empty, { hidden: true, tab: null }, 'the empty grid is no tab stop');
      assert.deepEqual(await axeViolations(view), [], 'at load');
      await convert(view, [fixtures[0], join(source, 'tests', 'fixtures', 'conversion', 'SUMS.DBF')]);
      const names = await view.$$eval('#runs .show', (b) => b.map((x) => x.getAttribute('aria-label')));
      assert.deepEqual(names, ['Show in the grid: SALES.WKS', 'Show in the grid: SUMS.WKS']);
      await view.click('#runs li:first-child .show');
      await view.focus('#grid');
      const said = [];
      const press = async (...keys) => {
        for (const key of keys) await view.keyboard.press(key);
        said.push(await view.$eval('#cell-said', (p) => p.textContent));
      };
      await press('ArrowRight');
      await press('ArrowRight');
      await press('ArrowRight');
      await press('ArrowLeft', 'ArrowLeft', 'ArrowLeft');
      await press('ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight');
      assert.deepEqual(said, ['B3, CITY: Springfield', 'C3, ITEM: Hammer', 'D3, QTY: 12',
                              'A3, CUSTOMER: Acme Tools', 'B9, CITY: empty']);
      await view.keyboard.press('ArrowRight');
      await view.keyboard.press('ArrowRight');
      await view.keyboard.press('ArrowDown');
      assert.equal(await view.$eval('#cell-said', (p) => p.textContent),
                   'D10, QTY: 276, formula @SUM(D2.D9), stored value');
      assert.equal(await view.$eval('#cell-said', (p) => p.getAttribute('role')), 'status');
      assert.deepEqual(await axeViolations(view), [], 'light, the cursor moved');
      await view.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      assert.deepEqual(await axeViolations(view), [], 'dark');
      await view.close();
    });

  await check('a worksheet whose formulas store 0 shows 0 unasked and the computed values ' +
              'when the switch asks, which the bar says and the next visit keeps', async () => {
    const zero = join(scratch, 'ZERO.WKS');
    execFileSync(join(build, 'tests', 'web', 'web_stored_zero'), [zero]);
    const { page: view } = await open(browser, server.url, { width: 1280, height: 800 });
    await view.waitForFunction(() => window.tabsheet.ready);
    // The grid's B1 and A2, what the bar and the live region say of B1
    // (the cursor moved there and back), and the switch.
    const shown = (b1) => view.waitForFunction((b1) => {
      const text = (a) => (document.querySelector(`[data-cell="${a}"]`) || {}).textContent;
      return text('B1') === b1;
    }, { timeout: 20000 }, b1).then(() => view.evaluate(() => ({
      B1: document.querySelector('[data-cell="B1"]').textContent,
      A2: document.querySelector('[data-cell="A2"]').textContent,
      bar: ['cell-name', 'cell-value', 'cell-formula', 'cell-source']
        .map((id) => document.getElementById(id).textContent),
      switched: document.getElementById('computed').checked })));
    const toB1 = async () => {
      await view.focus('#grid');
      await view.keyboard.press('Home');
      await view.keyboard.press('ArrowRight');
    };
    await (await view.$('#table')).uploadFile(zero);
    let now = await shown('0.00 ');
    assert.equal(await view.$eval('#runs li:last-child .state', (s) => s.textContent),
                 'a worksheet: shown in the grid, not converted');
    await toB1();
    now = await shown('0.00 ');
    assert.deepEqual(now, { B1: '0.00 ', A2: '0.00 ', switched: false,
                            bar: ['B1', '0', '+A1*C1', 'stored value'] });
    await view.focus('#computed');  // the switch, by the keyboard
    await view.keyboard.press('Space');
    now = await shown('10.00 ');
    assert.deepEqual(now, { B1: '10.00 ', A2: '16.50 ', switched: true,
                            bar: ['B1', '10', '+A1*C1', 'computed value'] }, 'the cursor stays');
    await toB1();
    assert.equal(await view.$eval('#cell-said', (p) => p.textContent),
                 'B1: 10, formula +A1*C1, computed value');
    assert.deepEqual(await axeViolations(view), [], 'with the switch on');
    // The next visit starts with computed values, for a run's worksheet
    // too (whose stored values are those computed).
    await view.reload();
    await view.waitForFunction(() => window.tabsheet.ready);
    assert.equal(await view.$eval('#computed', (c) => c.checked), true, 'the switch is kept');
    await convert(view, fixtures[0]);
    assert.equal(await view.$eval('[data-cell="D10"]', (d) => d.textContent), '276.00 ');
    await view.click('[data-cell="D10"]');
    assert.deepEqual(await view.evaluate(() => ['cell-value', 'cell-source']
      .map((id) => document.getElementById(id).textContent)), ['276', 'computed value']);
    await (await view.$('#table')).uploadFile(zero);
    assert.equal((await shown('10.00 ')).A2, '16.50 ');
    await view.click('#computed');
    assert.equal((await shown('0.00 ')).switched, false, 'and turned off again');
    // A file of a worksheet's name that is none is said so, in its entry
    // and in the grid's place.
    const bad = join(scratch, 'BAD.WKS');
    writeFileSync(bad, 'This is no worksheet.\n');
    await (await view.$('#table')).uploadFile(bad);
    await view.waitForFunction(() => document.getElementById('grid').hidden, { timeout: 20000 });
    assert.deepEqual(await view.evaluate(() => [
      document.querySelector('#runs li:last-child .state').textContent,
      document.getElementById('grid-empty').textContent]),
    ['not shown: it could not be read as a worksheet',
     'No worksheet: BAD.WKS could not be read as one.']);
    await view.close();
  });

  await check('a table and a memo file removed before their turn could not be read, and the ' +
              'grid no longer shows the run before', async () => {
    const dir = join(scratch, 'removed');
    mkdirSync(dir);
    execFileSync('python3', [join(source, 'bench', 'convert', 'make_table.py'), dir]);
    const conversion = join(source, 'tests', 'fixtures', 'conversion');
    copyFileSync(fixtures[0], join(dir, 'GONE.DBF'));
    copyFileSync(join(conversion, 'WIDTHS.DBF'), join(dir, 'MEMO.DBF'));
    copyFileSync(join(conversion, 'WIDTHS.DBT'), join(dir, 'MEMO.DBT'));
    await convert(page, fixtures[0]);
    const runs = await page.evaluate(() => window.tabsheet.runs);
    const input = await page.$('#table');
    await input.uploadFile(...['BENCH.DBF', 'GONE.DBF', 'MEMO.DBF', 'MEMO.DBT'].map((n) => join(dir, n)));
    unlinkSync(join(dir, 'GONE.DBF'));
    unlinkSync(join(dir, 'MEMO.DBT'));
    const meanwhile = await page.evaluate(() => ({
      title: document.getElementById('sheet-title').textContent,
      cells: document.querySelectorAll('#grid .cell').length,
      shown: document.getElementById('grid-empty').textContent }));
    assert.deepEqual(meanwhile, { title: 'Worksheet', cells: 0,
      shown: 'BENCH.DBF is converting; its worksheet shows here when it is written.' });
    await page.waitForFunction((n) => window.tabsheet.runs >= n + 3 && window.tabsheet.idle,
                               { timeout: 120000 }, runs);
    const entries = await page.$$eval('#runs li', (items) => items.slice(-2).map((li) => ({
      kind: li.className, state: li.querySelector('.state').textContent,
      offered: li.querySelectorAll('.download, .show').length })));
    const words = (file) => `the conversion failed: the file ${file}could not be read (it may ` +
                            'have been moved, changed or removed since it was chosen). Nothing ' +
                            'was converted; the page is ready for the next table.';
    assert.deepEqual(entries, [{ kind: 'run failed', state: words(''), offered: 0 },
                               { kind: 'run failed', state: words('MEMO.DBT '), offered: 0 }]);
    assert.equal(await page.$eval('#status', (p) => p.textContent), `MEMO.DBF: ${words('MEMO.DBT ')}`);
  });

  await check('every run keeps its download until the page is left; Download all; Stop',
    async () => {
      const { page: view } = await open(browser, server.url);
      const tables = [fixtures[0], join(source, 'tests', 'fixtures', 'conversion', 'DATES.DBF')];
      for (const table of tables) await convert(view, table);  // two choices, one after another
      assert.equal(await view.$eval('#download-all', (b) => b.hidden), false);
      const dir = join(scratch, `all${++folders}`);
      mkdirSync(dir);
      const viewCdp = await view.createCDPSession();
      await viewCdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
      await view.click('#download-all');
      for (const table of tables) {
        const expected = nativeSheet(table);
        assert.ok((await arrived(join(dir, expected.name))).equals(expected.bytes), expected.name);
      }
      // Stop while a long table converts (the first of two, each some tenths
      // of a second) and more wait: the one converting is given up, the
      // others are not converted, and the next choice converts.
      const wide = join(scratch, 'stopwide');
      mkdirSync(wide);
      execFileSync('python3', [join(source, 'bench', 'convert', 'make_table.py'), wide, '8190', '7']);
      copyFileSync(join(wide, 'BENCH.DBF'), join(wide, 'WIDE2.DBF'));
      const runs = await view.evaluate(() => window.tabsheet.runs);
      const input = await view.$('#table');
      await input.uploadFile(join(wide, 'BENCH.DBF'), join(wide, 'WIDE2.DBF'), ...tables);
      assert.equal(await view.$eval('#stop', (b) => b.hidden), false);
      await view.$eval('#stop', (b) => b.click());
      const entries = await view.$$eval('#runs li', (items) => items.slice(-4).map((li) => ({
        state: li.querySelector('.state').textContent, offered: li.querySelectorAll('.download').length })));
      const stopped = entries.findIndex((e) => e.state === 'stopped before it ended; nothing was written.');
      assert.ok(stopped === 0 || stopped === 1, JSON.stringify(entries));
      assert.deepEqual(entries.slice(stopped), [
        { state: 'stopped before it ended; nothing was written.', offered: 0 },
        ...Array(3 - stopped).fill({ state: 'stopped: not converted', offered: 0 })]);
      assert.equal(await view.$eval('#stop', (b) => b.hidden), true);
      assert.equal(await view.evaluate(() => window.tabsheet.runs), runs + 1 + stopped);
      await view.waitForFunction(() => window.tabsheet.ready, { timeout: 60000 });
      assert.equal((await convert(view, fixtures[0])).status, 0, 'the next table converts');
      assert.equal(await view.$$eval('#runs .download', (a) => a.length), 3 + stopped,
                   'the downloads before stay');
      await view.close();
    });

  // Field names of line feeds scroll the screen past the program's last
  // lines: the status still says what was left out, in the program's words.
  await check('the status says what was left out where the screen no longer shows it', async () => {
    const table = join(scratch, 'FEEDS.DBF');
    const fields = Array.from({ length: 8 }, (_, i) => [`F${i}${'\n'.repeat(8)}`, 'X', 4, 0]);
    writeFileSync(table, dbaseTable(fields, [fields.map(() => 'abcd')]));
    const run = await convert(page, table);
    assert.equal(run.status, nativeSheet(table).status);
    assert.equal(run.status, 2);
    assert.match(run.text, /^FEEDS\.DBF: converted into FEEDS\.WKS, with something left out: Columns left blank \(binary or unknown type\): F0 , F1 , .* F7$/);
  });

  await check('the screen grows back when the window narrows and widens again', async () => {
    const { page: view } = await open(browser, server.url, { width: 1500, height: 1000 });
    const width = () => view.$eval('#screen', (c) => c.getBoundingClientRect().width);
    const wide = await width();
    await view.setViewport({ width: 500, height: 1000 });
    await view.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const narrow = await width();
    await view.setViewport({ width: 1500, height: 1000 });
    await view.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    assert.ok(narrow < wide, `${narrow} px in a narrow window, ${wide} px in a wide one`);
    assert.equal(await width(), wide);
    await view.close();
  });

  await check('the bar\'s Copy copies the range, for a touch screen', async () => {
    await convert(page, fixtures[0]);
    const at = await page.$eval('[data-cell="A3"]', (d) => {
      const r = d.getBoundingClientRect();
      return { x: r.left + 4, y: r.top + r.height / 2 };
    });
    await page.mouse.click(at.x, at.y);
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.up('Shift');
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('cell-said').textContent === 'A3..B3 copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Acme Tools\tSpringfield\n');
  });

  await check('a 100 MB file that is no table is refused after its first bytes', async () => {
    const big = join(scratch, 'HUGE.DBF');
    writeFileSync(big, 'No table here.\n');
    truncateSync(big, 100 * 1024 * 1024);
    const run = await convert(page, big);
    assert.equal(run.status, 1);
    assert.ok(run.bytesRead < 1024 * 1024, `${run.bytesRead} bytes read`);
    assert.match(run.text, /^HUGE\.DBF was refused: /);
  });

  // 2.5 GB, more than the page's memory could hold: its header claims 50
  // million records of 50 bytes (a sparse file, all blanks). The program
  // copies what the sheet holds and says what it left out.
  await check('a table larger than memory converts, read only as far as it is copied',
    async () => {
      const records = 50000000, length = 50;
      const huge = join(scratch, 'LARGE.DBF');
      const head = dbaseTable([['NOTE', 'C', length - 1, 0]], []);
      head.writeUInt32LE(records, 4);
      writeFileSync(huge, head.subarray(0, head.length - 1));  // without the end mark
      truncateSync(huge, head.length - 1 + records * length);
      const run = await convert(page, huge);
      assert.equal(run.status, 2);
      assert.equal(run.sheetName, 'LARGE.WKS');
      assert.ok(run.bytesRead < 8192 * length + 1024 * 1024, `${run.bytesRead} bytes read`);
      assert.match(run.text, /with something left out: .*records not copied/);
    });

  await check('a file that cannot be read resets the page with a message', async () => {
    const gone = join(scratch, 'gone');
    mkdirSync(gone);
    copyFileSync(fixtures[0], join(gone, 'GONE.DBF'));
    await hold(page, [join(gone, 'GONE.DBF')]);
    unlinkSync(join(gone, 'GONE.DBF'));  // after it was chosen, before it is read
    const run = await drop(page);
    assert.ok(run.failed, `the run failed: ${JSON.stringify(run)}`);
    const words = await page.$eval('#status', (p) => p.textContent);
    assert.match(words, /^GONE\.DBF: the conversion failed: the file could not be read/);
    assert.match(words, /ready for the next table/);
    const again = await convert(page, fixtures[0]);
    assert.equal(again.status, 0, 'the next table converts');
  });

  // The browser may have no memory for one more instance of the module: the
  // run waiting for it fails in words, and the next one converts.
  await check('a module that cannot be made fails its run with a message', async () => {
    const { page: view } = await open(browser, server.url);
    const [worker] = view.workers();
    await worker.evaluate(() => {
      self.instantiate = WebAssembly.instantiate;
      WebAssembly.instantiate = () => Promise.reject(new RangeError('no memory for an instance'));
    });
    // The module for the first run was made at the greeting; the one for
    // the second cannot be.
    assert.equal((await convert(view, fixtures[0])).status, 0);
    const run = await convert(view, fixtures[0], 60000);
    assert.equal(run.failed, 'no memory for an instance');
    assert.match(await view.$eval('#status', (p) => p.textContent),
                 /^SALES\.DBF: the conversion failed: no memory for an instance\. .*next table/);
    await worker.evaluate(() => { WebAssembly.instantiate = self.instantiate; });
    assert.equal((await convert(view, fixtures[0])).status, 0, 'the next table converts');
    await view.close();
  });

  await check('several dropped files: each table converted with its memo file, in turn',
    async () => {
      const dir = join(scratch, 'several');
      mkdirSync(dir);
      const conversion = join(source, 'tests', 'fixtures', 'conversion');
      for (const name of ['WIDTHS.DBF', 'WIDTHS.DBT']) copyFileSync(join(conversion, name), join(dir, name));
      copyFileSync(fixtures[0], join(dir, 'SALES.DBF'));
      writeFileSync(join(dir, 'BROKEN.DBF'), 'no table');
      writeFileSync(join(dir, 'LONELY.DBT'), 'a memo without its table');
      const old = await page.$$eval('#runs .download', (a) => a.map((l) => l.href));
      const before = await page.$$eval('#runs li', (items) => items.length);
      await page.evaluate(() => {
        window.revoked = [];
        const revoke = URL.revokeObjectURL;
        URL.revokeObjectURL = (url) => { window.revoked.push(url); revoke.call(URL, url); };
      });
      await hold(page, ['SALES.DBF', 'WIDTHS.DBF', 'WIDTHS.DBT', 'BROKEN.DBF', 'LONELY.DBT']
        .map((n) => join(dir, n)));
      await drop(page);
      const entries = await page.$$eval('#runs li', (items, n) => items.slice(n).map((li) => ({
        name: li.querySelector('.name').textContent, kind: li.className,
        state: li.querySelector('.state').textContent, download: !!li.querySelector('.download') })),
        before);
      assert.deepEqual(entries.map((e) => [e.name, e.kind, e.download]), [
        ['SALES.DBF', 'run ok', true], ['WIDTHS.DBF', 'run ok', true],
        ['BROKEN.DBF', 'run refused', false], ['LONELY.DBT', 'run refused', false]]);
      assert.match(entries[3].state, /goes with its table/);
      const expected = nativeSheet(join(dir, 'WIDTHS.DBF'), [join(dir, 'WIDTHS.DBT')]);
      const into = join(scratch, 'several-download');
      mkdirSync(into);
      const bytes = await downloaded(page, cdp, into, 'WIDTHS.WKS',
                                     `#runs li:nth-child(${before + 2}) .download`);
      assert.ok(bytes.equals(expected.bytes), 'WIDTHS.WKS with its memo file differs from the native');
      await page.click(`#runs li:nth-child(${before + 1}) .show`);  // SALES again, after WIDTHS
      assert.equal(await page.$eval('#sheet-title', (h) => h.textContent), 'SALES.WKS');
      assert.equal(await page.$eval('[data-cell="A1"]', (d) => d.textContent), 'CUSTOMER');
      const revoked = await page.evaluate(() => window.revoked);
      const kept = await page.$$eval('#runs .download', (a) => a.map((l) => l.href));
      assert.ok(old.length > 0 && old.every((u) => kept.includes(u) && !revoked.includes(u)),
                'the earlier downloads are kept');
    });

  await check('Space and Enter work the controls: the sample table and the download', async () => {
    const runs = await page.evaluate(() => window.tabsheet.runs);
    await page.focus('#sample');
    await page.keyboard.press('Space');
    await page.waitForFunction((n) => window.tabsheet.runs > n && window.tabsheet.idle, {}, runs);
    assert.equal(await page.evaluate(() => window.tabsheet.last.downloadName), 'SALES.WKS');
    const dir = join(scratch, 'by-keys');
    mkdirSync(dir);
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.focus('#runs li:last-child .download');
    await page.keyboard.press('Space');
    assert.ok((await arrived(join(dir, 'SALES.WKS'))).length > 0, 'Space downloads');
    const more = await page.evaluate(() => window.tabsheet.runs);
    await page.focus('#sample');
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => window.tabsheet.runs > n && window.tabsheet.idle, {}, more);
  });

  await check('layouts at four sizes: the grid takes at least half the width, the screen ' +
              'its whole device pixels', async () => {
    const sizes = [
      ['1440x900', { width: 1440, height: 900 }],
      ['1024x768', { width: 1024, height: 768 }],
      ['800x600', { width: 800, height: 600 }],
      ['phone', { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }],
    ];
    for (const [name, viewport] of sizes) {
      const { page: view, problems: said } = await open(browser, server.url, viewport);
      const folded = await view.$eval('#pc', (d) => !d.open);
      const low = name === 'phone' || name === '800x600';
      assert.equal(folded, low, `${name}: the screen starts folded on a phone and a low window only`);
      const start = await view.$eval('.preview', (p) => p.getBoundingClientRect().top);
      assert.ok(start + 100 <= viewport.height, `${name}: the worksheet starts at ${start} px`);
      await convert(view, fixtures[0]);
      const rows = await view.$eval('#grid', (g) => Math.floor(g.clientHeight / 18) - 1);
      assert.ok(rows >= 14, `${name}: the grid shows ${rows} rows`);
      if (low) await view.$eval('#pc summary', (s) => s.click());
      await view.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      if (shots) await view.screenshot({ path: join(shots, `layout-${name}.png`), fullPage: true });
      const m = await view.evaluate(() => {
        const c = document.getElementById('screen').getBoundingClientRect();
        const box = document.getElementById('crt').getBoundingClientRect();
        const g = document.getElementById('grid').getBoundingClientRect();
        return { dpr: devicePixelRatio, width: innerWidth, grid: g.width, gridHeight: g.height,
                 copy: document.getElementById('copy').getBoundingClientRect().right,
                 switch: document.querySelector('.computed').getBoundingClientRect().right,
                 canvas: [document.getElementById('screen').width, document.getElementById('screen').height],
                 shown: [c.width, c.height], box: box.height };
      });
      assert.ok(m.grid >= m.width / 2, `${name}: the grid is ${m.grid} of ${m.width} px wide`);
      assert.ok(m.gridHeight >= 150, `${name}: the grid is ${m.gridHeight} px high`);
      assert.ok(m.copy <= m.width, `${name}: the bar's Copy is in view`);
      assert.ok(m.switch <= m.width, `${name}: the switch for computed values is in view`);
      assert.deepEqual(m.canvas, [640, 200], `${name}: the PC's own pixels`);
      const across = (m.shown[0] * m.dpr) / 640, down = (m.shown[1] * m.dpr) / 200;
      assert.ok(Math.abs(across - Math.round(across)) < 0.01 && Math.round(across) >= 1,
                `${name}: ${across} across`);
      assert.ok(Math.abs(down - Math.round(down)) < 0.01, `${name}: ${down} down`);
      assert.ok(m.box < m.shown[1] / 2, `${name}: the screen shrinks to its rows in use`);
      assert.deepEqual(said, [], `${name}: no script errors`);
      assert.deepEqual(await axeViolations(view), [], `${name}: axe-core`);
      await view.close();
    }
  });

  await check('a table chosen while the PC starts waits its turn and converts', async () => {
    const early = await browser.newPage();
    await early.goto(server.url, { waitUntil: 'domcontentloaded' });
    const input = await early.$('#table');
    await input.uploadFile(fixtures[0]);
    const waiting = await early.evaluate(() => ({
      ready: window.tabsheet.ready, state: document.querySelector('#runs .state').textContent }));
    if (!waiting.ready) assert.equal(waiting.state, 'waiting for the PC to start');
    await early.waitForFunction(() => window.tabsheet.runs > 0 && window.tabsheet.idle,
                                { timeout: 60000 });
    assert.equal(await early.evaluate(() => window.tabsheet.last.status), 0);
    await early.close();
  });

  await check('opened as a file, and without JavaScript, the page says what to do', async () => {
    const asFile = await browser.newPage();
    await asFile.goto(pathToFileURL(join(site, 'index.html')).href, { waitUntil: 'load' });
    assert.match(await asFile.$eval('#status', (p) => p.textContent), /web server/);
    await asFile.close();
    const noScript = await browser.newPage();
    await noScript.setJavaScriptEnabled(false);
    await noScript.goto(server.url, { waitUntil: 'load' });
    const text = await noScript.evaluate(() => document.body.innerText);
    assert.match(text, /JavaScript is off/);
    await noScript.close();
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
