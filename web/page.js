// web/page.js: the page around the program: the chosen table goes to the
// worker under a DOS name, the frames it posts are drawn as the PC's screen,
// and the worksheet it writes is offered for download and shown as a grid.
'use strict';

// ---- The PC's screen

// The CGA's sixteen colours as an RGB monitor shows them (colour 6 brown).
const CGA = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];
const MONO_BLACK = CGA[0], MONO_NORMAL = CGA[7], MONO_BRIGHT = CGA[15];
const ROWS = 25, CELL = 8, CURSOR_TOP = 6;

// Foreground, background and underline of an attribute. Colour: foreground
// in the low four bits, background in bits 4-6 (bit 7, blinking, is shown
// in its visible phase). Monochrome: 70h is reverse video, 00h and 08h show
// nothing, foreground 1 is underlined, bit 3 is bright.
function colours(attr, mono) {
  if (!mono) return [CGA[attr & 15], CGA[(attr >> 4) & 7], false];
  const bright = (attr & 8) !== 0;
  switch (attr & 0x77) {
    case 0x70: return [MONO_BLACK, bright ? MONO_BRIGHT : MONO_NORMAL, false];
    case 0x00: return [MONO_BLACK, MONO_BLACK, false];
    default: return [bright ? MONO_BRIGHT : MONO_NORMAL, MONO_BLACK, (attr & 7) === 1];
  }
}

const screen = document.getElementById('screen');
const context = screen.getContext('2d');
let font = null;   // 256 glyphs of 8 bytes, from the module
let pending = null;  // the newest frame not yet drawn

// One frame: the cells of the active text page as the adapter holds them,
// drawn at the PC's own resolution (the canvas's CSS gives it the 4:3 shape
// of the monitor), the cursor as an underline on scan lines 6 and 7.
function draw(frame) {
  const columns = frame.mode <= 1 ? 40 : 80;
  if (screen.width !== columns * CELL) screen.width = columns * CELL;
  const image = context.createImageData(columns * CELL, ROWS * CELL);
  const px = image.data;
  const mono = frame.mode === 7;
  for (let row = 0; row < ROWS; ++row) {
    for (let col = 0; col < columns; ++col) {
      const at = (row * columns + col) * 2;
      const [fg, bg, underline] = colours(frame.cells[at + 1], mono);
      const glyph = frame.cells[at] * CELL;
      const cursor = row === frame.row && col === frame.col;
      for (let line = 0; line < CELL; ++line) {
        let bits = font[glyph + line];
        if ((underline && line === CELL - 1) || (cursor && line >= CURSOR_TOP)) bits = 0xFF;
        let p = ((row * CELL + line) * columns * CELL + col * CELL) * 4;
        for (let i = 7; i >= 0; --i, p += 4) {
          const c = (bits >> i) & 1 ? fg : bg;
          px[p] = c[0]; px[p + 1] = c[1]; px[p + 2] = c[2]; px[p + 3] = 255;
        }
      }
    }
  }
  context.putImageData(image, 0, 0);
  // The same screen as text, for screen readers.
  const lines = [];
  for (let row = 0; row < ROWS; ++row) {
    const at = row * columns * 2;
    const bytes = frame.cells.subarray(at, at + columns * 2).filter((_, i) => i % 2 === 0);
    lines.push(text437(bytes).replace(/[\u0000\s]+$/, ''));
  }
  screen.textContent = lines.join('\n').trim();
}

function show(frame) {
  if (pending === null) {
    requestAnimationFrame(() => {
      const f = pending;
      pending = null;
      if (font) draw(f);
    });
  }
  pending = frame;
}

// ---- Code page 437 as text

const CP437 =
  '\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
  Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('') + '⌂' +
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0';

function text437(bytes) {
  let s = '';
  for (const b of bytes) s += CP437[b];
  return s;
}

// ---- The grid

// The cells' texts and formula texts come as UTF-8, the labels' code page
// 850 converted by the worksheet's reader.
const utf8 = new TextDecoder();

const grid = document.getElementById('grid');
const sheetBox = document.getElementById('sheet');
const ALIGN = ['left', 'right', 'centre', 'repeat'];
const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
let sheet = null;

function columnName(c) {
  return c < 26 ? LETTERS[c] : LETTERS[Math.floor(c / 26) - 1] + LETTERS[c % 26];
}

function measure() {
  const probe = document.createElement('span');
  probe.textContent = '0'.repeat(100);
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
  grid.appendChild(probe);
  const style = getComputedStyle(grid);
  const width = probe.getBoundingClientRect().width / 100;
  probe.remove();
  return { ch: width, row: parseFloat(style.getPropertyValue('--row')) || 18 };
}

