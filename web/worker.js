// web/worker.js: runs TABSHEET, compiled to WebAssembly, away from the page.
// Every run gets a fresh module: fresh memory, a fresh emulated PC and a
// fresh in-memory file system holding only the table. The module posts the
// screen as frames while it runs; at the end the worker posts the
// worksheet's bytes, then its cells for the grid.
'use strict';

importScripts('tabsheet.js');

const FOLDER = '/pc';
let compiled = null;  // the WebAssembly module, compiled once

async function compile() {
  const response = await fetch('tabsheet.wasm');
  if (!response.ok) throw new Error('tabsheet.wasm: ' + response.status);
  return WebAssembly.compile(await response.arrayBuffer());
}

async function machine() {
  if (!compiled) compiled = await compile();
  const module = await createTabsheet({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
    print() {},
    printErr(text) { console.warn(text); },
  });
  module.FS.mkdir(FOLDER);
  module.FS.chdir(FOLDER);
  doublingFiles(module);
  return module;
}

// The in-memory file system grows a file past 1 MiB by an eighth at a time,
// copying it whole each time: for a worksheet of megabytes that cost more
// than the conversion. Doubled, a file is copied a few times at most.
function doublingFiles(module) {
  const memfs = module.FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, wanted) => {
    const had = node.contents ? node.contents.length : 0;
    if (had >= wanted) return;
    const contents = new Uint8Array(Math.max(wanted, had * 2, 256));
    if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes), 0);
    node.contents = contents;
  };
}

function font(module) {
  const at = module._web_font();
  return module.HEAPU8.slice(at, at + 256 * 8);
}

// The cells of the worksheet `name` as web/sheet.h packs them, or null.
function grid(module, name) {
  const sizeAt = module._malloc(4);
  const at = module.ccall('web_sheet', 'number', ['string', 'number'], [name, sizeAt]);
  const size = module.getValue(sizeAt, 'i32') >>> 0;
  module._free(sizeAt);
  return at ? module.HEAPU8.slice(at, at + size) : null;
}

// The worksheet the program settled on: the file in the folder, beside the
// table, with a worksheet's suffix.
function written(module, table) {
  const names = module.FS.readdir(FOLDER).filter((n) => n !== table && /\.WK[S1R]$/i.test(n));
  return names.find((n) => module.FS.isFile(module.FS.stat(n).mode)) || null;
}

async function greet() {
  const start = performance.now();
  const module = await machine();
  const loaded = performance.now();
  postMessage({ kind: 'ready', font: font(module), loadMs: loaded - start });
  module.ccall('web_run', 'number', ['string', 'string'], [null, null]);
}

// The worksheet goes to the page as soon as it is written, so that its
// download is ready at once; the grid's cells follow in a message of their own.
async function convert(request) {
  const module = await machine();
  module.FS.writeFile(request.name, new Uint8Array(request.table));
  const started = performance.now();
  const status = module.ccall('web_run', 'number', ['string', 'string'], request.args);
  const finished = performance.now();
  const sheet = written(module, request.name);
  const result = { kind: 'done', status, sheetName: sheet, runMs: finished - started };
  if (sheet) result.sheet = module.FS.readFile(sheet);
  postMessage(result, sheet ? [result.sheet.buffer] : []);
  let cells = null;
  if (sheet) {
    try {
      cells = grid(module, sheet);
    } catch (error) {  // out of memory, say: the worksheet is still offered
      console.warn('no grid: ' + error);
    }
  }
  postMessage({ kind: 'grid', cells, gridMs: performance.now() - finished },
              cells ? [cells.buffer] : []);
}

onmessage = (event) => {
  const job = event.data.kind === 'convert' ? convert(event.data) : greet();
  job.catch((error) => postMessage({ kind: 'failed', message: String(error && error.message || error) }));
};
