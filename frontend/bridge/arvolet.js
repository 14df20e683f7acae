// The page's side of the launcher's shell. Every call is a POST to
// app://localhost/__ipc/<name>; it resolves with the result's JSON value and
// rejects with the error text (a string). Events arrive through
// window.__arvolet.dispatch(name, payload), which this module installs.

const listeners = new Map(); // event name → Set of handlers

const root = (window.__arvolet = window.__arvolet || {});
root.dispatch = (name, payload) => {
  const handlers = listeners.get(name);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
};

async function send(name, body, headers) {
  let response;
  try {
    response = await fetch('/__ipc/' + encodeURIComponent(name), { method: 'POST', headers, body });
  } catch (error) {
    throw String(error);
  }
  const text = await response.text();
  if (!response.ok) throw text;
  return text === '' ? null : JSON.parse(text);
}

// Calls the command `name` with its camelCase argument object.
export function invoke(name, args = {}) {
  return send(name, JSON.stringify(args), { 'content-type': 'application/json' });
}

// The text's UTF-8 bytes, every byte but ASCII letters, digits and - _ . ! ~ * ' ( )
// as "%" and two upper-case hexadecimal digits.
export function percentEncode(text) {
  return encodeURIComponent(text);
}

// Calls the command `name` with raw bytes (an ArrayBuffer, a typed array or a
// Blob) and request headers whose values are percent-encoded here.
export function invokeRaw(name, bytes, headers = {}) {
  const encoded = { 'content-type': 'application/octet-stream' };
  for (const [key, value] of Object.entries(headers)) encoded[key] = percentEncode(String(value));
  return send(name, bytes, encoded);
}

// Calls a shell service command, e.g. service('window', 'minimize').
export function service(serviceName, command, args = {}) {
  return invoke(`plugin:${serviceName}|${command}`, args);
}

// Subscribes `handler` to the event `event`; it gets the payload alone.
// Returns at once a function that ends the subscription once it has been
// established; calling it twice is harmless.
export function listen(event, handler) {
  let ended = false;
  // Until the registration has settled the handler stays in the registry;
  // an event arriving after the end must not reach it.
  const wrapped = (payload) => {
    if (!ended) handler(payload);
  };
  const registered = service('event', 'listen', { event }).then(
    () => {
      if (ended) {
        service('event', 'unlisten', { event }).catch(() => {});
        return false;
      }
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(wrapped);
      return true;
    },
    () => false,
  );
  const end = () => {
    if (ended) return;
    ended = true;
    registered.then((active) => {
      if (!active) return;
      listeners.get(event)?.delete(wrapped);
      service('event', 'unlisten', { event }).catch(() => {});
    });
  };
  // Settles once the handler is live (true) or never will be (false), for a
  // caller whose first event may follow its next call at once.
  end.ready = registered;
  return end;
}

// The window's own buttons and the top bar.
export const appWindow = {
  minimize: () => service('window', 'minimize'),
  close: () => service('window', 'close'),
  toggleMaximize: () => service('window', 'toggle_maximize'),
  startDragging: () => service('window', 'start_dragging'),
};

// Opens a URL with the system's handler (http, https, mailto and tel only).
export const openUrl = (url) => service('opener', 'open_url', { url });

// Asks for a folder; resolves with its path, or null when the user cancelled.
export const chooseFolder = (title) => service('dialog', 'open', { directory: true, title });

// Restarts the launcher.
export const restart = () => service('process', 'restart');