// The cells as web/sheet.h packs them: the 256 widths, the count, then per
// cell row, column, alignment, formula flag, text length and text, and for
// a formula its text's length and text.
function unpack(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const widths = Array.from(bytes.subarray(0, 256), (w) => Math.max(w, 1));
  const count = view.getUint32(256, true);
  const cells = { row: new Uint16Array(count), col: new Uint8Array(count),
                  align: new Uint8Array(count), formula: new Uint8Array(count),
                  at: new Uint32Array(count),
                  len: new Uint16Array(count),
                  formulaAt: new Uint32Array(count), formulaLen: new Uint16Array(count) };
  let p = 260, maxRow = 0, maxCol = 0;
  for (let i = 0; i < count; ++i) {
    cells.row[i] = view.getUint16(p, true);
    cells.col[i] = bytes[p + 2];
    cells.align[i] = bytes[p + 3];
    cells.formula[i] = bytes[p + 4];
    cells.len[i] = view.getUint16(p + 5, true);
    cells.at[i] = p + 7;
    p += 7 + cells.len[i];
    if (cells.formula[i]) {
      cells.formulaLen[i] = view.getUint16(p, true);
      cells.formulaAt[i] = p + 2;
      p += 2 + cells.formulaLen[i];
    }
    maxRow = Math.max(maxRow, cells.row[i]);
    maxCol = Math.max(maxCol, cells.col[i]);
  }
  const rows = Math.max(maxRow + 1, 20);
  const firstOfRow = new Uint32Array(rows + 1);  // cells are in row order
  for (let i = 0, r = 0; r <= rows; ++r) {
    while (i < count && cells.row[i] < r) ++i;
    firstOfRow[r] = i;
  }
  return { bytes, widths, cells, count, rows, columns: Math.min(Math.max(maxCol + 1, 8), 256),
           firstOfRow };
}

function layout(s) {
  const m = measure();
  s.ch = m.ch;
  s.rowHeight = m.row;
  s.left = 5 * m.ch;  // the row numbers
  s.x = new Float64Array(s.columns + 1);
  for (let c = 0; c < s.columns; ++c) s.x[c + 1] = s.x[c] + s.widths[c] * m.ch;
  sheetBox.style.width = s.left + s.x[s.columns] + 'px';
  sheetBox.style.height = (s.rows + 1) * s.rowHeight + 'px';
}

function firstColumnFrom(s, x) {  // the column at x (px from column A's left)
  let lo = 0, hi = s.columns - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (s.x[mid] <= x) lo = mid; else hi = mid - 1;
  }
  return lo;
}

function div(className, text, left, top, width) {
  const d = document.createElement('div');
  d.className = className;
  d.textContent = text;
  d.style.left = left + 'px';
  d.style.top = top + 'px';
  if (width !== undefined) d.style.width = width + 'px';
  return d;
}

// Only what the window shows is built: the visible rows and columns, the
// headings along the two edges, and the labels spilling into view from the
// left.
function drawGrid() {
  const s = sheet;
  if (!s) return;
  const h = s.rowHeight;
  const r0 = Math.max(Math.floor(grid.scrollTop / h) - 1, 0);
  const r1 = Math.min(Math.ceil((grid.scrollTop + grid.clientHeight) / h), s.rows - 1);
  const x0 = grid.scrollLeft, x1 = grid.scrollLeft + grid.clientWidth - s.left;
  const c0 = firstColumnFrom(s, x0), c1 = firstColumnFrom(s, x1);
  const all = document.createDocumentFragment();

  const heads = div('colheads', '', 0, 0, s.left + s.x[s.columns]);
  for (let c = c0; c <= c1; ++c) {
    heads.appendChild(div('', columnName(c), s.left + s.x[c], 0, s.x[c + 1] - s.x[c]));
  }
  heads.appendChild(div('corner', '', grid.scrollLeft, 0, s.left));
  all.appendChild(heads);

  const numbers = div('rowheads', '', 0, 0, s.left);
  numbers.style.top = '';  // in the flow under the letters; it sticks at the left only
  numbers.style.height = s.rows * h + 'px';
  for (let r = r0; r <= r1; ++r) numbers.appendChild(div('', String(r + 1), 0, r * h));
  all.appendChild(numbers);

  const { cells } = s;
  for (let r = r0; r <= r1; ++r) {
    const first = s.firstOfRow[r], end = s.firstOfRow[r + 1];
    for (let i = first; i < end; ++i) {
      const c = cells.col[i];
      if (c > c1 || c >= s.columns) break;
      const align = ALIGN[cells.align[i]];
      let text = utf8.decode(s.bytes.subarray(cells.at[i], cells.at[i] + cells.len[i]));
      let width = s.x[c + 1] - s.x[c];
      if (align === 'left') {  // a long label runs on over empty neighbours
        const next = i + 1 < end ? Math.min(cells.col[i + 1], s.columns) : s.columns;
        width = Math.max(width, Math.min(text.length * s.ch, s.x[next] - s.x[c]));
      } else if (align === 'repeat' && text.length > 0) {
        text = text.repeat(Math.ceil(s.widths[c] / text.length)).slice(0, s.widths[c]);
      }
      if (s.x[c] + width < x0) continue;
      const d = div('cell ' + align, text, s.left + s.x[c], (r + 1) * h, width);
      d.dataset.cell = columnName(c) + (r + 1);
      if (cells.formula[i]) {  // a formula shows its value; its text is the tooltip
        const at = cells.formulaAt[i];
        d.title = utf8.decode(s.bytes.subarray(at, at + cells.formulaLen[i]));
      } else if (text.length * s.ch > width) {
        d.title = text;  // the whole of a cut text
      }
      all.appendChild(d);
    }
  }
  sheetBox.replaceChildren(all);
}

