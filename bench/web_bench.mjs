// bench/web_bench.mjs: the benchmark table of 8190 records converted in the
// page, in headless Chromium, beside the native program in the same run.
//
//   node bench/web_bench.mjs [BUILD_DIR]     (from the repository root)
//
// needs the build (BUILD_DIR, default build) with the page built, and the
// npm packages of tests/web (npm ci there). Reports the page and module load
// apart, the conversion from the table handed over to the download ready
// (and, apart, the first one after the page's load), the program's run
// inside it and the time it spent reading the chosen file, the native
// program's time and the ratio, and the longest frame of the page while the
// record counter runs, with the goals beside them (within 1.5 times native;
// no frame over 100 ms). The native and the page's runs take turns, so that
// a change in the machine's load meets both; the ratio is the median of
// each pair's. The machine's load average is printed beside the figures.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { convert, launch, open, serve } = await import(join(here, '..', 'tests', 'web', 'browser.mjs'));

const RUNS = Number(process.env.TABSHEET_BENCH_RUNS || 5);
const RATIO_GOAL = 1.5;
const FRAME_GOAL_MS = 100;
const build = resolve(process.argv[2] || 'build');
const site = join(build, 'web', 'site');
const scratch = mkdtempSync(join(tmpdir(), 'tabsheet-web-bench-'));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;

// One run of the native program on the table, in a fresh folder; its time.
let nativeRuns = 0;
function native(table) {
  const dir = join(scratch, `native${++nativeRuns}`);
  execFileSync('mkdir', [dir]);
  execFileSync('cp', [table, dir]);
  const start = process.hrtime.bigint();
  try {
    execFileSync(join(build, 'app', 'tabsheet'), ['BENCH'], { cwd: dir, stdio: 'ignore' });
  } catch (e) {
    if (e.status === undefined) throw e;
  }
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// The longest gap between the page's animation frames, from now until stop().
const watchFrames = () => {
  window.benchFrames = { longest: 0, count: 0, on: true };
  let last = performance.now();
  const tick = (now) => {
    const f = window.benchFrames;
    f.longest = Math.max(f.longest, now - last);
    f.count += 1;
    last = now;
    if (f.on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};

try {
  execFileSync('python3', [join(here, 'convert', 'make_table.py'), scratch]);
  const table = join(scratch, 'BENCH.DBF');
  native(table);  // the table and the program in the page cache, as for the page's first run

  const server = await serve(site);
  const { browser, close } = await launch();
  try {
    const loadStart = Date.now();
    const { page } = await open(browser, server.url);
    const pageMs = Date.now() - loadStart;
    const moduleMs = await page.evaluate(() => window.tabsheet.loadMs);
    const totals = [], runs = [], reads = [], grids = [], frames = [], natives = [], ratios = [];
    const load = loadavg()[0];
    for (let i = 0; i < RUNS; ++i) {
      natives.push(native(table));
      await page.evaluate(watchFrames);
      const run = await convert(page, table);
      const f = await page.evaluate(() => { window.benchFrames.on = false; return window.benchFrames; });
      if (run.sheetName !== 'BENCH.WKS') throw new Error('no worksheet: status ' + run.status);
      totals.push(run.totalMs);
      runs.push(run.runMs);
      reads.push(run.readMs);
      grids.push(run.gridMs);
      frames.push(f.longest);
      ratios.push(run.totalMs / natives[i]);
    }
    const total = median(totals);
    const nativeMs = median(natives);
    const ratio = median(ratios);
    const longest = Math.max(...frames);
    console.log(`web benchmark: 8190 records, ${RUNS} runs each, medians; load average ` +
                `${load.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after`);
    console.log(`  page load until the PC greets   ${ms(pageMs)} (module ${ms(moduleMs)})`);
    console.log(`  native program                  ${ms(nativeMs)}`);
    console.log(`  page: handed over to download   ${ms(total)}  ratio ${ratio.toFixed(2)} ` +
                `(goal <= ${RATIO_GOAL}) ${ratio <= RATIO_GOAL ? 'met' : 'MISSED'}`);
    console.log(`    the first after the page load ${ms(totals[0])}`);
    console.log(`    of which the program's run    ${ms(median(runs))}`);
    console.log(`      reading the chosen file     ${ms(median(reads))}`);
    console.log(`    and the grid's cells          ${ms(median(grids))}`);
    console.log(`  longest frame while converting  ${ms(longest)} (goal <= ${FRAME_GOAL_MS}) ` +
                `${longest <= FRAME_GOAL_MS ? 'met' : 'MISSED'}`);
  } finally {
    await close();
    server.stop();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
