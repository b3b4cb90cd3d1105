// A device line in the setup view: its fields, its state as the server has it, and its
// calibration, whose sliders change the real lights as they move (not saved until the
// file is).
import { command, element } from './api.js';
import { keysOf, shown, typed } from './lights-file.js';

export const types = ['wled', 'ddp', 'e131', 'opc', 'hue']; // adalight: the file's own
const orders = ['rgb', 'rbg', 'grb', 'gbr', 'brg', 'bgr'];
const fieldKeys = ['order', 'white', 'lights'];
export const calibration = [
  // key, min, max, step, default
  ['red', 0, 2, 0.01, 1],
  ['green', 0, 2, 0.01, 1],
  ['blue', 0, 2, 0.01, 1],
  ['gamma', 0.1, 5, 0.05, 1],
  ['min', 0, 64, 1, 0],
];
const calibrationKeys = calibration.map((c) => c[0]);

export function parseDevice(ws) {
  return { name: ws[1] || '', type: ws[2] || '', target: ws[3] || '', keys: keysOf(ws.slice(4)) };
}

export function deviceWords(d) {
  return [
    'device',
    d.name,
    d.type,
    d.target,
    ...d.keys.map(([k, v]) => (v === null ? k : `${k}=${v}`)),
  ];
}

// A target the server opens on its own machine: a serial device's node.
export const isSerial = (d) => d.type === 'adalight' || d.target.startsWith('/');

export function getKey(d, key) {
  const found = d.keys.find(([k]) => k === key);
  return found ? found[1] : undefined;
}

export function setKey(d, key, value) {
  const at = d.keys.findIndex(([k]) => k === key);
  if (value === undefined) {
    if (at >= 0) d.keys.splice(at, 1);
  } else if (at >= 0) {
    d.keys[at][1] = value;
  } else {
    d.keys.push([key, value]);
  }
}

