// web/worker.js: runs TABSHEET, compiled to WebAssembly, away from the page.
// Every run gets a fresh module, made while the worker waits: fresh memory,
// a fresh emulated PC and a fresh in-memory file system. The chosen files
// are not copied into it: they are mounted read-only, each read only where
// the program reads it, and linked into the program's folder under their
// DOS names, so a file that is no table is refused after its first bytes
// whatever its size, and a table larger than memory converts. The module
// posts the screen as frames while it runs, its cells and its pixels; at
// the end the worker posts the worksheet, then its cells for the grid.
'use strict';

importScripts('tabsheet.js');

const FOLDER = '/pc';    // the program's folder: its worksheet is written here
const CHOSEN = '/chosen';  // the chosen files, read in place
let compiled = null;     // the WebAssembly module, compiled once
const KEPT_FROM = 1024 * 1024;  // storage worth keeping for the next run, at least

async function compile() {
  const response = await fetch('tabsheet.wasm');
  if (!response.ok) throw new Error('tabsheet.wasm: ' + response.status);
  return WebAssembly.compile(await response.arrayBuffer());
}

async function machine() {
  if (!compiled) compiled = await compile();
  // The module waits for its instance and never hears when making that
  // fails (no memory for one more, say): the failure is the module's then.
  let unmade = null;
  const failed = new Promise((_, reject) => { unmade = reject; });
  const module = await Promise.race([createTabsheet({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled),
                                                       unmade);
      return {};
    },
    print() {},
    printErr(text) { console.warn(text); },
  }), failed]);
  module.FS.mkdir(FOLDER);
  module.FS.chdir(FOLDER);
  growingFiles(module);
  return module;
}

// The module for the next run, made while the worker waits for it: as
// fresh as one made when the run starts (its own memory, PC and files),
// only not on the run's clock.
let following = null;  // a promise of it, or of null when making it failed

function prepareNext() {
  following = machine().catch(() => null);
}

async function freshMachine() {
  const made = following ? await following : null;
  following = null;
  return made || machine();
}

// The in-memory file system grows a file past 1 MiB by an eighth at a time,
// copying it whole each time: for a worksheet of megabytes that cost more
// than the conversion. Here a file grows sixteenfold (memory not yet written
// costs nothing), so a worksheet of megabytes is copied twice while small.
// And the storage of the largest file of the run before is taken again by
// the first file that outgrows its first write: writing into memory the
// worker has used already costs a fraction of writing into fresh memory.
let spare = null;  // { bytes, used }: the storage, and how much of it the file used

function growingFiles(module) {
  const memfs = module.FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, wanted) => {
    const had = node.contents ? node.contents.length : 0;
    if (had >= wanted) return;
    let contents;
    if (spare && spare.bytes.length >= wanted) {
      contents = spare.bytes;
      contents.fill(0, node.usedBytes, spare.used);  // a gap written past reads as zeros
      spare = null;
    } else {
      contents = new Uint8Array(Math.max(wanted, had * 16, 256));
    }
    if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes), 0);
    node.contents = contents;
  };
}

// The worksheet's storage, kept for the next run once nothing reads it.
function keepStorage(module, name) {
  const node = module.FS.lookupPath(name).node;
  if (node.contents instanceof Uint8Array && node.contents.length >= KEPT_FROM) {
    spare = { bytes: node.contents, used: node.usedBytes };
  }
}

// The characters of the 256 codes for the screen's text copy, and the
// names of the 256 columns: the page's tables, from the program's own.
function charset(module) {
  return Array.from(module.UTF8ToString(module._web_charset()));
}

// The grid's layout and the exit statuses, as the module states them.
function facts(module) {
  return JSON.parse(module.UTF8ToString(module._web_facts()));
}

function columnNames(module) {
  const at = module._web_colnames();
  return Array.from({ length: 256 }, (_, c) => module.UTF8ToString(at + c * 3, 3));
}

// The cells of the worksheet `name` as web/sheet.h packs them, or null;
// with `computed`, its formulas show the values the library computes.
function grid(module, name, computed) {
  const sizeAt = module._malloc(4);
  const at = module.ccall('web_sheet', 'number', ['string', 'number', 'number'],
                          [name, sizeAt, computed ? 1 : 0]);
  const size = module.getValue(sizeAt, 'i32') >>> 0;
  module._free(sizeAt);
  return at ? module.HEAPU8.slice(at, at + size) : null;
}

