// What the setup view offers to add: the WLED controllers the server found on the LAN,
// and the entertainment areas of a Hue bridge once the server is paired with it.
import { command, element, request, withToken } from './api.js';

const $ = (id) => document.getElementById(id);

// A device name of the lights file's letters from `text`, none of `taken`.
export function deviceName(text, taken) {
  const base =
    text
      .toLowerCase()
      .replace(/[^a-z0-9_.-]+/g, '-')
      .replace(/^-+|-+$/g, '')
      .slice(0, 28) || 'device';
  let name = base;
  for (let i = 2; taken.includes(name); i++) name = `${base}-${i}`;
  return name;
}

const hostOf = (target) => target.replace(/^\[(.*)\](:\d+)?$/, '$1').replace(/:\d+$/, '');

function button(text, action) {
  const b = element('button', '', text);
  b.type = 'button';
  b.addEventListener('click', action);
  return b;
}

// The list of /api/discovered: WLED controllers not yet a device, each added with one
// tap; Hue bridges to pair with. `devices()` gives the device lines as the view has them.
export async function showFound(devices, add, locked) {
  const answer = await request('GET', '/api/discovered');
  const found = answer.ok ? answer.json : { available: false, state: 'not asked', found: [] };
  const targets = devices().map((d) => hostOf(d.target));
  const wled = found.found.filter(
    (f) => f.type === 'wled' && !targets.includes(f.address) && !targets.includes(f.host),
  );
  $('found-note').textContent = !found.available
    ? 'Finding controllers on the LAN is not available in this server.'
    : found.state !== 'browsing'
      ? `Not looking on the LAN: ${found.state}.`
      : wled.length
        ? ''
        : 'No WLED controller found on the LAN that is not a device already.';
  $('found-wled').replaceChildren(
    ...wled.map((f) => {
      const li = element('li', 'row');
      li.dataset.address = f.address;
      li.append(
        element('span', 'grow', `${f.name} (${f.address})`),
        button('Add', () => {
          add({
            name: deviceName(
              f.name,
              devices().map((d) => d.name),
            ),
            type: 'wled',
            target: f.address,
            keys: [],
          });
        }),
      );
      li.lastChild.disabled = locked();
      return li;
    }),
  );
  $('hue-found').replaceChildren(
    ...found.found
      .filter((f) => f.type === 'hue')
      .map((f) => {
        const li = element('li', 'row');
        li.append(
          element('span', 'grow', `${f.name} (${f.address})`),
          button('Pair', () => {
            $('hue-bridge').value = f.address;
            hue('pair', add, devices);
          }),
        );
        return li;
      }),
  );
}

// The device line the server offers for an area, its name none of `taken`.
function areaDevice(last, area, taken) {
  return {
    name: deviceName(area.device, taken),
    type: 'hue',
    target: last.target,
    keys: [['area', area.key]],
  };
}

let pairing = false;

// Pairs with a bridge (or lists a paired one's areas), saying how far it got, and
// offers the areas as devices.
export async function hue(action, add, devices) {
  const bridge = $('hue-bridge').value.trim();
  const say = (text) => {
    $('hue-progress').textContent = text;
  };
  if (!bridge) return say("Give the bridge's address first.");
  if (pairing) return;
  pairing = true;
  $('hue-areas').replaceChildren();
  say('asking the bridge');
  const until = Date.now() + 60000;
  let last = null;
  while (Date.now() < until) {
    const answer = await withToken(
      () => command({ command: 'hue', action, bridge }),
      () => hue(action, add, devices),
    );
    if (!answer.ok) {
      last = { state: 'failed', message: (answer.json && answer.json.error) || 'refused' };
      break;
    }
    last = answer.json;
    if (['paired', 'done', 'failed'].includes(last.state)) break;
    say(last.state === 'waiting' ? 'Press the link button on the bridge.' : 'asking the bridge');
    await new Promise((r) => setTimeout(r, 500));
  }
  pairing = false;
  if (!last || !['paired', 'done'].includes(last.state))
    return say(
      last && last.message ? `Not paired: ${last.message}` : 'The bridge gave no answer in time.',
    );
  const areas = last.areas || [];
  say(
    (last.state === 'paired' ? `Paired with ${last.bridge}. ` : '') +
      (areas.length
        ? 'Its entertainment areas:'
        : 'The bridge has no entertainment areas: make one in the Hue app.'),
  );
  $('hue-areas').replaceChildren(
    ...areas.map((area) => {
      const li = element('li', 'row');
      li.append(
        element('span', 'grow', `${area.name} (${area.channels.length} channels)`),
        button('Add', () => {
          add(areaDevice(last, area, devices().map((d) => d.name)));
        }),
      );
      return li;
    }),
  );
}
