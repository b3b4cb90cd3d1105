// The setup view: the layout drawn as it is edited, the device lines, their calibration,
// and the lights file saved with only the lines the user changed made anew.
import { command, element, request, withToken } from './api.js';
import { deviceCard, deviceWords, isSerial, messageField, parseDevice } from './devices.js';
import { drawLayout } from './drawing.js';
import { hue, showFound } from './found.js';
import {
  corners,
  defaultDepth,
  depthText,
  edges,
  listLights,
  makeLayout,
  parseDepth,
} from './layout.js';
import {
  bytesToText,
  editLine,
  joinLines,
  keysOf,
  messageLine,
  shown,
  splitLines,
  textToBytes,
  words,
} from './lights-file.js';

const $ = (id) => document.getElementById(id);
let file = null; // {text, tag, lines} as last read or saved
let layout = null; // {line, keys, had (the keys the line had)}; null: the file has none
let devices = []; // parseDevice's models with line, savedName, removed, card
let state = null; // the server's last status
let onServer = []; // the lights the server has now, by name
let picked = null;
let found = -1; // the count of services found at the last look

const locked = () => !(state && state.config && state.config.writable);
const wordTexts = (i) => words(file.lines[i].body, i === 0).map((w) => w.text);
const kv = ([k, v]) => (v === null ? k : `${k}=${v}`);

function say(id, text, bad) {
  $(id).textContent = text;
  $(id).className = bad ? 'state-bad' : 'note';
}

// Every light of the file in its order: the light lines' and the layout's where it stands.
function allLights(made) {
  const names = [];
  file.lines.forEach((_, i) => {
    const w = wordTexts(i);
    if (w[0] === 'light' && w[1]) names.push(w[1]);
    if (layout && i === layout.line && made.lights) names.push(...made.lights.map((l) => l.name));
  });
  if (layout && layout.line < 0 && made.lights) names.push(...made.lights.map((l) => l.name));
  return names;
}

// The names some device shows: its lights list, a Hue device's channels, else all.
function shownLights(names) {
  const shownSet = new Set();
  for (const d of devices) {
    if (d.removed) continue;
    const lists = d.keys.filter(
      ([k, v]) => v !== null && (k === 'lights' || (d.type === 'hue' && /^channel-\d+$/.test(k))),
    );
    if (!lists.length) names.forEach((n) => shownSet.add(n));
    for (const [, v] of lists) (listLights(v, names) || []).forEach((i) => shownSet.add(names[i]));
  }
  return shownSet;
}

function draw() {
  document.querySelectorAll('#layout-fields .message').forEach((m) => {
    m.textContent = '';
  });
  if (!layout) {
    $('drawing').replaceChildren();
    say('drawing-note', 'This file gives its lights one by one, without a layout line.');
    return;
  }
  const made = makeLayout(layout.keys);
  if (made.error) {
    const key = edges.includes(made.key) ? 'counts' : made.key;
    const m =
      document.querySelector(`#layout-fields .message[data-for="${key}"]`) ||
      document.querySelector('#layout-fields .message[data-for="layout"]');
    m.textContent = made.error;
    return;
  }
  const names = allLights(made);
  const onDevice = shownLights(names);
  drawLayout($('drawing'), made, (n) => onDevice.has(n), picked);
  const orphans = made.lights.filter((l) => !onDevice.has(l.name)).length;
  const others = names.length - made.lights.length;
  say(
    'drawing-note',
    [
      orphans ? `${orphans} of the lights are on no device (drawn dashed).` : '',
      others ? `${others} more lights come from light lines, edited in the file.` : '',
      'Tap a light to find it on the strip.',
    ]
      .filter(Boolean)
      .join(' '),
  );
}

function layoutFields() {
  const get = (k) => (layout.keys.find(([key]) => key === k) || [])[1];
  edges.forEach((e) => {
    $('count-' + e).value = get(e) || '';
  });
  $('layout-start').value = get('start') || 'top-left';
  $('layout-direction').value = get('direction') || 'clockwise';
  $('layout-offset').value = get('offset') || '0';
  const depth = parseDepth(get('depth') || String(defaultDepth)) || new Array(4).fill(defaultDepth);
  edges.forEach((e, i) => {
    $('depth-' + e).value = String(depth[i]);
  });
  $('layout-gap').value = layout.keys
    .filter(([k]) => k === 'gap')
    .map(([, v]) => v)
    .join(',');
}