// The lines the run reported, as the bytes of the screen's code page.
function reports(module) {
  const sizeAt = module._malloc(4);
  const at = module._web_reports(sizeAt);
  const size = module.getValue(sizeAt, 'i32') >>> 0;
  module._free(sizeAt);
  return module.HEAPU8.slice(at, at + size);
}

function run(module, args) {
  const [first, second, third] = args;
  return module.ccall('web_run', 'number', ['string', 'string', 'string'],
                      [first || null, second || null, third || null]);
}

// WORKERFS reads a file with one synchronous read for each read the program
// makes, which for a table read record by record costs far more than the
// records themselves: here its reads go through windows of each file, each
// read at once and counted in `count.bytes` (their time in `count.ms`).
// Each read of a File costs milliseconds whatever its size, so the windows
// are few: the first is small, so that a file refused after its header is
// hardly read; one that goes on from the end of another takes the rest of
// the file when that is at most WHOLE_REST, else is GROWTH times as large,
// up to LARGE_WINDOW, so that a table takes few reads; and the windows are
// kept (up to KEPT bytes of each file, the newest at least), so that the
// program's second pass over the records reads nothing again.
const FIRST_WINDOW = 64 * 1024;
const WHOLE_REST = 8 * 1024 * 1024;
const GROWTH = 16;
const LARGE_WINDOW = 16 * 1024 * 1024;
const KEPT = 2 * LARGE_WINDOW;

function windowedReads(module, count) {
  const reader = new FileReaderSync();
  const windows = new Map();  // the node, and its windows read, oldest first: { from, bytes }
  const inside = (w, at) => at >= w.from && at < w.from + w.bytes.length;
  // The window that holds byte `at` of the node, read when none does; the
  // program wants the bytes up to `end`.
  function windowAt(node, at, end) {
    const kept = windows.get(node) || [];
    const found = kept.find((w) => inside(w, at));
    if (found) return found;
    const before = kept.find((w) => w.from + w.bytes.length === at);
    let size = FIRST_WINDOW;
    if (before) {
      size = node.size - at <= WHOLE_REST ? node.size - at
                                          : Math.min(before.bytes.length * GROWTH, LARGE_WINDOW);
    }
    const to = Math.min(node.size, Math.max(end, at + size));
    const started = performance.now();
    let bytes;
    try {
      bytes = new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(at, to)));
    } catch (error) {
      throw unreadable(node.name, error);
    }
    const w = { from: at, bytes };
    count.ms += performance.now() - started;
    count.bytes += w.bytes.length;
    kept.push(w);
    let total = kept.reduce((sum, k) => sum + k.bytes.length, 0);
    while (kept.length > 1 && total > KEPT) total -= kept.shift().bytes.length;
    windows.set(node, kept);
    return w;
  }
  module.FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    const end = Math.min(position + length, node.size);
    for (let at = position; at < end;) {
      const w = windowAt(node, at, end);
      const to = Math.min(end, w.from + w.bytes.length);
      buffer.set(w.bytes.subarray(at - w.from, to - w.from), offset + (at - position));
      at = to;
    }
    return Math.max(end - position, 0);
  };
}

// The files as the program meets them: `files` is [{ name, data }], a DOS
// name and the File itself.
function mount(module, files, count) {
  windowedReads(module, count);
  module.FS.mkdir(CHOSEN);
  module.FS.mount(module.FS.filesystems.WORKERFS, { blobs: files }, CHOSEN);
  for (const { name } of files) module.FS.symlink(`${CHOSEN}/${name}`, `${FOLDER}/${name}`);
}

// The worksheet the program settled on: the file in the folder, not one of
// the links to the chosen files, with a worksheet's suffix.
function written(module) {
  const names = module.FS.readdir(FOLDER).filter((n) => /\.WK[S1R]$/i.test(n));
  return names.find((n) => module.FS.isFile(module.FS.lstat(n).mode)) || null;
}

async function greet() {
  const start = performance.now();
  const module = await machine();
  const loaded = performance.now();
  postMessage({ kind: 'ready', charset: charset(module), columnNames: columnNames(module),
                facts: facts(module), loadMs: loaded - start });
  run(module, []);
  prepareNext();
}

