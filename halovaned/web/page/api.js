// The setup view's requests: the token the page keeps (app.js asks for it), and a
// refusal for want of it handed to app.js's form, which sends the request again.

const tokenKey = 'halovaned-token';

// {status, ok, json (parsed, or null), headers}; status 0 when the server did not answer.
export async function request(method, path, body, type, extra) {
  const headers = Object.assign({}, extra);
  const token = localStorage.getItem(tokenKey);
  if (token) headers.Authorization = 'Bearer ' + token;
  if (type) headers['Content-Type'] = type;
  let response;
  try {
    response = await fetch(path, { method, headers, body, cache: 'no-store' });
  } catch (error) {
    return {
      status: 0,
      ok: false,
      json: { error: 'the server did not answer' },
      headers: new Headers(),
    };
  }
  const isJson = (response.headers.get('Content-Type') || '').startsWith('application/json');
  const result = {
    status: response.status,
    ok: response.ok,
    headers: response.headers,
    json: isJson ? await response.json() : null,
    bytes: isJson ? null : new Uint8Array(await response.arrayBuffer()),
  };
  result.token = token;
  if (
    result.json &&
    result.json.token === 'needed' &&
    token &&
    localStorage.getItem(tokenKey) === token
  )
    localStorage.removeItem(tokenKey);
  return result;
}

// The answer of `send()`; when it was refused for want of the token, app.js asks for
// one, and `retry()` runs once it is given.
export async function withToken(send, retry) {
  const answer = await send();
  if (!answer.json || answer.json.token !== 'needed') return answer;
  // A token given while this was on its way: try that one first.
  const now = localStorage.getItem(tokenKey);
  if (now && now !== answer.token) retry();
  else document.dispatchEvent(new CustomEvent('halovane-token', { detail: retry }));
  return answer;
}

export function command(body) {
  return request('POST', '/api/command', JSON.stringify(body), 'application/json');
}

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}