// The fields into the layout's keys: a key the line lacks is written only when it says
// other than the default; the depth and the gaps stay as written while they mean the same.
function readLayoutFields() {
  const keys = layout.keys;
  const set = (k, v, fallback) => {
    const at = keys.findIndex(([key]) => key === k);
    if (v === fallback && !layout.had.includes(k)) {
      if (at >= 0) keys.splice(at, 1);
    } else if (at >= 0) {
      keys[at][1] = v;
    } else {
      keys.push([k, v]);
    }
  };
  edges.forEach((e) => set(e, $('count-' + e).value.trim()));
  set('start', $('layout-start').value, 'top-left');
  set('direction', $('layout-direction').value, 'clockwise');
  set('offset', $('layout-offset').value.trim(), '0');
  const old = keys.find(([k]) => k === 'depth');
  const values = edges.map((e) => Number($('depth-' + e).value));
  const same = old && JSON.stringify(parseDepth(old[1])) === JSON.stringify(values);
  if (!same)
    set(
      'depth',
      values.some((v) => !(v > 0))
        ? edges.map((e) => $('depth-' + e).value).join(',')
        : depthText(values),
      String(defaultDepth),
    );
  const gaps = $('layout-gap').value.trim();
  if (
    gaps !==
    keys
      .filter(([k]) => k === 'gap')
      .map(([, v]) => v)
      .join(',')
  ) {
    const at = keys.findIndex(([k]) => k === 'gap');
    const rest = keys.filter(([k]) => k !== 'gap');
    if (gaps) rest.splice(at < 0 ? rest.length : at, 0, ['gap', gaps]);
    layout.keys = rest;
  }
}

function changed() {
  draw();
  const dirty = build().text !== file.text;
  $('save').disabled = !dirty || locked();
  $('undo').disabled = !dirty;
  say('save-state', dirty ? 'Changes not saved yet.' : '');
}

function addCard(d) {
  d.card = deviceCard(d, {
    changed,
    locked,
    remove: () => {
      d.removed = true;
      d.card.li.remove();
      changed();
      refreshFound();
    },
  });
  $('setup-devices').appendChild(d.card.li);
  d.card.live(state && state.devices.find((x) => x.name === d.savedName));
}

function addDevice(d) {
  d.line = -1;
  devices.push(d);
  addCard(d);
  d.card.li.scrollIntoView({ block: 'nearest' });
  changed();
  refreshFound();
}

// What the LAN has that is no device of the view's yet.
function refreshFound() {
  showFound(() => devices.filter((d) => !d.removed), addDevice, locked);
}

// The setup as the file says, every edit dropped.
function render() {
  file.lines = splitLines(file.text);
  layout = null;
  devices = [];
  const machine = [];
  file.lines.forEach((line, i) => {
    const w = wordTexts(i);
    if (w[0] === 'layout' && !layout) layout = { line: i, keys: keysOf(w.slice(1)) };
    if (w[0] === 'device')
      devices.push(Object.assign(parseDevice(w), { line: i, savedName: w[1] }));
    const names =
      w[0] === 'http-token' ||
      (w[0] === 'mqtt' && w.some((x) => /^(password-file|tls-ca)=/.test(x)));
    if (names || (w[0] === 'device' && isSerial(parseDevice(w)))) machine.push(shown(line.body));
  });
  if (layout) layout.had = layout.keys.map(([k]) => k);
  $('layout-fields').hidden = !layout;
  $('layout-add').hidden = Boolean(layout);
  if (layout) layoutFields();
  $('setup-devices').replaceChildren();
  devices.forEach(addCard);
  $('machine').hidden = !machine.length;
  $('machine-lines').replaceChildren(...machine.map((t) => element('li', 'mono', t)));
  $('file-path').textContent = state && state.config ? state.config.path : '';
  $('setup-view').dataset.loaded = file.tag; // which file the view shows
  changed();
}