// A File that was moved, removed or changed after it was chosen can no
// longer be read: the browser says so in words of its own, and the run
// names the file (by its DOS name) to the page.
function unreadable(name, error) {
  if (error && (error.name === 'NotReadableError' || error.name === 'NotFoundError')) {
    error.unreadable = name;
  }
  return error;
}

function reason(error) {
  if (error && error.unreadable) {
    return 'could not be read (it may have been moved, changed or removed since it was chosen)';
  }
  return String((error && error.message) || error);
}

// Every file of the run is read at its first byte before the program
// starts: one removed or changed since it was chosen (a memo file, say)
// ends the run before the program has read any of them, rather than
// leaving the program a file that reads as shorter than it was.
function readable(files) {
  const reader = new FileReaderSync();
  for (const { name, data } of files) {
    try {
      reader.readAsArrayBuffer(data.slice(0, Math.min(data.size, 1)));
    } catch (error) {
      throw unreadable(name, error);
    }
  }
}

// The worksheet as the Blob the page offers for download, made straight
// from the in-memory file's bytes: the file stays for the grid, and the
// bytes are copied once, into the Blob.
function download(module, name) {
  const node = module.FS.lookupPath(name).node;
  const bytes = node.contents instanceof Uint8Array ? node.contents.subarray(0, node.usedBytes)
                                                    : module.FS.readFile(name);
  return new Blob([bytes], { type: 'application/octet-stream' });
}

// The worksheet goes to the page as soon as it is written, so that its
// download is ready at once; the grid's cells follow in a message of their own.
async function convert(request) {
  readable(request.files);
  const module = await freshMachine();
  const count = { bytes: 0, ms: 0 };
  mount(module, request.files, count);
  const started = performance.now();
  const status = run(module, request.args);
  const finished = performance.now();
  const sheet = written(module);
  const result = { kind: 'done', status, sheetName: sheet, runMs: finished - started,
                   bytesRead: count.bytes, readMs: count.ms, reports: reports(module) };
  if (sheet) result.sheet = download(module, sheet);
  // The same table once more into the format asked for beside the
  // worksheet, chosen by the suffix of the name the program is given; the
  // worksheet's run stays the one the page reports and shows.
  if (sheet && request.also === 'CSV') {
    const alsoName = sheet.replace(/\.[^.]*$/, '.CSV');
    run(module, [request.args[0], alsoName]);
    const made = module.FS.readdir(FOLDER).includes(alsoName) &&
                 module.FS.isFile(module.FS.lstat(alsoName).mode);
    if (made) {
      result.also = download(module, alsoName);
      result.alsoName = alsoName;
    }
  }
  postMessage(result);
  let cells = null;
  if (sheet) {
    try {
      cells = grid(module, sheet, request.computed);
    } catch (error) {  // out of memory, say: the worksheet is still offered
      console.warn('no grid: ' + error);
    }
  }
  postMessage({ kind: 'grid', cells, computed: !!request.computed,
                gridMs: performance.now() - finished },
              cells ? [cells.buffer] : []);
  if (sheet) keepStorage(module, sheet);
  prepareNext();
}

// A worksheet the page holds (a run's, or one chosen to be shown) read
// again for the grid, its formulas with stored or computed values: by a
// module kept for that alone, so that every run's module stays fresh. The
// answer carries the request's `token`, and no cells when the worksheet
// could not be read.
const SHOWN = '/shown.wks';
let reader = null;  // a promise of that module

async function readGrid(request) {
  if (!reader) reader = machine();
  let cells = null;
  try {
    const module = await reader;
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(request.sheet));
    // The file takes the bytes read as its own: no copy, and none of the
    // storage kept for the next run.
    module.FS.writeFile(SHOWN, bytes, { canOwn: true });
    try {
      cells = grid(module, SHOWN, request.computed);
    } finally {
      module.FS.unlink(SHOWN);
    }
  } catch (error) {
    console.warn('no grid: ' + error);
    reader = null;  // a module that failed is not asked again
  }
  postMessage({ kind: 'cells', token: request.token, computed: !!request.computed, cells },
              cells ? [cells.buffer] : []);
}

onmessage = (event) => {
  if (event.data.kind === 'read') {
    readGrid(event.data);
    return;
  }
  const job = event.data.kind === 'convert' ? convert(event.data) : greet();
  job.catch((error) => postMessage({ kind: 'failed', message: reason(error),
                                     unreadable: (error && error.unreadable) || null }));
};
