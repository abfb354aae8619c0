// web/page.js: the page around the program: the chosen tables go to the
// worker one after another under DOS names, with their memo and code page
// files beside them; the frames it posts are drawn as the PC's screen; the
// status line says in words how each run ended; the worksheet it writes is
// offered for download under the user's own name and shown as a grid.
'use strict';

// ---- The PC's screen

const ROWS = 25, CELL = 8;  // the PC's text rows, and the scan lines of each
const PC_WIDTH = 640, PC_HEIGHT = ROWS * CELL;

const screen = document.getElementById('screen');
const screenText = document.getElementById('screen-text');
const crt = document.getElementById('crt');
const pcBox = document.getElementById('pc');
const context = screen.getContext('2d');
let charset = null;   // the characters of the 256 codes, from the module
let picture = null;   // the monitor's picture, as the frames so far have drawn it
let pending = null;   // the newest frame not yet drawn
let screenLines = [];  // the last frame drawn, as text, one line a row
let shownRows = [0, ROWS];  // the rows the screen box shows, from and to: all while a run goes on

// A frame's rows of the picture the module's monitor drew, at the PC's own
// resolution (the page's CSS scales it), cursor included: only the rows
// that changed since the frame before come, so each goes into the picture
// at once, before a newer frame takes its place in the queue.
function keep(frame) {
  if (!picture || picture.width !== frame.width) picture = new ImageData(frame.width, PC_HEIGHT);
  picture.data.set(frame.pixels, frame.top * frame.width * 4);
}

function draw(frame) {
  if (screen.width !== frame.width) {
    screen.width = frame.width;
    fitScreen();
  }
  context.putImageData(picture, 0, 0);
  // The same screen as text, for screen readers and the status line.
  const columns = frame.cells.length / (ROWS * 2);
  const lines = [];
  for (let row = 0; row < ROWS; ++row) {
    const at = row * columns * 2;
    const bytes = frame.cells.subarray(at, at + columns * 2).filter((_, i) => i % 2 === 0);
    lines.push(text437(bytes).replace(/\s+$/, ''));
  }
  screenLines = lines;
  // The canvas's own text where it cannot be drawn, and its description.
  screen.textContent = screenText.textContent = lines.join('\n').trim();
}

function show(frame) {
  keep(frame);
  if (pending === null) {
    requestAnimationFrame(() => {
      const f = pending;
      pending = null;
      if (charset) draw(f);
    });
  }
  pending = frame;
}

// The screen is scaled by CSS only, at whole device pixels: n device pixels
// across and round(2.4 n) down for each of the PC's pixels (n doubled in 40
// columns), which is the monitor's 4:3 only nearly (1:2 gives 640 x 400, a
// little flatter); the whole multiples win over the shape. Only where the
// box is narrower than 640 device pixels do they give way: the screen is
// scaled down to the box's width at 4:3. While a run goes on all 25 rows
// show; when it ends, only the rows in use.
function fitScreen() {
  const dpr = window.devicePixelRatio || 1;
  const room = screenRoom() * dpr;
  const tall = innerHeight * dpr * 0.5;  // a screen at most half the window's height
  const across = PC_WIDTH / screen.width;  // 2 in 40 columns
  const n = Math.max(Math.min(Math.floor(room / PC_WIDTH),
                              Math.floor(tall / (PC_HEIGHT * 2.4))), 1);
  let width, lineHeight;
  if (room >= PC_WIDTH) {
    width = (screen.width * across * n) / dpr;
    lineHeight = Math.round(2.4 * n) / dpr;
  } else {
    width = room / dpr;
    lineHeight = (width * 0.75) / PC_HEIGHT;
  }
  screen.style.width = width + 'px';
  screen.style.height = lineHeight * PC_HEIGHT + 'px';
  crt.style.height = lineHeight * CELL * (shownRows[1] - shownRows[0]) + 'px';
  screen.style.marginTop = -lineHeight * CELL * shownRows[0] + 'px';
  crt.style.width = width + 'px';
}

// The CSS pixels of width the screen may take, from the layout and not from
// the screen's own box, which is only as wide as the screen made it last:
// the main area's width, less the controls' least width and the gap where
// the screen stands beside them.
function screenRoom() {
  const main = pcBox.parentElement;
  const style = getComputedStyle(main);
  let room = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  if (style.gridTemplateColumns.trim().split(/\s+/).length > 1) {
    room -= parseFloat(style.getPropertyValue('--controls-least')) + parseFloat(style.columnGap);
  }
  return Math.max(room, 0);
}

// The rows of the last frame from the first to the last that holds anything.
function rowsInUse() {
  let first = 0, last = screenLines.length - 1;
  while (last > 0 && screenLines[last] === '') --last;
  while (first < last && screenLines[first] === '') ++first;
  return screenLines.length ? [first, last + 1] : [0, ROWS];
}

// ---- Code page 437 as text

function text437(bytes) {
  let s = '';
  for (const b of bytes) s += charset[b];
  return s;
}

// ---- The grid

// The cells' texts and formula texts come as UTF-8, the labels' code page
// 850 converted by the worksheet's reader.
const utf8 = new TextDecoder();

const grid = document.getElementById('grid');
const sheetBox = document.getElementById('sheet');
const cellName = document.getElementById('cell-name');
const cellValue = document.getElementById('cell-value');
const cellFormula = document.getElementById('cell-formula');
const cellSource = document.getElementById('cell-source');  // which value a formula shows
const computedBox = document.getElementById('computed');
const cellSaid = document.getElementById('cell-said');  // what a move announces
const gridEmpty = document.getElementById('grid-empty');
const copyButton = document.getElementById('copy');
const PREFIX = { left: "'", right: '"', centre: '^', repeat: '\\' };  // 1-2-3's label prefixes
// From the module (web_facts), when it is ready: where the grid's parts lie
// in its bytes, the names of its alignments by number, its cell flags, and
// the program's exit statuses.
let packing = null;
let alignNames = null;
let flagFormula = 0, flagValue = 0, flagDate = 0;
let exits = null;
let sheet = null;
let sheetComputed = false;  // whether the grid's formulas show computed values
let columnNames = null;  // "A" to "IV", from the module

