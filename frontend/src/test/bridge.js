// An in-test stand-in for the launcher's side of the bridge: answers the
// page's command requests from a table and delivers events as the shell does.
//
//   const bridge = installBridge({ load_pack: () => ({ index, offline: false, error: null }) });
//   bridge.calls('save_settings')   // the argument objects, in order
//   bridge.emit('game-state', { running: true, exitCode: null });
//
// A handler gets the argument object and returns the result, a promise of it,
// or throws (rejects with) the error text.

import { vi } from 'vitest';

export const SETTINGS = {
  nickname: 'Steve',
  ramMb: 4096,
  packUrl: 'http://127.0.0.1:1/pack/index.json',
  javaPath: '',
  jvmArgs: '',
  selectedProfile: null,
  optionals: {},
  hideOnLaunch: true,
  autoJoin: true,
};

export const SYSTEM = { totalRamMb: 16384, dataDir: '/tmp/data', launcherVersion: '0.2.1' };

export function installBridge(overrides = {}) {
  const handlers = {
    get_settings: () => ({ ...SETTINGS }),
    system_info: () => ({ ...SYSTEM }),
    is_game_running: () => false,
    load_pack: () => ({ index: null, offline: false, error: 'Укажи адрес сборки в настройках' }),
    save_settings: () => null,
    server_status: () => new Promise(() => {}),
    'plugin:updater|check': () => null,
    ...overrides,
  };
  const log = [];
  vi.stubGlobal('fetch', async (url, init) => {
    const name = decodeURIComponent(String(url).replace(/^\/__ipc\//, ''));
    // A raw command (a file's bytes) gets its body and headers as they were sent.
    const raw = init.body !== undefined && typeof init.body !== 'string';
    const args = raw ? { body: init.body, headers: init.headers } : init.body ? JSON.parse(init.body) : {};
    log.push({ name, args });
    const handler = handlers[name] ?? (() => null);
    try {
      const result = await handler(args);
      return { ok: true, status: 200, text: async () => JSON.stringify(result ?? null) };
    } catch (text) {
      return { ok: false, status: 400, text: async () => String(text) };
    }
  });
  return {
    handlers,
    log,
    calls: (name) => log.filter((c) => c.name === name).map((c) => c.args),
    emit: (name, payload) => window.__arvolet.dispatch(name, payload),
  };
}

// A promise with its resolve and reject at hand, to answer a call later.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
