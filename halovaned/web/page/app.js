'use strict';

// The lights at their regions of the screen, kept live by the server's event stream.
// Every text from the server goes in as text, never as markup.
(() => {
  const screen = document.getElementById('screen');
  const link = document.getElementById('link');
  let lights = [];
  let events = null;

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
  }

  function drawLights(list) {
    screen.replaceChildren();
    lights = list.map((light, i) => {
      const [left, top, right, bottom] = light.region;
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

  function clientText(c) {
    return `${c.address}, priority ${c.priority}, ${c.fps.toFixed(1)} frames/s` +
      (c.sync ? '' : ', at the server\'s rate');
  }

  function showStatus(s) {
    const driver = s.clients.find((c) => c.driving);
    screen.dataset.driven = driver ? 'yes' : 'no';
    document.getElementById('driver').textContent =
      driver ? clientText(driver) : 'no client drives the lights';
    document.getElementById('priority').textContent =
      driver ? '' : 'No client drives the lights: they show the last colours they had.';

    const others = document.getElementById('clients');
    others.replaceChildren(...s.clients.filter((c) => !c.driving).map((c) =>
      element('li', '', clientText(c) + ', waiting')));
    if (!others.children.length) others.appendChild(element('li', 'note', 'none'));

    const devices = document.getElementById('devices');
    devices.replaceChildren(...s.devices.map((d) => {
      const li = element('li');
      li.dataset.device = d.name;
      li.dataset.failing = String(d.failing);
      li.appendChild(element('strong', '', d.name));
      li.appendChild(document.createTextNode(` ${d.type} ${d.target}`));
      li.appendChild(element('span', 'detail ' + (d.failing ? 'state-bad' : 'state-ok'),
        d.state || 'starting'));
      if (d.lastError && d.lastError !== d.state)
        li.appendChild(element('span', 'detail', 'last error: ' + d.lastError));
      return li;
    }));
    if (!devices.children.length) devices.appendChild(element('li', 'note', 'none configured'));

    const server = document.getElementById('server');
    const rows = [
      ['frames out', `${s.server.fps.toFixed(1)} a second`],
      ['clients at', s.server.address],
      ['browsers', String(s.server.streams)],
    ];
    server.replaceChildren(...rows.flatMap(([k, v]) => [element('dt', '', k), element('dd', '', v)]));
    server.dataset.fps = String(s.server.fps);
  }

  function listen() {
    events = new EventSource('/api/events');
    events.addEventListener('open', () => setLink('live', 'live'));
    events.addEventListener('colours', (e) => paint(JSON.parse(e.data).colours));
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
      drawLights(state.lights);
      paint(state.lights.map((l) => (l.colour ? hex(l.colour).slice(1) : '------')).join(''));
      showStatus(state);
      listen();
    } catch (error) {
      setLink('lost', 'cannot reach the server, trying again in 5 s');
      setTimeout(start, 5000);
    }
  }

  start();
})();