let gridQueued = false;
grid.addEventListener('scroll', () => {
  if (gridQueued) return;
  gridQueued = true;
  requestAnimationFrame(() => { gridQueued = false; drawGrid(); });
});
addEventListener('resize', () => { if (sheet) { layout(sheet); drawGrid(); } });

function showGrid(bytes, title) {
  document.getElementById('sheet-title').textContent = title;
  sheet = bytes ? unpack(bytes) : null;
  grid.scrollTop = 0;
  grid.scrollLeft = 0;
  if (!sheet) {
    sheetBox.replaceChildren();
    sheetBox.style.width = sheetBox.style.height = '0';
    return;
  }
  layout(sheet);
  drawGrid();
}

// ---- Names and runs

// A DOS name for the chosen file: upper case, the characters DOS allows,
// eight for the name and three for the suffix (.DBF when there is none).
function dosName(fileName) {
  const legal = (s) => s.toUpperCase().replace(/[^A-Z0-9!#$%&'()@^_`{}~-]/g, '');
  const dot = fileName.lastIndexOf('.');
  const base = legal(dot > 0 ? fileName.slice(0, dot) : fileName).slice(0, 8) || 'TABLE';
  const suffix = (dot > 0 ? legal(fileName.slice(dot + 1)).slice(0, 3) : '') || 'DBF';
  return { base, suffix, name: base + '.' + suffix };
}

const statusLine = document.getElementById('status');
const download = document.getElementById('download');
const picker = document.getElementById('table');
const drop = document.getElementById('drop');
let worker = null;
let busy = false;
// For the tests and the benchmark: what the last run took and gave.
window.tabsheet = { ready: false, runs: 0, last: null, frames: 0 };

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => receive(event.data);
  worker.onerror = (event) => {
    busy = false;
    statusLine.textContent = 'The PC stopped: ' + (event.message || 'the worker failed');
  };
  worker.postMessage({ kind: 'greet' });
}

let handedOver = 0;
let written = null;  // what the run gave, until its grid comes

function receive(message) {
  switch (message.kind) {
    case 'ready':
      font = message.font;
      window.tabsheet.ready = true;
      window.tabsheet.loadMs = message.loadMs;
      statusLine.textContent = 'Choose a table to convert.';
      break;
    case 'frame':
      window.tabsheet.frames += 1;
      show(message);
      break;
    case 'done': {
      const ms = performance.now() - handedOver;
      // 0: converted; 2: written, though not everything fitted. Any other
      // status leaves no worksheet worth offering.
      const usable = message.sheet && (message.status === 0 || message.status === 2);
      if (download.href) URL.revokeObjectURL(download.href);
      if (usable) {
        const blob = new Blob([message.sheet], { type: 'application/octet-stream' });
        download.href = URL.createObjectURL(blob);
        download.download = message.sheetName;
        download.textContent = 'Download ' + message.sheetName;
        download.hidden = false;
        statusLine.textContent = `${message.sheetName} is ready (${message.sheet.length} bytes).`;
      } else {
        download.hidden = true;
        download.removeAttribute('href');
        statusLine.textContent = 'No worksheet was written; the screen says why.';
      }
      written = { status: message.status, sheetName: usable ? message.sheetName : null,
                  runMs: message.runMs, totalMs: ms, usable };
      break;
    }
    // The run is over once its grid is shown (empty when nothing was written).
    case 'grid': {
      busy = false;
      const done = written || { status: null, sheetName: null, usable: false };
      written = null;
      showGrid(done.usable ? message.cells : null, done.usable ? done.sheetName : 'Worksheet');
      window.tabsheet.last = { status: done.status, sheetName: done.sheetName, runMs: done.runMs,
                               totalMs: done.totalMs, gridMs: message.gridMs };
      window.tabsheet.runs += 1;
      break;
    }
    case 'failed':
      busy = false;
      statusLine.textContent = 'The PC stopped: ' + message.message;
      window.tabsheet.runs += 1;
      break;
  }
}

async function convert(file) {
  if (!file || busy || !window.tabsheet.ready) return;
  busy = true;
  download.hidden = true;
  const { base, suffix, name } = dosName(file.name);
  // TABSHEET BASE settles BASE.DBF and BASE.WKS; a table of another suffix
  // is named in full, and the worksheet after its base.
  const args = suffix === 'DBF' ? [base, ''] : [name, base];
  statusLine.textContent = `Converting ${file.name} as ${name}…`;
  const table = await file.arrayBuffer();
  handedOver = performance.now();
  worker.postMessage({ kind: 'convert', name, args, table }, [table]);
}

picker.addEventListener('change', () => {
  convert(picker.files[0]);
  picker.value = '';
});
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  convert(e.dataTransfer.files[0]);
});

startWorker();
