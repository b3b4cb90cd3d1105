'use strict';

// The lights at their places round the screen, kept live by the server's streams, and
// the controls that send the control core's commands. Every text from the server goes in
// as text, never as markup.
(() => {
  const screen = document.getElementById('screen');
  const link = document.getElementById('link');
  const $ = (id) => document.getElementById(id);
  let lights = [];
  let lightList = null; // the generation of the light list drawn (web.lightList)
  let events = null;
  let effects = [];
  const tokenKey = 'halovaned-token';

  function hex(c) {
    return '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function setLink(state, text) {
    link.dataset.state = state;
    link.textContent = text;
    link.title = text;  // whole where a phone's header cuts it short
  }

  // Where each light is drawn. A layout's lights overlap at the corners, where a side's
  // end and the top's or bottom's end share the picture; drawn there, one hides the
  // other. So the lights of a side (two or more with the same left and right edge) are
  // drawn in the room the rows along the top and bottom leave them, in their order.
  function places(list) {
    const boxes = list.map((l) => l.region.slice());
    const same = (a, b) => Math.abs(a - b) < 1e-6;
    // A row: lights side by side along the top or the bottom edge.
    const isRow = (i) => {
      const a = boxes[i];
      return (same(a[1], 0) || same(a[3], 1)) && boxes.some((b, j) => j !== i &&
        same(b[1], a[1]) && same(b[3], a[3]) && (same(b[0], a[2]) || same(b[2], a[0])));
    };
    const rows = list.map((_, i) => isRow(i));
    const done = new Set();
    list.forEach((_, i) => {
      if (rows[i] || done.has(i)) return;
      const [l, , r] = boxes[i];
      const side = [];
      boxes.forEach((b, j) => { if (!rows[j] && same(b[0], l) && same(b[2], r)) side.push(j); });
      side.forEach((j) => done.add(j));
      if (side.length < 2) return;
      let top = 0, bottom = 1;
      boxes.forEach((b, j) => {
        if (!rows[j] || b[2] <= l || b[0] >= r) return;
        if (same(b[1], 0)) top = Math.max(top, b[3]);
        if (same(b[3], 1)) bottom = Math.min(bottom, b[1]);
      });
      if (top >= bottom) return;
      const from = Math.min(...side.map((j) => boxes[j][1]));
      const to = Math.max(...side.map((j) => boxes[j][3]));
      const scale = (bottom - top) / (to - from);
      side.forEach((j) => {
        const b = boxes[j];
        boxes[j] = [b[0], top + (b[1] - from) * scale, b[2], top + (b[3] - from) * scale];
      });
    });
    return boxes;
  }

  function drawLights(list) {
    screen.replaceChildren();
    const boxes = places(list);
    lights = list.map((light, i) => {
      const [left, top, right, bottom] = boxes[i];
      const e = element('div', 'light');
      e.id = 'light-' + light.name;
      e.title = light.name;
      e.dataset.name = light.name;
      e.dataset.index = String(i);
      e.style.left = left * 100 + '%';
      e.style.top = top * 100 + '%';
      e.style.width = (right - left) * 100 + '%';
      e.style.height = (bottom - top) * 100 + '%';
      screen.appendChild(e);
      return e;
    });
  }

  // A light's name on a tap as on hover (the title), for touch screens.
  screen.addEventListener('click', (event) => {
    const name = event.target.dataset && event.target.dataset.name;
    if (name) $('light-name').textContent = name;
  });

  // The state's lights' colours in the form of a frame's.
  function shownColours(list) {
    return list.map((l) => (l.colour ? hex(l.colour).slice(1) : '------')).join('');
  }

  // A state with its lights: drawn anew when a reload (the setup view's save, say)
  // brought other lights, else only painted.
  function showLights(state) {
    if (state.web.lightList !== lightList) {
      lightList = state.web.lightList;
      drawLights(state.lights);
    }
    paint(shownColours(state.lights));
  }

  // A status without its lights says the list moved on: the state has the new one.
  async function fetchLights() {
    try {
      const response = await fetch('/api/state', { cache: 'no-store' });
      if (response.ok) showLights(await response.json());
    } catch (error) {} // the stream's next status tries again
  }

  // A frame's colours come as one string, rrggbb a light; a light without one ('-')
  // keeps what it shows.
  function paint(colours) {
    lights.forEach((e, i) => {
      const c = colours.substr(6 * i, 6);
      if (!/^[0-9a-f]{6}$/.test(c)) return;
      const h = '#' + c;
      if (e.dataset.colour === h) return;
      e.dataset.colour = h;
      e.style.backgroundColor = h;
    });
  }

  // The frame stream (docs/web.md): records of an 8-byte head, the lights' number in its
  // first two bytes, then three bytes a light; of those a read brings, the newest shows.
  const hexPairs = Array.from({ length: 256 }, (_, v) => v.toString(16).padStart(2, '0'));

  async function watchFrames() {
    try {
      const response = await fetch('/api/frames', { cache: 'no-store' });
      const reader = response.ok && response.body.getReader();
      for (let held = new Uint8Array(0); reader;) {
        const { value, done } = await reader.read();
        if (done) break;
        const bytes = new Uint8Array(held.length + value.length);
        bytes.set(held);
        bytes.set(value, held.length);
        let at = 0, newest = null;
        for (let end; bytes.length - at >= 8; at = end) {
          end = at + 8 + 3 * (bytes[at] | (bytes[at + 1] << 8));
          if (end > bytes.length) break;
          newest = bytes.subarray(at + 8, end);
        }
        if (newest) paint(Array.from(newest, (v) => hexPairs[v]).join(''));
        held = bytes.slice(at);
      }
    } catch (error) {}
    setTimeout(watchFrames, 2000); // refused (too many browsers watching), or gone
  }

  function clientText(c) {
    return `${c.address}, priority ${c.priority}, ${(c.fps || 0).toFixed(1)} frames/s` +
      (c.sync ? '' : ', at the server\'s rate');
  }

  function sourceText(s) {
    const left = typeof s.secondsLeft === 'number' ? `, ${Math.ceil(s.secondsLeft)} s left` : '';
    return `${s.kind} ${s.name}, priority ${s.priority}${left}` + (s.winning ? ', showing' : '');
  }

  // The control part of the state: absent from a server without the control core.
  function showControl(s) {
    const has = typeof s.power === 'boolean';
    $('controls').dataset.control = String(has);
    $('no-control').hidden = has;
    for (const id of ['power', 'clear', 'brightness', 'colour', 'effect', 'effect-start'])
      $(id).disabled = !has;
    if (!has) return;
    const power = $('power');
    power.setAttribute('aria-pressed', String(s.power));
    power.textContent = s.power ? 'On' : 'Off';
    const brightness = $('brightness');
    if (document.activeElement !== brightness && brightness.dataset.sending !== 'yes')
      brightness.value = String(s.brightness);
    $('brightness-value').textContent = `${brightness.value} %`;
    // The picker shows the colour held (the winning one, else the strongest), as the
    // slider shows the brightness.
    const colour = $('colour');
    const held = (s.sources || []).find((x) => x.kind === 'colour' && /^[0-9a-f]{6}$/.test(x.name));
    if (held && document.activeElement !== colour) colour.value = '#' + held.name;
    if (Array.isArray(s.effects) && JSON.stringify(s.effects) !== JSON.stringify(effects)) {
      effects = s.effects;
      const select = $('effect');
      const chosen = select.value;
      select.replaceChildren(...effects.map((e) => {
        const o = element('option', '', e.name);
        o.value = e.name;
        return o;
      }));
      if (effects.some((e) => e.name === chosen)) select.value = chosen;
      showParams();
    }
    const sources = $('sources');
    sources.replaceChildren(...(s.sources || []).filter((x) => x.kind !== 'client' && !x.winning)
      .map((x) => element('li', '', sourceText(x))));
  }

  function showParams() {
    const effect = effects.find((e) => e.name === $('effect').value);
    const box = $('effect-params');
    box.replaceChildren(...(effect ? effect.params : []).map((p) => {
      const label = element('label', 'row', p.name + ' ');
      const input = element('input');
      input.dataset.param = p.name;
      if (p.kind === 'colour') {
        input.type = 'color';
        input.value = '#' + p.default;
      } else {
        input.type = 'number';
        input.min = String(p.min);
        input.max = String(p.max);
        input.step = 'any';
        input.value = p.default;
      }
      label.appendChild(input);
      return label;
    }));
  }

  // A device's entry, made once and then changed in place, so that a switch with the
  // keyboard's focus keeps it while the status comes and goes.
  const deviceItems = new Map();
  const noDevices = element('li', 'note', 'none configured');

  function deviceItem(name) {
    const li = element('li');
    li.dataset.device = name;
    const head = element('label', 'row');
    const toggle = element('input');
    toggle.type = 'checkbox';
    toggle.className = 'switch';
    toggle.setAttribute('role', 'switch');
    toggle.dataset.device = name;
    toggle.setAttribute('aria-label', `${name} on`);
    const where = document.createTextNode('');
    head.append(toggle, element('strong', '', name), where);
    const state = element('span', 'detail');
    const error = element('span', 'detail');
    const counts = element('span', 'detail');
    li.append(head, state, error, counts);
    return { li, toggle, where, state, error, counts };
  }

  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function showDevices(list) {
    const devices = $('devices');
    const names = list.map((d) => d.name);
    for (const name of [...deviceItems.keys()])
      if (!names.includes(name)) deviceItems.delete(name);
    const items = list.map((d) => {
      if (!deviceItems.has(d.name)) deviceItems.set(d.name, deviceItem(d.name));
      const item = deviceItems.get(d.name);
      const on = d.enabled !== false;
      // Switched off, its trouble is not news: it is off.
      const failing = on && Boolean(d.failing);
      item.li.dataset.failing = String(failing);
      item.li.dataset.enabled = String(on);
      if (item.toggle.checked !== on) item.toggle.checked = on;
      item.toggle.disabled = $('controls').dataset.control !== 'true';
      setText(item.where, ` ${d.type} ${d.target}`);
      item.state.className = 'detail ' + (!on ? '' : failing ? 'state-bad' : 'state-ok');
      setText(item.state, on ? d.state || 'starting' : 'off');
      const error = on && d.lastError && d.lastError !== d.state ? 'last error: ' + d.lastError : '';
      setText(item.error, error);
      item.error.hidden = !error;
      const counts = d.framesSent === undefined ? '' : `${d.framesSent} frames sent, ` +
        `${d.sendErrors} send errors, ${d.reconnects} reconnects`;
      setText(item.counts, counts);
      item.counts.hidden = !counts;
      return item.li;
    });
    if (!items.length) items.push(noDevices);
    const same = items.length === devices.children.length &&
      items.every((li, i) => devices.children[i] === li);
    if (!same) devices.replaceChildren(...items);
  }

  function showStatus(s) {
    if (lightList !== null && s.web.lightList !== lightList) fetchLights();
    s.clients.forEach((c, i) => { c.fps = s.web.clientFps[i]; });
    const driver = s.clients.find((c) => c.driving);
    // A server without the control core names no winner: its clients are all that drive.
    const winning = (s.sources || []).find((x) => x.winning && x.kind !== 'client');
    const driven = typeof s.winner === 'string' ? s.winner !== '' : Boolean(driver);
    screen.dataset.driven = driven ? 'yes' : 'no';
    $('driver').textContent = driver ? clientText(driver)
      : winning ? sourceText(winning) : 'nothing drives the lights';
    $('priority').textContent =
      driven ? '' : 'Nothing drives the lights now.';

    const others = $('clients');
    others.replaceChildren(...s.clients.filter((c) => !c.driving).map((c) =>
      element('li', '', clientText(c) + ', waiting')));
    if (!others.children.length) others.appendChild(element('li', 'note', 'none'));

    showControl(s);
    showDevices(s.devices);

    const server = $('server');
    const rows = [
      ['frames out', `${s.web.fps.toFixed(1)} a second`],
      ['clients at', s.server.address],
      ['browsers', String(s.web.streams)],
    ];
    server.replaceChildren(...rows.flatMap(([k, v]) => [element('dt', '', k), element('dd', '', v)]));
    server.dataset.fps = String(s.web.fps);
    document.dispatchEvent(new CustomEvent('halovane-status', { detail: s }));  // setup.js
  }

  // One command of the control core; the answer is the new state. The token, once
  // asked for, is kept in this browser; what was refused for want of it goes again.
  let retry = null;
  function askToken(again) {
    retry = again;
    $('token-form').hidden = false;
    $('token').focus();
  }
  document.addEventListener('halovane-token', (e) => askToken(e.detail));
  async function send(command) {
    const headers = { 'Content-Type': 'application/json' };
    const token = localStorage.getItem(tokenKey);
    if (token) headers.Authorization = 'Bearer ' + token;
    $('command-error').textContent = '';
    let answer;
    try {
      const response = await fetch('/api/command', {
        method: 'POST', headers, body: JSON.stringify(command), cache: 'no-store',
      });
      answer = await response.json();
      if (response.ok) {
        showStatus(answer);
        if (answer.lights) showLights(answer);
        return true;
      }
    } catch (error) {
      $('command-error').textContent = 'the server did not answer';
      return false;
    }
    let error = answer.error || 'refused';
    if (answer.token === 'needed') {
      if (token) localStorage.removeItem(tokenKey);
      askToken(() => send(command));
      error = token ? 'The token given is wrong: enter it again.'
        : 'This server needs its token: enter it below.';
    }
    $('command-error').textContent = error;
    return false;
  }

  $('token-form').addEventListener('submit', (event) => {
    event.preventDefault();
    localStorage.setItem(tokenKey, $('token').value.trim());
    $('token').value = '';
    $('token-form').hidden = true;
    const again = retry;
    retry = null;
    if (again) again();
  });

  $('power').addEventListener('click', () => {
    send({ command: $('power').getAttribute('aria-pressed') === 'true' ? 'off' : 'on' });
  });
  $('clear').addEventListener('click', () => send({ command: 'clear' }));

  // The slider sends while it moves, at most one command in flight, the last value last.
  let brightnessBusy = false;
  async function sendBrightness() {
    const slider = $('brightness');
    $('brightness-value').textContent = `${slider.value} %`;
    if (brightnessBusy) return;
    brightnessBusy = true;
    slider.dataset.sending = 'yes';
    let sent;
    do {
      sent = slider.value;
      await send({ command: 'brightness', percent: Number(sent) });
    } while (slider.value !== sent);
    slider.dataset.sending = 'no';
    brightnessBusy = false;
  }
  $('brightness').addEventListener('input', sendBrightness);
  $('brightness').addEventListener('change', sendBrightness);

  $('colour').addEventListener('change', () => {
    send({ command: 'colour', rgb: $('colour').value.slice(1) });
  });
  $('effect').addEventListener('change', showParams);
  $('effect-start').addEventListener('click', () => {
    const params = {};
    for (const input of $('effect-params').querySelectorAll('input'))
      params[input.dataset.param] = input.type === 'color' ? input.value.slice(1) : input.value;
    send({ command: 'effect', name: $('effect').value, params });
  });
  $('devices').addEventListener('change', (event) => {
    const device = event.target.dataset && event.target.dataset.device;
    if (device) send({ command: 'device', name: device, enabled: event.target.checked });
  });

  function listen() {
    events = new EventSource('/api/events');
    events.addEventListener('open', () => setLink('live', 'live'));
    events.addEventListener('status', (e) => showStatus(JSON.parse(e.data)));
    events.addEventListener('error', () => {
      if (events.readyState !== EventSource.CLOSED) {
        setLink('lost', 'lost the server, trying again');
        return;
      }
      // Refused (too many browsers watching) or gone: start over in a while.
      setLink('refused', 'not live: trying again in 5 s');
      events = null;
      setTimeout(start, 5000);
    });
  }

  async function start() {
    try {
      const response = await fetch('/api/state', { cache: 'no-store' });
      if (!response.ok) throw new Error(response.status);
      const state = await response.json();
      showLights(state);
      showStatus(state);
      if (state.web.token && !localStorage.getItem(tokenKey)) $('token-form').hidden = false;
      listen();
    } catch (error) {
      setLink('lost', 'cannot reach the server, trying again in 5 s');
      setTimeout(start, 5000);
    }
  }

  start();
  watchFrames();
})();
