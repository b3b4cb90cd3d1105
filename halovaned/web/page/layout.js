// The lights of a layout line as the server makes them, for drawing a layout while it
// is edited: the same names, the same strip order, the same refusals.

export const edges = ['top', 'right', 'bottom', 'left']; // clockwise
export const corners = ['top-left', 'top-right', 'bottom-right', 'bottom-left'];
export const defaultDepth = 0.15;
const maxLights = 2048;

function count(text) {
  return /^\d+$/.test(text) && Number(text) <= maxLights ? Number(text) : -1;
}

// 0 to 1 with at most six decimals; -1 for what is not.
function fraction(text) {
  const m = /^(\d*)(?:\.(\d{0,6}))?$/.exec(text);
  if (!m || (m[1] === '' && !m[2])) return -1;
  const v = Number(`${m[1] || '0'}.${m[2] || '0'}`);
  return v <= 1 ? v : -1;
}

// "0.15", "0.15,0.1" (top and bottom, then the sides) or four, as a CSS margin.
export function parseDepth(text) {
  const v = text.split(',').map(fraction);
  if (v.some((x) => x <= 0) || ![1, 2, 4].includes(v.length)) return null;
  return v.length === 1 ? [v[0], v[0], v[0], v[0]] : v.length === 2 ? [v[0], v[1], v[0], v[1]] : v;
}

export function depthText(d) {
  const t = d.map((x) => String(Number(x.toFixed(6))));
  if (t.every((x) => x === t[0])) return t[0];
  return t[0] === t[2] && t[1] === t[3] ? `${t[0]},${t[1]}` : t.join(',');
}

// Marks the places of one gap key's list in `skip`; the reason when it can't.
function markGaps(text, counts, skip) {
  for (const item of text.split(',')) {
    let edge = 2;
    let first;
    let last;
    const m = /^(top|right|bottom|left):(\d+)(?:\.\.(\d+))?$/.exec(item);
    if (!item.includes(':')) {
      const g = count(item);
      if (g < 0 || g > counts[2])
        return `gap "${item}" must be a number of bottom lights 0 to ${counts[2]}, or EDGE:FIRST..LAST`;
      first = Math.floor((counts[2] - g) / 2) + 1;
      last = first + g - 1;
    } else {
      if (m) edge = edges.indexOf(m[1]);
      first = m ? Number(m[2]) : 0;
      last = m && m[3] !== undefined ? Number(m[3]) : first;
      if (!m || first < 1 || first > last || last > counts[edge])
        return (
          `gap "${item}" must be EDGE:FIRST..LAST, places 1 to ${m ? counts[edge] : "the edge's count"}` +
          (m ? ` on the ${m[1]}` : '')
        );
    }
    for (let p = first; p <= last; p++) {
      if (skip[edge][p - 1])
        return `gap "${item}": place ${p} of the ${edges[edge]} is in a gap already`;
      skip[edge][p - 1] = true;
    }
  }
  return '';
}

// The layout of `keys` ([[KEY, VALUE], ...] as the line has them): its lights in strip
// order (name, edge, k: the part counted from the top or the left, n: the edge's parts),
// every edge's places (a light's index in that order, or -1 for a gap), or the error and
// the key it belongs to.
export function makeLayout(keys) {
  const get = (k) => (keys.find(([key]) => key === k) || [])[1];
  const counts = [];
  for (const e of edges) {
    const c = count(get(e) === undefined ? '' : get(e));
    if (c < 0) return { error: `${e} must be a number of lights 0 to ${maxLights}`, key: e };
    counts.push(c);
  }
  const start = corners.indexOf(get('start') || 'top-left');
  if (start < 0) return { error: 'start must be a corner', key: 'start' };
  const direction = get('direction') || 'clockwise';
  if (direction !== 'clockwise' && direction !== 'counterclockwise')
    return { error: 'direction must be clockwise or counterclockwise', key: 'direction' };
  const clockwise = direction === 'clockwise';
  const depth = parseDepth(get('depth') || String(defaultDepth));
  if (!depth)
    return { error: 'depth must be one, two or four fractions above 0, up to 1', key: 'depth' };
  const skip = counts.map((n) => new Array(n).fill(false));
  for (const [key, value] of keys) {
    if (key !== 'gap') continue;
    const error = markGaps(value, counts, skip);
    if (error) return { error, key: 'gap' };
  }
  let lights = [];
  const places = counts.map((n) => new Array(n).fill(-1));
  for (let turn = 0; turn < 4; turn++) {
    const edge = clockwise ? (start + turn) % 4 : (start + 7 - turn) % 4;
    const n = counts[edge];
    const forward = (edge === 0 || edge === 1) === clockwise;
    let number = 0;
    for (let step = 0; step < n; step++) {
      if (skip[edge][step]) continue;
      const k = forward ? step : n - 1 - step;
      lights.push({ name: `${edges[edge]}-${++number}`, edge, k, n });
    }
  }
  if (!lights.length) return { error: 'a layout needs a light', key: 'top' };
  const offsetText = get('offset');
  if (offsetText !== undefined) {
    const k = count(offsetText);
    if (k < 0 || k >= lights.length)
      return {
        error: `offset must be 0 to ${lights.length - 1}, the lights along the strip from its start`,
        key: 'offset',
      };
    lights = lights.slice(k).concat(lights.slice(0, k));
  }
  lights.forEach((l, i) => {
    places[l.edge][l.k] = i;
  });
  return { lights, places, counts, start, clockwise, depth };
}

// The lights of a device's list ("NAME", "FIRST..LAST", comma-separated) by index in
// `names` (every light in the file's order); null when an item names no light.
export function listLights(text, names) {
  const index = new Map(names.map((n, i) => [n, i]));
  const out = [];
  for (const item of text.split(',')) {
    if (index.has(item)) {
      out.push(index.get(item));
      continue;
    }
    let done = false;
    // Names may hold dots: each ".." is tried until both sides are lights.
    for (let d = item.indexOf('..'); d >= 0 && !done; d = item.indexOf('..', d + 1)) {
      const a = index.get(item.slice(0, d));
      const b = index.get(item.slice(d + 2));
      if (a === undefined || b === undefined) continue;
      for (let i = a; ; i += a <= b ? 1 : -1) {
        out.push(i);
        if (i === b) break;
      }
      done = true;
    }
    if (!done) return null;
  }
  return out;
}
