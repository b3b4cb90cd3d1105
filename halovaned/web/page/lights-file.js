// The lights file as the setup view edits it: its lines as they are, and the few it
// changes rewritten word by word, so that every other byte stays as the file has it.
// The text is a byte string (one character a byte, as a file holds it), so that nothing
// the page did not touch goes through a UTF-8 round trip.

const blankRun = /[^ \t\n\v\f\r]+/g;
const bom = '\xef\xbb\xbf';

export function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192)
    text += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return text;
}

export function textToBytes(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

// What a user typed, as the UTF-8 bytes the file gets.
export function typed(value) {
  return bytesToText(new TextEncoder().encode(value));
}

// And back, for showing a line.
export function shown(text) {
  return new TextDecoder().decode(textToBytes(text));
}

// The lines, each its body and its end ("\n", "\r\n", or "" for a last line without).
export function splitLines(text) {
  const lines = [];
  for (let at = 0; at < text.length;) {
    const end = text.indexOf('\n', at);
    let body = text.slice(at, end < 0 ? text.length : end);
    let eol = end < 0 ? '' : '\n';
    if (body.endsWith('\r')) {
      body = body.slice(0, -1);
      eol = '\r' + eol;
    }
    lines.push({ body, eol });
    at = end < 0 ? text.length : end + 1;
  }
  return lines;
}

// The words the server reads in a line, with where each stands: blank-separated, up to
// the first '#'. The first line's byte-order mark is no part of a word.
export function words(body, first = false) {
  const from = first && body.startsWith(bom) ? bom.length : 0;
  const hash = body.indexOf('#');
  const code = body.slice(0, hash < 0 ? body.length : hash);
  blankRun.lastIndex = from;
  const found = [];
  for (let m; (m = blankRun.exec(code));)
    found.push({ text: m[0], start: m.index, end: m.index + m[0].length });
  return found;
}

export const keyOf = (word) =>
  word.slice(0, word.indexOf('=') < 0 ? word.length : word.indexOf('='));
// A line's KEY=VALUE words as [KEY, VALUE], a word without '=' as [WORD, null].
export const keysOf = (ws) =>
  ws.map((w) => (w.includes('=') ? [keyOf(w), w.slice(w.indexOf('=') + 1)] : [w, null]));

// `body` with the words `want` in place of its own: the first `fixed` by their place,
// the KEY=VALUE ones by their key (a word taken, changed where its text changed, or
// dropped with the blanks before it); new keys go after the last word, before any
// blanks and comment that end the line.
export function editLine(body, fixed, want, first = false) {
  const have = words(body, first);
  const used = want.map(() => false);
  const texts = have.map((w, i) => {
    if (i < fixed) {
      used[i] = true;
      return want[i];
    }
    const j = want.findIndex((x, k) => k >= fixed && !used[k] && keyOf(x) === keyOf(w.text));
    if (j < 0) return null;
    used[j] = true;
    return want[j];
  });
  let out = '';
  let at = 0;
  have.forEach((w, i) => {
    if (texts[i] !== null) out += body.slice(at, w.start) + texts[i];
    at = w.end;
  });
  const added = want
    .filter((_, k) => !used[k])
    .map((x) => ' ' + x)
    .join('');
  return out + added + body.slice(at);
}

// The file made again from its lines: `changed` maps a line's index to its new body
// (null: the line goes), `added` is a list of new bodies that follow the line `after`
// (-1: at the end). Every new line ends as the file's lines end. Also says what each
// line of the new text came from: [index in the old, or {added: i}].
export function joinLines(lines, changed, added, after) {
  const eol = lines.some((l) => l.eol === '\r\n') ? '\r\n' : '\n';
  const out = [];
  const from = [];
  const put = (body, end, source) => {
    out.push(body + end);
    from.push(source);
  };
  const insert = () =>
    added.forEach((body, i) => {
      if (out.length && !out[out.length - 1].endsWith('\n')) out[out.length - 1] += eol;
      put(body, eol, { added: i });
    });
  lines.forEach((line, i) => {
    const body = changed.has(i) ? changed.get(i) : line.body;
    if (body !== null) put(body, line.eol, i);
    if (i === after) insert();
  });
  if (after < 0 || after >= lines.length) insert();
  return { text: out.join(''), from };
}

// The line number a server's message "FILE:LINE: reason" names, 0 for none.
export function messageLine(message) {
  const m = /:(\d+): /.exec(message);
  return m ? Number(m[1]) : 0;
}