// The new text: the layout line and the device lines the user changed made again, word
// by word, new devices after the last device line. `owners` says what each line is.
function build() {
  const edited = new Map();
  const added = [];
  const addedOwners = [];
  const owners = new Map();
  const put = (i, fixed, want, owner) => {
    owners.set(i, owner);
    const body = file.lines[i].body;
    const made = editLine(body, fixed, want, i === 0);
    if (made !== body) edited.set(i, made);
  };
  if (layout) {
    const want = ['layout', ...layout.keys.map(kv)];
    if (layout.line < 0) {
      added.push(want.join(' '));
      addedOwners.push('layout');
    } else {
      put(layout.line, 1, want, 'layout');
    }
  }
  let after = -1;
  for (const d of devices) {
    if (d.line >= 0) after = Math.max(after, d.line);
    if (d.removed) {
      if (d.line >= 0) edited.set(d.line, null);
    } else if (d.line < 0) {
      added.push(deviceWords(d).join(' '));
      addedOwners.push(d);
    } else {
      put(d.line, 4, deviceWords(d), d);
    }
  }
  const joined = joinLines(file.lines, edited, added, after);
  joined.owner = (n) => {
    const from = joined.from[n - 1];
    return from === undefined
      ? null
      : typeof from === 'number'
        ? owners.get(from)
        : addedOwners[from.added];
  };
  return joined;
}

const layoutRoutes = [
  [/^layout: (top|right|bottom|left) |no lights/, 'counts'],
  [/^layout: gap/, 'gap'],
  [/^layout: offset/, 'offset'],
  [/^layout: depth/, 'depth'],
  [/^layout: start/, 'start'],
  [/^layout: direction/, 'direction'],
];

// A refusal's messages beside what they belong to; those of no line of ours in `where`.
function showMessages(messages, owner, where) {
  const rest = [];
  for (const message of messages) {
    const who = owner(messageLine(message));
    const reason = message.replace(/^.*?:\d+: /, '');
    if (who === 'layout') {
      const route = layoutRoutes.find(([re]) => re.test(reason));
      const m = document.querySelector(
        `#layout-fields .message[data-for="${route ? route[1] : 'layout'}"]`,
      );
      m.textContent += (m.textContent ? '\n' : '') + message;
    } else if (who && who.card) {
      who.card.say(messageField(reason), message);
    } else {
      rest.push(message);
    }
  }
  say(where, rest.join('\n'), true);
}

async function save(text, where) {
  document.querySelectorAll('#setup-view .message').forEach((m) => {
    m.textContent = '';
  });
  say(where, '');
  say('save-state', 'Saving.');
  const answer = await withToken(
    () =>
      request('PUT', '/api/config', textToBytes(text), 'text/plain; charset=utf-8', {
        'If-Match': file.tag,
      }),
    () => save(text, where),
  );
  if (answer.ok) {
    onServer = answer.json.lights.map((l) => l.name);
    file = { text, tag: answer.headers.get('ETag') };
    render();
    refreshFound();
    say('save-state', `Saved; the file before is kept as ${baseName()}.bak.`);
    return true;
  }
  const messages = answer.json ? answer.json.messages || [] : [];
  const error = answer.json ? answer.json.error : `refused (${answer.status})`;
  if (answer.status === 409) {
    say(
      'save-state',
      'Not saved: the lights file changed on the server since this page read it (by hand, ' +
        'or from another page). Load it again to see it; the changes here are then dropped.',
      true,
    );
    $('reload').hidden = false;
  } else {
    say('save-state', `Not saved: ${error}`, true);
    if (where === 'save-state') showMessages(messages, build().owner, 'file-messages');
    else say(where, messages.join('\n'), true);
  }
  return false;
}

function baseName() {
  const path = state && state.config ? state.config.path : '';
  return path.slice(path.lastIndexOf('/') + 1) || 'lights.conf';
}

async function load() {
  say('save-state', 'Reading the lights file.');
  const answer = await withToken(() => request('GET', '/api/config'), load);
  const lights = await request('GET', '/api/state');
  if (lights.ok) {
    onServer = lights.json.lights.map((l) => l.name);
    onStatus(lights.json);
  }
  if (!answer.ok) {
    say(
      'save-state',
      `The lights file can't be read: ${(answer.json && answer.json.error) || answer.status}`,
      true,
    );
    return;
  }
  file = { text: bytesToText(answer.bytes), tag: answer.headers.get('ETag') };
  $('reload').hidden = true;
  render();
  say('save-state', '');
  refreshFound();
}

function onStatus(s) {
  state = s;
  const why =
    s.config && !s.config.writable
      ? `This server can't save its lights file: ${s.config.why || 'it has none'}. ` +
        'The setup is shown as the file has it; locating lights and trying calibrations ' +
        'work, saving does not.'
      : '';
  $('setup-why').textContent = why;
  $('setup-why').hidden = !why;
  for (const id of ['upload-button', 'layout-add']) $(id).disabled = locked();
  $('layout-fields').disabled = locked();
  if (!file) return;
  devices.forEach((d) => {
    if (!d.removed) d.card.live(s.devices.find((x) => x.name === d.savedName));
  });
  $('save').disabled = $('undo').disabled || locked();
  if (s.discovery && s.discovery.found !== found) {
    found = s.discovery.found;
    refreshFound();
  }
}

