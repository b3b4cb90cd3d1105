// A layout drawn as the strip round the screen: a place a LED, numbered in the order
// the LEDs have on the wire, the first one and the way the strip runs marked, places
// without a LED and lights that no device shows told apart.

import { corners, edges } from './layout.js';

const svgNs = 'http://www.w3.org/2000/svg';
const band = 64; // the strip's room along each edge, in the drawing's units
const wide = 880;
const high = 495; // 16:9
const width = wide + 2 * band;
const height = high + 2 * band;

function node(tag, attributes, parent) {
  const e = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
  if (parent) parent.appendChild(e);
  return e;
}

// The box of part k of n along an edge (counted from the top or the left).
function box(edge, k, n) {
  const along = edge === 0 || edge === 2 ? wide : high;
  const from = (along * k) / n;
  const size = along / n;
  switch (edge) {
    case 0:
      return [band + from, 0, size, band];
    case 1:
      return [band + wide, band + from, band, size];
    case 2:
      return [band + from, band + high, size, band];
    default:
      return [0, band + from, band, size];
  }
}

// The strip's way along an edge, as an arrow inside the screen.
function arrow(svg, edge, clockwise) {
  const a = 26;
  const b = 40;
  let [x1, y1, x2, y2] = [
    [band + b, band + a, band + wide - b, band + a],
    [band + wide - a, band + b, band + wide - a, band + high - b],
    [band + wide - b, band + high - a, band + b, band + high - a],
    [band + a, band + high - b, band + a, band + b],
  ][edge];
  if (!clockwise) [x1, y1, x2, y2] = [x2, y2, x1, y1];
  node('line', { x1, y1, x2, y2, class: 'way', 'marker-end': 'url(#head)' }, svg);
}

// Draws `layout` (layout.js's makeLayout) into `svg`; `shown(name)` tells whether a
// device shows a light, `picked` is the light last located.
export function drawLayout(svg, layout, shown, picked) {
  svg.replaceChildren();
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const defs = node('defs', {}, svg);
  const head = node(
    'marker',
    {
      id: 'head',
      viewBox: '0 0 10 10',
      refX: 8,
      refY: 5,
      markerWidth: 5,
      markerHeight: 5,
      orient: 'auto',
    },
    defs,
  );
  node('path', { d: 'M0,0 L10,5 L0,10 z', class: 'head' }, head);
  const hatch = node(
    'pattern',
    {
      id: 'hatch',
      width: 12,
      height: 12,
      patternUnits: 'userSpaceOnUse',
      patternTransform: 'rotate(45)',
    },
    defs,
  );
  node('line', { x1: 0, y1: 0, x2: 0, y2: 12, class: 'hatch' }, hatch);
  node('rect', { x: band, y: band, width: wide, height: high, class: 'tv' }, svg);
  const { lights, places, counts, clockwise } = layout;
  counts.forEach((n, edge) => {
    if (n) arrow(svg, edge, clockwise);
  });

  places.forEach((row, edge) => {
    const n = row.length;
    const flat = edge === 0 || edge === 2;
    const room = (flat ? wide : high) / n;
    // Numbers where they fit: every one, else every 2nd, 5th, 10th, ...
    const need = flat ? 17 * String(lights.length).length + 6 : 32;
    const every = [1, 2, 5, 10, 20, 50, 100, 200, 500].find((s) => s * room >= need) || 1000;
    row.forEach((index, k) => {
      const [x, y, w, h] = box(edge, k, n);
      const g = node('g', {}, svg);
      const pad = Math.min(3, w / 6, h / 6);
      const rect = node(
        'rect',
        { x: x + pad, y: y + pad, width: w - 2 * pad, height: h - 2 * pad, rx: pad },
        g,
      );
      const title = node('title', {}, g);
      if (index < 0) {
        g.setAttribute('class', 'gap');
        rect.setAttribute('fill', 'url(#hatch)');
        title.textContent = `${edges[edge]} place ${k + 1}: no LED`;
        return;
      }
      const light = lights[index];
      const classes = ['led'];
      if (!shown(light.name)) classes.push('orphan');
      if (index === 0) classes.push('first');
      if (light.name === picked) classes.push('picked');
      g.setAttribute('class', classes.join(' '));
      g.dataset.name = light.name;
      g.dataset.index = String(index + 1);
      title.textContent =
        `${light.name}: LED ${index + 1}` + (shown(light.name) ? '' : ', on no device');
      if (index === 0 || (index + 1) % every === 0) {
        const t = node('text', { x: x + w / 2, y: y + h / 2 }, g);
        t.textContent = String(index + 1);
      }
    });
  });

  // The first LED: an arrow at it from inside the screen, named.
  const first = lights[0];
  const [x, y, w, h] = box(first.edge, first.k, first.n);
  const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
  const cx = clamp(x + w / 2, band + 8, band + wide - 8);
  const cy = clamp(y + h / 2, band + 8, band + high - 8);
  const [tipX, tipY] = [
    [cx, band + 6],
    [band + wide - 6, cy],
    [cx, band + high - 6],
    [band + 6, cy],
  ][first.edge];
  const [dx, dy] = [
    [0, 1],
    [-1, 0],
    [0, -1],
    [1, 0],
  ][first.edge];
  const fromX = clamp(tipX + dx * 80, band + 60, band + wide - 60);
  const fromY = clamp(tipY + dy * 80, band + 50, band + high - 50);
  node(
    'line',
    { x1: fromX, y1: fromY, x2: tipX, y2: tipY, class: 'start', 'marker-end': 'url(#head)' },
    svg,
  );
  const label = node(
    'text',
    {
      x: clamp(fromX + dx * 40, band + 60, band + wide - 60),
      y: clamp(fromY + dy * 30, band + 40, band + high - 40),
      class: 'start-label',
    },
    svg,
  );
  label.textContent = 'LED 1';
  const summary = node('text', { x: band + wide / 2, y: band + high / 2, class: 'summary' }, svg);
  const from = corners[layout.start].replace('-', ' ');
  const way = clockwise ? 'clockwise' : 'counterclockwise';
  summary.textContent = `${lights.length} LEDs from the ${from}, ${way}`;
}