function columnName(c) {
  return columnNames[c];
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

// The cells as web/sheet.h packs them, where the module's layout puts
// them: the 256 widths, the title rows and columns, the count, then per
// cell row, column, alignment, flags, value and text, and for a formula its
// formula text.
function unpack(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const { head, cell } = packing;
  const widths = Array.from(bytes.subarray(head.widths, head.widths + 256),
                            (w) => Math.max(w, 1));
  const titleRows = view.getUint16(head.titleRows, true);
  const count = view.getUint32(head.count, true);
  const cells = { row: new Uint16Array(count), col: new Uint8Array(count),
                  align: new Uint8Array(count), flags: new Uint8Array(count),
                  value: new Float64Array(count), at: new Uint32Array(count),
                  len: new Uint16Array(count), sourceAt: new Uint32Array(count),
                  sourceLen: new Uint16Array(count) };
  let p = head.cells, maxRow = 0, maxCol = 0;
  for (let i = 0; i < count; ++i) {
    cells.row[i] = view.getUint16(p + cell.row, true);
    cells.col[i] = bytes[p + cell.col];
    cells.align[i] = bytes[p + cell.align];
    cells.flags[i] = bytes[p + cell.flags];
    cells.value[i] = view.getFloat64(p + cell.value, true);
    cells.len[i] = view.getUint16(p + cell.textLength, true);
    cells.at[i] = p + cell.text;
    p += cell.text + cells.len[i];
    if (cells.flags[i] & flagFormula) {
      cells.sourceLen[i] = view.getUint16(p + cell.sourceLength, true);
      cells.sourceAt[i] = p + cell.source;
      p += cell.source + cells.sourceLen[i];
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
           usedRows: count ? maxRow + 1 : 1, usedColumns: count ? maxCol + 1 : 1,
           titles: Math.min(titleRows, maxRow), firstOfRow };
}

// The index of the cell at (r, c), or -1 when it is empty.
function cellAt(s, r, c) {
  let lo = s.firstOfRow[r], hi = s.firstOfRow[r + 1] - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const m = s.cells.col[mid];
    if (m === c) return mid;
    if (m < c) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

function textOf(s, i) {
  return utf8.decode(s.bytes.subarray(s.cells.at[i], s.cells.at[i] + s.cells.len[i]));
}

function sourceOf(s, i) {
  return utf8.decode(s.bytes.subarray(s.cells.sourceAt[i], s.cells.sourceAt[i] + s.cells.sourceLen[i]));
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
  if (text) d.textContent = text;
  d.style.left = left + 'px';
  if (top !== undefined) d.style.top = top + 'px';
  if (width !== undefined) d.style.width = width + 'px';
  return d;
}

// The heading of a column where the worksheet has title rows: the label of
// its first title row (a table's field name), trimmed; empty where none.
function heading(s, c) {
  if (s.titles === 0) return '';
  const i = cellAt(s, 0, c);
  return i >= 0 && !(s.cells.flags[i] & flagValue) && alignNames[s.cells.align[i]] !== 'repeat'
    ? textOf(s, i).trim() : '';
}

// A column's header: its letter and its heading, as "A CUSTOMER".
function columnHead(s, c) {
  const name = heading(s, c);
  return name ? `${columnName(c)} ${name}` : columnName(c);
}

// The cursor and the other corner of the selected range.
const cursor = { r: 0, c: 0 }, anchor = { r: 0, c: 0 };

function inRange(r, c) {
  return r >= Math.min(cursor.r, anchor.r) && r <= Math.max(cursor.r, anchor.r) &&
         c >= Math.min(cursor.c, anchor.c) && c <= Math.max(cursor.c, anchor.c);
}

// One row of the grid as its cells in view: its number, then every column
// from c0 to c1, filled or not (so that each can hold the cursor), and
// before them a label spilling into view from the left.
function gridRow(s, r, top, c0, c1, x0) {
  const row = div('row', '', 0, top, s.left + s.x[s.columns]);
  row.setAttribute('role', 'row');
  row.setAttribute('aria-rowindex', r + 2);
  const head = div('rowhead', String(r + 1), 0, undefined, s.left);
  head.setAttribute('role', 'rowheader');
  head.setAttribute('aria-colindex', 1);
  row.appendChild(head);
  const { cells } = s;
  const first = s.firstOfRow[r], end = s.firstOfRow[r + 1];
  let i = first;
  for (; i < end && cells.col[i] < c0; ++i) {
    if (alignNames[cells.align[i]] !== 'left') continue;
    const c = cells.col[i];
    const next = i + 1 < end ? cells.col[i + 1] : s.columns;
    const width = Math.min(textOf(s, i).length * s.ch, s.x[next] - s.x[c]);
    if (s.x[c] + width > x0) row.appendChild(gridCell(s, r, c, i, end));
  }
  for (let c = c0; c <= c1; ++c) {
    while (i < end && cells.col[i] < c) ++i;
    row.appendChild(gridCell(s, r, c, i < end && cells.col[i] === c ? i : -1, end));
  }
  return row;
}

function gridCell(s, r, c, i, end) {
  const { cells } = s;
  let width = s.x[c + 1] - s.x[c];
  let text = '', kind = '';
  if (i >= 0) {
    const align = alignNames[cells.align[i]];
    text = textOf(s, i);
    if (align === 'left') {  // a long label runs on over empty neighbours
      const next = i + 1 < end ? Math.min(cells.col[i + 1], s.columns) : s.columns;
      width = Math.max(width, Math.min(text.length * s.ch, s.x[next] - s.x[c]));
    } else if (align === 'repeat' && text.length > 0) {
      text = text.repeat(Math.ceil(s.widths[c] / text.length)).slice(0, s.widths[c]);
    }
    kind = ' ' + align;
  }
  const d = div('cell' + kind, text, s.left + s.x[c], 0, width);
  d.setAttribute('role', 'gridcell');
  d.setAttribute('aria-colindex', c + 2);
  d.id = `cell-${c}-${r}`;
  d.dataset.cell = columnName(c) + (r + 1);
  if (i >= 0 && cells.flags[i] & flagFormula) {
    d.title = sourceOf(s, i);  // a formula shows its value; its text is the tooltip
  } else if (i >= 0 && text.length * s.ch > width) {
    d.title = text;  // the whole of a cut text
  }
  if (inRange(r, c)) {
    d.setAttribute('aria-selected', 'true');
    d.classList.add('selected');
  }
  if (r === cursor.r && c === cursor.c) d.classList.add('cursor');
  return d;
}

// The rows the grid shows below the frozen ones at its scroll position.
function bodyRows(s) {
  const h = s.rowHeight;
  return [Math.max(Math.floor(grid.scrollTop / h) + s.titles, s.titles),
          Math.min(Math.ceil((grid.scrollTop + grid.clientHeight) / h) - 1, s.rows - 1)];
}

// Only what the window shows is built: the column letters and the
// worksheet's title rows, which stay at the top, and the rows in view below
// them, each with its number, which stays at the left.
function drawGrid() {
  const s = sheet;
  if (!s) return;
  const h = s.rowHeight;
  const [r0, r1] = bodyRows(s);
  const x0 = grid.scrollLeft, x1 = grid.scrollLeft + grid.clientWidth - s.left;
  const c0 = firstColumnFrom(s, x0), c1 = firstColumnFrom(s, x1);
  const all = document.createDocumentFragment();

  const top = div('top', '', 0, undefined, s.left + s.x[s.columns]);
  top.style.height = (s.titles + 1) * h + 'px';
  const heads = div('row heads', '', 0, 0, s.left + s.x[s.columns]);
  heads.setAttribute('role', 'row');
  heads.setAttribute('aria-rowindex', 1);
  const corner = div('rowhead corner', '', 0, undefined, s.left);
  const rows = document.createElement('span');  // the row numbers' header, for screen readers
  rows.className = 'sr-only';
  rows.textContent = 'Row';
  corner.appendChild(rows);
  corner.setAttribute('role', 'columnheader');
  corner.setAttribute('aria-colindex', 1);
  heads.appendChild(corner);
  for (let c = c0; c <= c1; ++c) {
    const head = div('colhead', columnHead(s, c), s.left + s.x[c], 0, s.x[c + 1] - s.x[c]);
    head.setAttribute('role', 'columnheader');
    head.setAttribute('aria-colindex', c + 2);
    heads.appendChild(head);
  }
  top.appendChild(heads);
  for (let r = 0; r < s.titles; ++r) top.appendChild(gridRow(s, r, (r + 1) * h, c0, c1, x0));
  all.appendChild(top);

  const body = div('body', '', 0, 0, s.left + s.x[s.columns]);
  body.style.height = (s.rows + 1) * h + 'px';
  for (let r = r0; r <= r1; ++r) body.appendChild(gridRow(s, r, (r + 1) * h, c0, c1, x0));
  all.appendChild(body);
  sheetBox.replaceChildren(all);
  if (document.getElementById(`cell-${cursor.c}-${cursor.r}`)) {
    grid.setAttribute('aria-activedescendant', `cell-${cursor.c}-${cursor.r}`);
  } else {
    grid.removeAttribute('aria-activedescendant');
  }
}

let gridQueued = false;
function redraw() {
  if (gridQueued) return;
  gridQueued = true;
  requestAnimationFrame(() => { gridQueued = false; drawGrid(); });
}
grid.addEventListener('scroll', redraw);

// A range as 1-2-3 names it: A1..C3.
function rangeName() {
  const a = columnName(Math.min(cursor.c, anchor.c)) + (Math.min(cursor.r, anchor.r) + 1);
  const b = columnName(Math.max(cursor.c, anchor.c)) + (Math.max(cursor.r, anchor.r) + 1);
  return a === b ? a : `${a}..${b}`;
}

// A number in full: the shortest text that reads back as the same double.
function full(value) {
  return Number.isFinite(value) ? String(value) : 'ERR';
}

// The cell bar: the selected cell's address, what it holds in full (a label
// with its prefix; a number's whole value, where the column shows asterisks
// or fewer digits; a date as its format shows it), and a formula's text
// with the value it shows: the stored one or the one computed.
function showCell() {
  const s = sheet;
  cellName.textContent = s ? rangeName() : '';
  cellValue.textContent = '';
  cellFormula.textContent = '';
  cellSource.textContent = '';
  copyButton.disabled = !s;
  if (!s) return;
  const i = cellAt(s, cursor.r, cursor.c);
  if (i < 0) return;
  const flags = s.cells.flags[i];
  const shown = textOf(s, i).trim();
  if (!(flags & flagValue)) {
    cellValue.textContent = PREFIX[alignNames[s.cells.align[i]]] + textOf(s, i);
  } else if (flags & flagDate && !/^\*+$/.test(shown)) {
    cellValue.textContent = shown;
  } else {
    cellValue.textContent = full(s.cells.value[i]);
  }
  if (flags & flagFormula) {
    cellFormula.textContent = sourceOf(s, i);
    cellSource.textContent = sheetComputed ? 'computed value' : 'stored value';
  }
}

// What a move says to a screen reader, through a live region of its own
// (the grid's cells are built anew as it moves, so that the active cell's
// own name may go unsaid): the cursor's address, its column's heading, and
// what the cell holds, as the bar shows it, with a formula's text; a range
// named first.
function announce() {
  const s = sheet;
  if (!s) return;
  const address = columnName(cursor.c) + (cursor.r + 1);
  const name = heading(s, cursor.c);
  const range = rangeName();
  const i = cellAt(s, cursor.r, cursor.c);
  let holds = 'empty';
  if (i >= 0) {
    const value = s.cells.flags[i] & flagValue ? cellValue.textContent : textOf(s, i).trim();
    holds = value === '' ? 'blank label' : value;
    if (cellFormula.textContent) {
      holds += `, formula ${cellFormula.textContent}, ${cellSource.textContent}`;
    }
  }
  cellSaid.textContent = (range !== address ? `${range} selected, ` : '') + address +
                         (name ? `, ${name}` : '') + ': ' + holds;
}

// Keeps the cursor's cell in view, below the frozen rows and right of the
// row numbers. A key that takes the cursor into the title rows (Ctrl+Home,
// Page Up) takes the window to the top of the sheet as well; a click there
// leaves it where it is.
function reveal(byKey) {
  const s = sheet;
  const h = s.rowHeight;
  if (cursor.r < s.titles) {
    if (byKey) grid.scrollTop = 0;
  } else {
    const y = (cursor.r - s.titles) * h;  // the scroll at which the row is first below the titles
    const room = grid.clientHeight - (s.titles + 1) * h;
    if (grid.scrollTop > y) grid.scrollTop = y;
    else if (grid.scrollTop < y + h - room) grid.scrollTop = y + h - room;
  }
  const x = s.x[cursor.c], w = s.x[cursor.c + 1] - x;
  const room = grid.clientWidth - s.left;
  if (grid.scrollLeft > x) grid.scrollLeft = x;
  else if (grid.scrollLeft < x + w - room) grid.scrollLeft = x + w - room;
}

function moveTo(r, c, extend, byKey) {
  const s = sheet;
  if (!s) return;
  cursor.r = Math.min(Math.max(r, 0), s.rows - 1);
  cursor.c = Math.min(Math.max(c, 0), s.columns - 1);
  if (!extend) { anchor.r = cursor.r; anchor.c = cursor.c; }
  reveal(byKey);
  drawGrid();
  showCell();
  announce();
}

// The last filled column of a row, or column A when it is empty.
function lastInRow(s, r) {
  const end = s.firstOfRow[r + 1];
  return end > s.firstOfRow[r] ? s.cells.col[end - 1] : 0;
}

grid.addEventListener('keydown', (e) => {
  const s = sheet;
  if (!s) return;
  const page = Math.max(Math.floor(grid.clientHeight / s.rowHeight) - s.titles - 2, 1);
  const ctrl = e.ctrlKey || e.metaKey;
  const moves = {
    ArrowUp: [cursor.r - 1, cursor.c], ArrowDown: [cursor.r + 1, cursor.c],
    ArrowLeft: [cursor.r, cursor.c - 1], ArrowRight: [cursor.r, cursor.c + 1],
    PageUp: [cursor.r - page, cursor.c], PageDown: [cursor.r + page, cursor.c],
    Home: ctrl ? [0, 0] : [cursor.r, 0],
    End: ctrl ? [s.usedRows - 1, s.usedColumns - 1] : [cursor.r, lastInRow(s, cursor.r)],
  };
  if (moves[e.key]) {
    e.preventDefault();
    moveTo(moves[e.key][0], moves[e.key][1], e.shiftKey, true);
  } else if (ctrl && e.key.toLowerCase() === 'a') {  // the cells in use
    e.preventDefault();
    anchor.r = 0; anchor.c = 0;
    cursor.r = s.usedRows - 1; cursor.c = s.usedColumns - 1;
    drawGrid();
    showCell();
    announce();
  }
});

// The cell under a point of the window, the frozen rows counted where they
// show.
function cellFromPoint(s, clientX, clientY) {
  const box = grid.getBoundingClientRect();
  const x = clientX - box.left - grid.clientLeft;
  const y = clientY - box.top - grid.clientTop;
  const h = s.rowHeight;
  const band = Math.floor(y / h);
  const r = band <= s.titles ? band - 1 : Math.floor((y + grid.scrollTop) / h) - 1;
  const c = firstColumnFrom(s, Math.max(x - s.left, 0) + grid.scrollLeft);
  return { r: Math.max(r, 0), c };
}

let dragging = false;
grid.addEventListener('mousedown', (e) => {
  const s = sheet;
  if (!s || e.button !== 0) return;
  const box = grid.getBoundingClientRect();
  if (e.clientX - box.left >= grid.clientLeft + grid.clientWidth ||
      e.clientY - box.top >= grid.clientTop + grid.clientHeight) return;  // the scroll bars
  e.preventDefault();
  grid.focus({ preventScroll: true });
  const { r, c } = cellFromPoint(s, e.clientX, e.clientY);
  dragging = true;
  moveTo(r, c, e.shiftKey);
});
addEventListener('mousemove', (e) => {
  if (!dragging || !sheet) return;
  const { r, c } = cellFromPoint(sheet, e.clientX, e.clientY);
  if (r !== cursor.r || c !== cursor.c) moveTo(r, c, true);
});
addEventListener('mouseup', () => { dragging = false; });

// ---- Copying

// A cell as a copy gives it: a label its text without the blanks that pad
// it to its field's width, a number or formula its full value, a value in a
// date format its day as year-month-day, which a spreadsheet reads as a
// date.
function copied(s, i) {
  const flags = s.cells.flags[i];
  if (!(flags & flagValue)) return { label: true, text: shownText(s, i).replace(/ +$/, '') };
  if (flags & flagDate && s.cells.value[i] >= 61 && s.cells.value[i] < 73051) {
    return { date: true, text: isoDay(s.cells.value[i]), value: s.cells.value[i] };
  }
  return { text: full(s.cells.value[i]), value: s.cells.value[i] };
}

function shownText(s, i) {
  const text = textOf(s, i);
  if (alignNames[s.cells.align[i]] !== 'repeat' || text.length === 0) return text;
  const w = s.widths[s.cells.col[i]];
  return text.repeat(Math.ceil(w / text.length)).slice(0, w);
}

// Serial 61 is 1 March 1900 in 1-2-3's counting and in the spreadsheets of
// today alike; the copy's dates are later than that.
function isoDay(serial) {
  const day = new Date(Date.UTC(1899, 11, 30) + Math.floor(serial) * 86400000);
  return day.toISOString().slice(0, 10);
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (ch) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[ch]);
}

// A rule row: one whose filled cells in the columns from c0 to c1 are all
// repeating labels (the line under the headings, the one over the totals).
function ruleRow(s, r, c0, c1) {
  let filled = 0;
  for (let c = c0; c <= c1; ++c) {
    const i = cellAt(s, r, c);
    if (i < 0) continue;
    if (s.cells.flags[i] & flagValue || alignNames[s.cells.align[i]] !== 'repeat') return false;
    ++filled;
  }
  return filled > 0;
}

// The range as tab-separated text and as an HTML table, its rule rows left
// out (they are drawing, not data) unless it holds nothing else. In the
// table a label is marked as text, so that a label of digits is not read as
// a number; a number carries its full value (sdval is what LibreOffice
// reads, the text what others read).
function selection() {
  const s = sheet;
  const rows = [], html = [];
  const c0 = Math.min(cursor.c, anchor.c), c1 = Math.max(cursor.c, anchor.c);
  const r0 = Math.min(cursor.r, anchor.r), r1 = Math.max(cursor.r, anchor.r);
  const kept = [];
  for (let r = r0; r <= r1; ++r) if (!ruleRow(s, r, c0, c1)) kept.push(r);
  if (kept.length === 0) for (let r = r0; r <= r1; ++r) kept.push(r);
  for (const r of kept) {
    const texts = [], tds = [];
    for (let c = c0; c <= c1; ++c) {
      const i = cellAt(s, r, c);
      if (i < 0) { texts.push(''); tds.push('<td></td>'); continue; }
      const cell = copied(s, i);
      texts.push(cell.text);
      if (cell.label) {
        tds.push(`<td sdnum="1033;0;@" style="mso-number-format:'\\@'" x:str>` +
                 `${escapeHtml(cell.text)}</td>`);
      } else if (cell.date) {
        tds.push(`<td sdval="${cell.value}" sdnum="1033;0;YYYY-MM-DD">${cell.text}</td>`);
      } else {
        tds.push(`<td sdval="${cell.text}" sdnum="1033;0;General">${cell.text}</td>`);
      }
    }
    rows.push(texts.join('\t'));
    html.push('<tr>' + tds.join('') + '</tr>');
  }
  return { text: rows.join('\n') + '\n',
           html: '<meta charset="utf-8"><table>' + html.join('') + '</table>' };
}

document.addEventListener('copy', (e) => {
  if (!sheet || (document.activeElement !== grid && !copyAsked)) return;
  const { text, html } = selection();
  e.clipboardData.setData('text/plain', text);
  e.clipboardData.setData('text/html', html);
  e.preventDefault();
});

// The bar's Copy, for a touch screen that has no keys for it: the same copy
// as the keys', asked of the browser while the button is pressed (the
// asynchronous clipboard would parse the table under the page's policy,
// which refuses its cells' style).
let copyAsked = false;
copyButton.addEventListener('click', () => {
  if (!sheet) return;
  copyAsked = true;
  const done = document.execCommand('copy');
  copyAsked = false;
  cellSaid.textContent = `${rangeName()} ${done ? 'copied' : 'could not be copied'}`;
});

// Shows a worksheet's cells in the grid, or, with no bytes, empties it and
// says `empty` in its place (the grid itself is then no tab stop). With
// `again`, the same worksheet read anew: the cursor and the window stay.
function showGrid(bytes, title, empty, { computed = false, again = false } = {}) {
  document.getElementById('sheet-title').textContent = title;
  const at = { r: cursor.r, c: cursor.c, ar: anchor.r, ac: anchor.c,
               top: grid.scrollTop, left: grid.scrollLeft };
  sheet = bytes ? unpack(bytes) : null;
  sheetComputed = computed;
  if (!sheet) shownView = null;
  grid.hidden = !sheet;
  gridEmpty.hidden = !!sheet;
  if (sheet) grid.tabIndex = 0;
  else grid.removeAttribute('tabindex');
  gridEmpty.textContent = empty || '';
  cellSaid.textContent = '';
  grid.scrollTop = 0;
  grid.scrollLeft = 0;
  cursor.r = anchor.r = sheet ? sheet.titles : 0;
  cursor.c = anchor.c = 0;
  if (!sheet) {
    sheetBox.replaceChildren();
    sheetBox.style.width = sheetBox.style.height = '0';
    grid.removeAttribute('aria-rowcount');
    grid.removeAttribute('aria-colcount');
    grid.removeAttribute('aria-activedescendant');
    showCell();
    return;
  }
  grid.setAttribute('aria-rowcount', sheet.rows + 1);
  grid.setAttribute('aria-colcount', sheet.columns + 1);
  layout(sheet);
  if (again) {
    ({ r: cursor.r, c: cursor.c, ar: anchor.r, ac: anchor.c } = at);
    grid.scrollTop = at.top;
    grid.scrollLeft = at.left;
  }
  drawGrid();
  showCell();
}

// ---- Stored or computed values

// A worksheet the grid can show: its bytes (the Blob offered for download,
// or the file chosen), its title, and its cells as the worker read them,
// with stored values [false] and with computed ones [true], each read when
// first asked for. A stored 0 cannot be told from a value never computed,
// so the grid computes only when the switch asks; the switch's state is
// kept for the next visit.
const COMPUTED_KEY = 'tabsheet.computed';
let shownView = null;  // the view the grid shows
let asked = 0;  // the token of the last read asked of the worker

function keptComputed() {
  try {
    return localStorage.getItem(COMPUTED_KEY) === 'yes';
  } catch {
    return false;  // storage refused: the switch starts off
  }
}
computedBox.checked = keptComputed();

function showView(view, again = false) {
  const want = computedBox.checked;
  view.again = again && shownView === view && sheet !== null;
  shownView = view;
  if (view.cells[want]) {
    showGrid(view.cells[want], view.title, '', { computed: want, again: view.again });
    return;
  }
  // Until the worker answers, the grid shows what it showed, and the bar
  // says which values those are.
  view.token = ++asked;
  worker.postMessage({ kind: 'read', sheet: view.sheet, computed: want, token: view.token });
}

function answered(message) {
  const view = shownView;
  if (!view || view.token !== message.token) return;  // the grid has moved on
  if (!message.cells) {
    // A chosen file that no read could show is no worksheet.
    if (view.job && !view.cells[!message.computed]) {
      entry(view.job, 'not shown: it could not be read as a worksheet', 'refused');
      showGrid(null, 'Worksheet', `No worksheet: ${view.title} could not be read as one.`);
      return;
    }
    say(`${view.title} could not be read for its ${message.computed ? 'computed' : 'stored'} ` +
        'values.');
    return;
  }
  if (view.job) entry(view.job, 'a worksheet: shown in the grid, not converted', 'shown');
  view.cells[message.computed] = message.cells;
  if (computedBox.checked === message.computed) {
    showGrid(message.cells, view.title, '', { computed: message.computed, again: view.again });
  }
}

computedBox.addEventListener('change', () => {
  try {
    localStorage.setItem(COMPUTED_KEY, computedBox.checked ? 'yes' : 'no');
  } catch {
    // storage refused: the switch holds for this visit
  }
  if (shownView) showView(shownView, true);
});

addEventListener('resize', () => {
  fitScreen();
  if (sheet) { layout(sheet); drawGrid(); }
});
// The grid's box changes as the screen above it shrinks or folds away.
new ResizeObserver(redraw).observe(grid);

// ---- Names

// A DOS name for the chosen file: upper case, the characters DOS allows,
// eight for the name and three for the suffix (.DBF when there is none).
function dosName(fileName) {
  const legal = (s) => s.toUpperCase().replace(/[^A-Z0-9!#$%&'()@^_`{}~-]/g, '');
  const dot = fileName.lastIndexOf('.');
  const base = legal(dot > 0 ? fileName.slice(0, dot) : fileName).slice(0, 8) || 'TABLE';
  const suffix = (dot > 0 ? legal(fileName.slice(dot + 1)).slice(0, 3) : '') || 'DBF';
  return { base, suffix, name: base + '.' + suffix };
}

// The name a file goes by before its suffix, as the user gave it.
function baseName(fileName) {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName.replace(/^\.+/, '');
}

// The download keeps the table's own name, whatever the program's DOS name
// for it: "My Sales Report 2024 (final).dbf" gives "My Sales Report 2024
// (final).WKS", with the suffix of the worksheet the program wrote.
function downloadName(tableName, sheetName) {
  const base = baseName(tableName);
  return base ? base + sheetName.slice(sheetName.lastIndexOf('.')) : sheetName;
}

// Files that go beside a table of the same base name: its memo files and its
// code page.
const COMPANION = /\.(dbt|fpt|cpg)$/i;

// The files chosen or dropped together, grouped by base name (letter case
// aside): each table with the companions of its base name; a companion
// without a table is refused in a word.
function group(files) {
  const companions = new Map();
  for (const file of files) {
    if (!COMPANION.test(file.name)) continue;
    const key = baseName(file.name).toLowerCase();
    if (!companions.has(key)) companions.set(key, []);
    companions.get(key).push(file);
  }
  const jobs = [], used = new Set();
  for (const file of files) {
    if (COMPANION.test(file.name)) continue;
    const key = baseName(file.name).toLowerCase();
    used.add(key);
    jobs.push({ file, companions: companions.get(key) || [] });
  }
  for (const [key, list] of companions) {
    if (!used.has(key)) for (const file of list) jobs.push({ file, alone: true });
  }
  return jobs;
}

// The command line for a table under its DOS name: TABSHEET BASE settles
// BASE.DBF and BASE.WKS; a table of another suffix is named in full, and
// the worksheet after its base.
function commandLine({ base, suffix, name }) {
  return suffix === 'DBF' ? [base] : [name, base];
}

// ---- Runs

const statusLine = document.getElementById('status');
const picker = document.getElementById('table');
const sampleButton = document.getElementById('sample');
const runsList = document.getElementById('runs');
const pickerText = document.getElementById('drop-text');
const downloadAll = document.getElementById('download-all');
const stopButton = document.getElementById('stop');
const formatChoice = document.getElementById('format');
let worker = null;
let ready = false;
const queue = [];  // jobs waiting their turn, each with its entry in the list
let current = null;  // the job the worker has
const offered = [];  // every run's download link, kept until the page is left
// For the tests and the benchmark: what the last run took and gave, and
// whether the PC is ready and has nothing to do.
window.tabsheet = {
  get ready() { return ready; },
  get idle() { return !current && queue.length === 0; },
  runs: 0, last: null, frames: 0,
};

function say(text) {
  statusLine.textContent = text;
}

// The screen's rows after the record counter (or after the line that names
// the table), as one text: every line the program adds at the end, in its
// own words. With `afterGreeting`, when neither shows, the rows after the
// greeting (a table never opened); else null.
function closingRows(afterGreeting) {
  const lines = screenLines.map((l) => l.trim());
  let from = lines.findIndex((l) => /^\d+ records copied/.test(l));
  if (from < 0) from = lines.findIndex((l) => /^Copying /.test(l));
  if (from < 0 && !afterGreeting) return null;
  if (from < 0) from = lines.findIndex((l, i) => l === '' && i > 0 && lines[i - 1] !== '');
  return lines.slice(from + 1).filter((l) => l !== '').join(' ');
}

// The lines the run reported (why it stopped, what it left out) as one
// text, in the screen's characters: the words where the screen's last rows
// have none, as when a table's own bytes (line feeds in a field's name)
// scrolled them away.
function reportedRows(bytes) {
  const lines = [];
  for (let from = 0, i = 0; bytes && i <= bytes.length; ++i) {
    if (i < bytes.length && bytes[i] !== 10 && bytes[i] !== 13) continue;
    lines.push(text437(bytes.subarray(from, i)).trim());
    from = i + 1;
  }
  return lines.filter((l) => l !== '').join(' ');
}

// What the page says where the program said nothing, by its status.
function unsaid(status) {
  if (status === exits.done) return '';
  return status === exits.incomplete ? 'the program did not say what.'
                                     : 'the program did not say why.';
}

// The words for how a run ended, by the program's exit status: the screen's
// last rows where the screen still shows the table's lines; else the lines
// the run reported (a table's own bytes may have scrolled the screen); else
// the rows after the greeting; else that the program said nothing more:
// never a colon with nothing after it.
function outcome(job, status, sheetName, reports) {
  const rows = closingRows(false) || reportedRows(reports) || closingRows(true) ||
               unsaid(status);
  const then = rows ? ' ' + rows : '';
  switch (status) {
    case exits.done:
      return { kind: 'ok', text: `${job.file.name}: converted into ${sheetName}.${then}` };
    case exits.incomplete:
      return { kind: 'partial',
               text: `${job.file.name}: converted into ${sheetName}, with something ` +
                     `left out:${then}` };
    case exits.failed:
      return { kind: 'failed', text: `${job.file.name}: no worksheet was written:${then}` };
    case exits.stopped: return { kind: 'refused', text: `${job.file.name} was refused:${then}` };
    default: return { kind: 'failed',
                      text: `${job.file.name}: the program ended with status ${status}:${then}` };
  }
}

function entry(job, text, kind) {
  job.state.textContent = text;
  job.item.className = 'run ' + kind;
}

// Scrolls the list of runs, and only the list, to show the entry whole.
function inList(item) {
  const list = runsList.getBoundingClientRect(), box = item.getBoundingClientRect();
  if (box.bottom > list.bottom) runsList.scrollTop += box.bottom - list.bottom;
  else if (box.top < list.top) runsList.scrollTop -= list.top - box.top;
}

// Starts the next job when the PC is free.
function pump() {
  if (current || !ready || queue.length === 0) return;
  current = queue.shift();
  const job = current;
  const dos = dosName(job.file.name);
  const files = [{ name: dos.name, data: job.file }];
  for (const other of job.companions) {
    const suffix = other.name.slice(other.name.lastIndexOf('.') + 1).toUpperCase();
    files.push({ name: `${dos.base}.${suffix}`, data: other });
  }
  job.dosName = dos.name;
  job.files = files;
  shownRows = [0, ROWS];
  fitScreen();
  queueButtons();
  const beside = files.length > 1 ? ` with ${files.slice(1).map((f) => f.name).join(', ')}` : '';
  // The grid no longer shows the run before while this one converts.
  showGrid(null, 'Worksheet', `${job.file.name} is converting; its worksheet shows here ` +
                              'when it is written.');
  say(`Converting ${job.file.name} as ${dos.name}${beside}…`);
  entry(job, `Converting as ${dos.name}${beside}…`, 'working');
  inList(job.item);
  job.handedOver = performance.now();
  // CSV is a second run of the program beside the worksheet's, whose grid
  // the page shows.
  worker.postMessage({ kind: 'convert', files, args: commandLine(dos),
                       also: formatChoice.value || null, computed: computedBox.checked });
}

// The run is over: the status line says how, the screen shrinks to its rows
// in use, and the next job starts.
function finish(job, text, kind) {
  say(text);
  // The entry stands under the file's name already.
  entry(job, text.startsWith(job.file.name) ? text.slice(job.file.name.length).replace(/^:? /, '') : text,
        kind);
  inList(job.item);
  shownRows = rowsInUse();
  fitScreen();
  current = null;
  window.tabsheet.runs += 1;
  pump();
  queueButtons();
}

// Stop shows while a run goes on or waits; Download all once two runs or
// more have a worksheet to offer.
function queueButtons() {
  stopButton.hidden = !current && queue.length === 0;
  downloadAll.hidden = offered.length < 2;
}

function offer(job, sheet, sheetName) {
  const name = downloadName(job.file.name, sheetName);
  const link = document.createElement('a');
  link.className = 'download';
  link.href = job.url = URL.createObjectURL(sheet);  // the Blob the worker made
  link.download = name;
  link.textContent = `Download ${name}`;
  link.setAttribute('role', 'button');
  job.item.appendChild(link);
  offered.push(link);
  return name;
}

// Each run keeps its grid, shown again by its button.
function offerGrid(job, view) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'show';
  button.textContent = 'Show in the grid';
  button.setAttribute('aria-label', `Show in the grid: ${view.title}`);
  button.addEventListener('click', () => showView(view));
  job.item.appendChild(button);
}

let written = null;  // what the run gave, until its grid comes

function receive(message) {
  switch (message.kind) {
    case 'ready':
      charset = message.charset;
      columnNames = message.columnNames;
      ({ pack: packing, status: exits } = message.facts);
      alignNames = packing.align;
      ({ formula: flagFormula, number: flagValue, date: flagDate } = packing.flags);
      ready = true;
      window.tabsheet.loadMs = message.loadMs;
      document.body.classList.remove('starting');
      pickerText.textContent = 'Choose tables or drop them anywhere on the page';
      say(queue.length ? 'The PC is ready.' : 'The PC is ready: choose a table to convert.');
      pump();
      break;
    case 'frame':
      window.tabsheet.frames += 1;
      show(message);
      break;
    case 'done': {
      const job = current;
      // Converted, or written though not everything fitted. Any other
      // status leaves no worksheet worth offering.
      const usable = message.sheet &&
                     (message.status === exits.done || message.status === exits.incomplete);
      const name = usable ? offer(job, message.sheet, message.sheetName) : null;
      if (usable && message.also) offer(job, message.also, message.alsoName);
      const ms = performance.now() - job.handedOver;  // the download is ready
      written = { status: message.status, sheetName: usable ? message.sheetName : null,
                  downloadName: name, runMs: message.runMs, totalMs: ms, usable,
                  bytesRead: message.bytesRead, readMs: message.readMs,
                  reports: message.reports, sheet: message.sheet };
      break;
    }
    // The run is over once its grid is shown (empty when nothing was written),
    // and the last frame drawn.
    case 'grid': {
      const job = current;
      const done = written || { status: null, sheetName: null, usable: false };
      written = null;
      showGrid(done.usable ? message.cells : null, done.usable ? done.downloadName : 'Worksheet',
               done.usable ? 'The worksheet is too large to show here; its download is ready.'
                           : `No worksheet: ${job.file.name} gave none to show.`,
               { computed: message.computed });
      if (done.usable && message.cells) {
        const view = { sheet: done.sheet, title: done.downloadName,
                       cells: { [message.computed]: message.cells } };
        offerGrid(job, view);
        shownView = view;
        // The switch turned while the run went on: its other values.
        if (computedBox.checked !== message.computed) showView(view, true);
      }
      requestAnimationFrame(() => {
        const { kind, text } = outcome(job, done.status, done.downloadName, done.reports);
        window.tabsheet.last = { status: done.status, sheetName: done.sheetName,
                                 reported: reportedRows(done.reports),
                                 downloadName: done.downloadName, runMs: done.runMs,
                                 totalMs: done.totalMs, gridMs: message.gridMs,
                                 bytesRead: done.bytesRead, readMs: done.readMs, text };
        finish(job, text, kind);
      });
      break;
    }
    case 'cells':
      answered(message);
      break;
    case 'failed': {
      // The worker's module is dropped; the next run gets a fresh one.
      const job = current;
      written = null;
      if (!job) {
        say('The PC could not start: ' + message.message);
        break;
      }
      // A file of the run that could not be read, named as the user named it.
      const file = message.unreadable &&
        (job.files.find((f) => f.name === message.unreadable) || { data: { name: message.unreadable } });
      const why = !file ? message.message
        : file.data === job.file ? `the file ${message.message}`
        : `the file ${file.data.name} ${message.message}`;
      showGrid(null, 'Worksheet', `No worksheet: ${job.file.name} was not converted.`);
      const text = `${job.file.name}: the conversion failed: ${why}. Nothing was converted; ` +
                   'the page is ready for the next table.';
      window.tabsheet.last = { status: null, sheetName: null, failed: message.message,
                               unreadable: file ? file.data.name : null, text };
      finish(job, text, 'failed');
      break;
    }
  }
}

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => receive(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    const text = 'the worker failed' + (event.message ? ': ' + event.message : '');
    if (current) receive({ kind: 'failed', message: text });
    else say('The PC could not start: ' + text);
  };
  worker.postMessage({ kind: 'greet' });
}

const WORKSHEET = /\.wk[s1r]$/i;

// The file's entry in the list of runs, under its name.
function listed(file, job = {}) {
  job.item = document.createElement('li');
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = file.name;
  job.state = document.createElement('span');
  job.state.className = 'state';
  job.item.append(name, ' ', job.state);
  runsList.appendChild(job.item);
  return job;
}

// A new choice or drop queues its tables behind those waiting; the runs
// before keep their entries and downloads until the page is left.
function take(files) {
  files = Array.from(files || []);
  if (files.length === 0) return;
  // A worksheet chosen or dropped is shown in the grid, not converted:
  // its formulas' stored values, or, asked, the values computed for them.
  const sheets = files.filter((f) => WORKSHEET.test(f.name));
  files = files.filter((f) => !WORKSHEET.test(f.name));
  for (const file of sheets) {
    const job = listed(file);
    entry(job, 'a worksheet: being read for the grid', 'working');
    const view = { sheet: file, title: file.name, cells: {}, job };
    offerGrid(job, view);
    showView(view);
  }
  if (files.length === 0) return;
  // The browser learns a chosen file's size and time when first asked:
  // asked now, a file removed or changed before its turn cannot be read
  // then, where asked later it would read as empty.
  for (const file of files) void (file.size + file.lastModified);
  for (const job of group(files)) {
    listed(job.file, job);
    if (job.alone) {
      entry(job, 'not converted: a memo or code page file goes with its table; choose or ' +
                 'drop them together', 'refused');
      continue;
    }
    entry(job, ready ? 'waiting its turn' : 'waiting for the PC to start', 'waiting');
    queue.push(job);
  }
  if (!ready) say('Starting the PC… the chosen tables wait their turn.');
  pump();
  queueButtons();
}

// Stop: the tables waiting are not converted, and the one converting is
// given up: its worker, which cannot be interrupted, is ended, with all it
// wrote (only into its memory), and a fresh one is started. A run whose
// worksheet has come already (its grid is on the way) is let end.
stopButton.addEventListener('click', () => {
  const stopped = queue.splice(0);
  for (const job of stopped) entry(job, 'stopped: not converted', 'failed');
  if (current && !written) {
    const job = current;
    worker.terminate();
    written = null;
    ready = false;
    showGrid(null, 'Worksheet', `No worksheet: ${job.file.name} was stopped.`);
    const text = `${job.file.name}: stopped before it ended; nothing was written.`;
    window.tabsheet.last = { status: null, sheetName: null, stopped: true, text };
    finish(job, text, 'failed');
    document.body.classList.add('starting');
    startWorker();
  } else {
    say('Stopped: the tables that were waiting are not converted.');
  }
  queueButtons();
});

// Download all: every run's worksheet, one download after another, in the
// order of the list (the browser may ask once whether the page may download
// several files).
downloadAll.addEventListener('click', async () => {
  for (const link of offered) {
    link.click();
    await new Promise((r) => setTimeout(r, 200));
  }
});

picker.addEventListener('change', () => {
  take(picker.files);
  picker.value = '';
});

// The whole page takes a drop; nothing dropped is opened by the browser.
let over = 0;
addEventListener('dragenter', (e) => {
  e.preventDefault();
  if (++over === 1) document.body.classList.add('dropping');
});
addEventListener('dragleave', () => {
  if (--over <= 0) { over = 0; document.body.classList.remove('dropping'); }
});
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => {
  e.preventDefault();
  over = 0;
  document.body.classList.remove('dropping');
  take(e.dataTransfer.files);
});

sampleButton.addEventListener('click', async () => {
  try {
    const response = await fetch('SALES.DBF');
    if (!response.ok) throw new Error('SALES.DBF: ' + response.status);
    take([new File([await response.blob()], 'SALES.DBF')]);
  } catch (error) {
    say('The sample table could not be fetched: ' + error.message);
  }
});

// Links act on Space as buttons do (Enter they take already).
document.addEventListener('keydown', (e) => {
  if (e.key === ' ' && e.target instanceof HTMLAnchorElement && e.target.classList.contains('download')) {
    e.preventDefault();
    e.target.click();
  }
});

// On a narrow or a low window the PC's screen starts folded away: there it
// would leave the grid no room.
if (matchMedia('(max-width: 600px), (max-height: 640px)').matches) pcBox.open = false;
pcBox.addEventListener('toggle', fitScreen);
fitScreen();

if (location.protocol === 'file:') {
  say('This page cannot run from a file: its program is fetched from a web server. Serve ' +
      'its folder (for example python3 -m http.server -d FOLDER 8000) and open ' +
      'http://localhost:8000/.');
  document.body.classList.add('stopped');
  picker.disabled = sampleButton.disabled = true;
} else {
  say('Starting the PC…');
  document.body.classList.add('starting');
  startWorker();
}
