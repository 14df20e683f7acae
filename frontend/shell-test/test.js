// Exercises the bridge against the real shell: a main-thread command, a task
// command, a raw call, refused and unknown calls, and an event. The outcome
// stays in window.__shellTest for the window test and is shown on the page.
import { appWindow, invoke, invokeRaw, listen, service } from './bridge/arvolet.js';

document.getElementById('minimize').onclick = () => appWindow.minimize();
document.getElementById('close').onclick = () => appWindow.close();

const settle = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error) }),
  );
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function notJson() {
  const response = await fetch('/__ipc/get_settings', { method: 'POST', body: 'не json' });
  return { ok: response.ok, status: response.status, error: await response.text() };
}

// The subscription is made at once but established later; emit until it arrives.
async function roundTrip() {
  let received = null;
  const stop = listen('shell-test', (payload) => (received = payload));
  for (let i = 0; i < 50 && received === null; ++i) {
    await service('event', 'emit', { event: 'shell-test', payload: { n: i, text: 'привет' } });
    await sleep(100);
  }
  stop();
  return received === null ? { ok: false, error: 'нет события' } : { ok: true, value: received };
}

async function main() {
  const results = {};
  results.getSettings = await settle(invoke('get_settings'));
  results.systemInfo = await settle(invoke('system_info'));
  results.loadPack = await settle(invoke('load_pack'));
  results.raw = await settle(
    invokeRaw('admin_add_file', new Uint8Array([1, 2, 3]), { 'x-pack': 'нет-такой', 'x-name': 'Мод (1).jar' }),
  );
  results.unknown = await settle(invoke('no_such_command'));
  results.refused = await settle(service('dialog', 'save'));
  results.notJson = await notJson();
  results.version = await settle(service('app', 'version'));
  results.event = await roundTrip();
  window.__shellTest = { done: true, results };

  const table = document.getElementById('results');
  for (const [name, r] of Object.entries(results)) {
    const row = table.insertRow();
    const cell = row.insertCell();
    cell.className = 'name';
    cell.textContent = name;
    const value = row.insertCell();
    value.textContent = r.ok ? JSON.stringify(r.value) : r.error;
    if (!r.ok) value.className = 'bad';
  }
  document.getElementById('status').textContent = 'Проверка закончена.';
}

main().catch((error) => {
  window.__shellTest = { done: true, failure: String(error) };
});