// Where a message of the server about a device line shows: beside its field.
const routes = [
  [/bad address|not the path|multicast/, 'target'],
  [/unknown type/, 'type'],
  [/device name|name "[^"]*" is used/, 'name'],
  [/order|four channels/, 'order'],
  [/white/, 'white'],
  [/no light|lights "|LEDs/, 'lights'],
  [/(red|green|blue|gamma|min) "/, 'calibration'],
  // What is left is a key of the type's own ("timeout", "universe", "area", ...).
  [/key|KEY=VALUE|given twice|is out of range|must be|is not a standard|area/, 'keys'],
];

export function messageField(message) {
  const route = routes.find(([re]) => re.test(message));
  return route ? route[1] : 'line';
}

const number = (v) => String(Number(Number(v).toFixed(3)));

// The card of device `d`; `changed()` after every edit, `remove()` for its button.
// Answers {li, live(state of the device or undefined), say(field, text), reset(line)}.
export function deviceCard(d, { changed, remove, locked }) {
  const li = element('li', 'card');
  const messages = {};
  const grid = element('div', 'device-fields');
  // A field with its message under it, where the server's refusal of it shows.
  const field = (name, label, input, wide) => {
    const box = element('div', wide ? 'field wide' : 'field');
    const text = element('label', '', label + ' ');
    input.dataset.field = name;
    text.appendChild(input);
    messages[name] = element('p', 'message state-bad');
    messages[name].dataset.field = name;
    box.append(text, messages[name]);
    grid.appendChild(box);
    return input;
  };
  const input = (value, placeholder) => {
    const e = element('input');
    e.type = 'text';
    e.value = shown(value);
    e.spellcheck = false;
    e.autocapitalize = 'off';
    if (placeholder) e.placeholder = placeholder;
    return e;
  };
  const select = (options, value) => {
    const e = element('select');
    for (const o of options.includes(value) || value === undefined
      ? options
      : [value, ...options]) {
      const option = element('option', '', o);
      option.value = o;
      e.appendChild(option);
    }
    if (value !== undefined) e.value = value;
    return e;
  };
  const serial = isSerial(d);
  const head = element('div', 'row');
  head.append(element('strong', 'grow', shown(d.name) || 'new device'));
  if (!serial) {
    const drop = element('button', 'remove', 'Remove');
    drop.type = 'button';
    drop.addEventListener('click', remove);
    head.appendChild(drop);
  }
  const state = element('span', 'detail');
  const counts = element('span', 'detail');
  li.append(head, state, counts, grid);

  const name = field('name', 'Name', input(d.name, 'tv'));
  name.addEventListener('input', () => {
    d.name = typed(name.value.trim());
    changed();
  });
  const type = field('type', 'Type', select(serial ? [d.type] : types, d.type));
  type.addEventListener('change', () => {
    d.type = type.value;
    changed();
  });
  const target = field(
    'target',
    d.type === 'hue' ? 'Bridge' : 'Address',
    input(d.target, '192.168.1.50'),
    true,
  );
  target.addEventListener('input', () => {
    d.target = typed(target.value.trim());
    changed();
  });
  if (serial) {
    type.disabled = true;
    target.readOnly = true;
    grid.appendChild(
      element(
        'p',
        'note wide',
        `${shown(d.target)} is a device node on the server: the type, the port and ` +
          'removing the line are for the lights file on the machine itself.',
      ),
    );
  }
  const orderText = getKey(d, 'order');
  const withWhite = orders.flatMap((o) => [o, o + 'w']);
  const order = field(
    'order',
    'Colour order',
    select(d.type === 'opc' ? orders : withWhite, orderText === undefined ? 'rgb' : orderText),
  );
  const white = field('white', 'White', select(['min', 'add', 'off'], getKey(d, 'white') || 'min'));
  const fitWhite = () => {
    white.disabled = order.value.length !== 4 || locked();
  };
  order.addEventListener('change', () => {
    setKey(d, 'order', order.value === 'rgb' && orderText === undefined ? undefined : order.value);
    if (order.value.length !== 4) setKey(d, 'white', undefined);
    fitWhite();
    changed();
  });
  white.addEventListener('change', () => {
    setKey(d, 'white', white.value);
    changed();
  });
  const lights = field('lights', 'Lights', input(getKey(d, 'lights') || '', 'every light'), true);
  lights.addEventListener('input', () => {
    setKey(d, 'lights', lights.value.trim() ? typed(lights.value.trim()) : undefined);
    changed();
  });
  const rest = () => d.keys.filter(([k]) => !fieldKeys.includes(k) && !calibrationKeys.includes(k));
  const others = field(
    'keys',
    'More keys',
    input(
      deviceWords({ ...d, keys: rest() })
        .slice(4)
        .join(' '),
      'timeout=2 rate=30',
    ),
    true,
  );
  others.addEventListener('input', () => {
    d.keys = d.keys
      .filter(([k]) => fieldKeys.includes(k) || calibrationKeys.includes(k))
      .concat(keysOf(typed(others.value).split(/\s+/).filter(Boolean)));
    changed();
  });

  // Calibration: each slider sends the device's five values as they show, at most one
  // command in flight, the last values last.
  const box = element('details', 'calibration');
  box.appendChild(element('summary', '', 'Calibration'));
  const sliders = {};
  for (const [key, min, max, step, fallback] of calibration) {
    const row = element('label', 'row', key + ' ');
    const s = element('input');
    Object.assign(s, { type: 'range', min, max, step });
    s.dataset.key = key;
    const value = getKey(d, key);
    s.value = value === undefined || Number.isNaN(Number(value)) ? fallback : value;
    const out = element('output', '', number(s.value));
    row.append(s, out);
    box.appendChild(row);
    sliders[key] = { s, out, fallback };
  }
  li.appendChild(box);
  messages.calibration = element('p', 'message state-bad');
  li.appendChild(messages.calibration);
  const calibrationNote = element('p', 'note');
  box.appendChild(calibrationNote);
  let busy = false;
  let moved = false;
  let running = false; // on the server as saved, so that calibrate reaches it
  async function calibrate() {
    if (busy || !running) return;
    busy = true;
    let sent;
    do {
      const values = {};
      for (const [key] of calibration) values[key] = Number(sliders[key].s.value);
      sent = JSON.stringify(values);
      const answer = await command({ command: 'calibrate', name: d.savedName, ...values });
      calibrationNote.textContent = answer.ok
        ? ''
        : (answer.json && answer.json.error) || 'refused';
    } while (
      sent !==
      JSON.stringify(Object.fromEntries(calibration.map(([k]) => [k, Number(sliders[k].s.value)])))
    );
    busy = false;
  }
  for (const [key, , , , fallback] of calibration) {
    const { s, out } = sliders[key];
    s.addEventListener('input', () => {
      out.textContent = number(s.value);
      moved = true;
      const had = getKey(d, key) !== undefined;
      setKey(d, key, !had && Number(s.value) === fallback ? undefined : number(s.value));
      changed();
      calibrate();
    });
  }

  messages.line = element('p', 'message state-bad');
  li.appendChild(messages.line);

  const controls = [
    name,
    type,
    target,
    order,
    white,
    lights,
    others,
    ...head.querySelectorAll('button'),
  ];
  return {
    li,
    // Its state as the server has it, and whether the file may be changed.
    live(s) {
      running = Boolean(s) && d.savedName !== undefined;
      const on = s && s.enabled !== false;
      const failing = on && Boolean(s.failing);
      li.dataset.failing = String(Boolean(failing));
      state.className = 'detail ' + (!s || !on ? '' : failing ? 'state-bad' : 'state-ok');
      state.textContent = !s
        ? d.savedName === undefined
          ? 'new: it starts once the file is saved'
          : 'not running'
        : !on
          ? 'off'
          : (s.state || 'starting') +
            (s.lastError && s.lastError !== s.state ? `; last error: ${s.lastError}` : '');
      counts.textContent =
        s && s.framesSent !== undefined
          ? `${s.framesSent} frames sent, ${s.sendErrors} send errors, ${s.reconnects} reconnects`
          : '';
      calibrationNote.textContent = running
        ? calibrationNote.textContent
        : 'The sliders reach the lights once the device is saved.';
      for (const c of controls) if (c !== type && !(serial && c === target)) c.disabled = locked();
      if (!serial) type.disabled = locked();
      fitWhite();
    },
    say(fieldName, text) {
      const m = messages[fieldName] || messages.line;
      m.textContent = m.textContent ? m.textContent + '\n' + text : text;
    },
    // The sliders to the line's values again, and the lights with them.
    reset(line) {
      if (!moved) return;
      moved = false;
      for (const [key, , , , fallback] of calibration) {
        const value = getKey(line, key);
        sliders[key].s.value = value === undefined ? fallback : value;
        sliders[key].out.textContent = number(sliders[key].s.value);
      }
      calibrate();
    },
  };
}