async function locate(name) {
  if (!onServer.includes(name)) {
    say('drawing-note', `${name} is not on the strip yet: save the layout first.`);
    return;
  }
  picked = name;
  draw();
  const answer = await withToken(
    () => command({ command: 'locate', name }), // for the server's usual time
    () => locate(name),
  );
  say(
    'drawing-note',
    answer.ok
      ? `${name} shows white on the strip for 5 s, every other light black.` +
          (build().text !== file.text ? ' (Where the saved layout has it.)' : '')
      : answer.json.error,
    !answer.ok,
  );
}

function route() {
  const setup = location.hash === '#setup';
  $('control-view').hidden = setup;
  $('setup-view').hidden = !setup;
  $('tab-lights').setAttribute('aria-current', String(!setup));
  $('tab-setup').setAttribute('aria-current', String(setup));
  if (setup && !file) load();
}

document.addEventListener('halovane-status', (e) => onStatus(e.detail));
window.addEventListener('hashchange', route);
for (const id of [
  ...edges.map((e) => 'count-' + e),
  ...edges.map((e) => 'depth-' + e),
  'layout-offset',
  'layout-gap',
])
  $(id).addEventListener('input', () => {
    readLayoutFields();
    changed();
  });
for (const id of ['layout-start', 'layout-direction'])
  $(id).addEventListener('change', () => {
    readLayoutFields();
    changed();
  });
$('layout-start').replaceChildren(
  ...corners.map((c) => Object.assign(element('option', '', c), { value: c })),
);
$('drawing').addEventListener('click', (e) => {
  const g = e.target.closest('[data-name]');
  if (g) locate(g.dataset.name);
});
$('layout-add').addEventListener('click', () => {
  layout = {
    line: -1,
    keys: [
      ['top', '16'],
      ['right', '9'],
      ['bottom', '16'],
      ['left', '9'],
    ],
    had: [],
  };
  $('layout-fields').hidden = false;
  $('layout-add').hidden = true;
  layoutFields();
  changed();
});
$('device-add').addEventListener('click', () => {
  const taken = devices.map((d) => d.name);
  let name = 'strip';
  for (let i = 2; taken.includes(name); i++) name = `strip-${i}`;
  addDevice({ name, type: 'wled', target: '', keys: [] });
});
$('save').addEventListener('click', () => save(build().text, 'save-state'));
$('undo').addEventListener('click', () => {
  devices.forEach((d) => {
    if (d.line >= 0) d.card.reset(parseDevice(wordTexts(d.line)));
  });
  render();
  refreshFound();
});
$('reload').addEventListener('click', load);
document.querySelectorAll('[data-pattern]').forEach((b) =>
  b.addEventListener('click', () => {
    const name = b.dataset.pattern;
    // Five minutes, longer than halovanectl's: time to set the sliders by eye.
    withToken(
      () => command({ command: 'pattern', name, seconds: name === 'off' ? 0 : 300 }),
      () => b.click(),
    );
  }),
);
$('hue-pair').addEventListener('click', () =>
  hue('pair', addDevice, () => devices.filter((d) => !d.removed)),
);
$('hue-list').addEventListener('click', () =>
  hue('areas', addDevice, () => devices.filter((d) => !d.removed)),
);
$('download').addEventListener('click', async () => {
  const answer = await withToken(
    () => request('GET', '/api/config'),
    () => $('download').click(),
  );
  if (!answer.ok) return say('file-messages', answer.json ? answer.json.error : 'refused', true);
  const a = element('a');
  a.href = URL.createObjectURL(new Blob([answer.bytes], { type: 'text/plain' }));
  a.download = baseName();
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
});
$('upload-button').addEventListener('click', () => $('upload').click());
$('upload').addEventListener('change', async () => {
  const chosen = $('upload').files[0];
  $('upload').value = '';
  if (!chosen || !file) return;
  const text = bytesToText(new Uint8Array(await chosen.arrayBuffer()));
  say('file-messages', `Checking ${chosen.name}.`);
  if (await save(text, 'file-messages'))
    say('file-messages', `${chosen.name} is the lights file now.`);
});
route();
