import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { admin, loadPackResult, needsPackUrl, needsSignIn, isCancelled, player, shell, subscribe } from './api.js';

// The shell's side of the bridge: records each request and answers through
// `answer(name, request)`, which returns [status, text] or a promise of it.
let requests;
let answer;
beforeEach(() => {
  requests = [];
  answer = () => [200, 'null'];
  vi.stubGlobal('fetch', async (url, init) => {
    const name = decodeURIComponent(String(url).replace(/^\/__ipc\//, ''));
    const request = { url, name, headers: init.headers, body: init.body };
    requests.push(request);
    const [status, text] = await answer(name, request);
    return { ok: status === 200, status, text: async () => text };
  });
});
afterEach(() => vi.unstubAllGlobals());

const lastJson = () => JSON.parse(requests.at(-1).body);
const dispatch = (name, payload) => window.__arvolet.dispatch(name, payload);
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('Api', () => {
  const settings = { packUrl: 'https://example.invalid/pack.json', ramMb: 4096, extraKey: true };
  const pack = { id: 'p', title: 'Сборка' };
  it.each([
    [() => player.getSettings(), 'get_settings', {}],
    [() => player.saveSettings(settings), 'save_settings', { settings }],
    [() => player.systemInfo(), 'system_info', {}],
    [() => player.startupNotices(), 'startup_notices', {}],
    [() => player.loadPack(), 'load_pack', {}],
    [() => player.play('main'), 'play', { profileId: 'main', fullCheck: false }],
    [() => player.play('main', true), 'play', { profileId: 'main', fullCheck: true }],
    [() => player.cancel(), 'cancel_task', {}],
    [() => player.killGame(), 'kill_game', {}],
    [() => player.isGameRunning(), 'is_game_running', {}],
    [() => player.openFolder(), 'open_folder', { profileId: null }],
    [() => player.openFolder('main'), 'open_folder', { profileId: 'main' }],
    [() => player.profileBackground('main'), 'profile_background', { profileId: 'main' }],
    [() => player.serverStatus(' mc.example:25565 '), 'server_status', { address: ' mc.example:25565 ' }],
    [() => player.accountGet(), 'account_get', {}],
    [() => player.accountLogin('steve', 'пароль'), 'account_login', { username: 'steve', password: 'пароль' }],
    [
      () => player.accountRegister('steve', 'pw', ''),
      'account_register',
      { username: 'steve', password: 'pw', inviteCode: null },
    ],
    [
      () => player.accountRegister('steve', 'pw', 'INV-1'),
      'account_register',
      { username: 'steve', password: 'pw', inviteCode: 'INV-1' },
    ],
    [() => player.accountLogout(), 'account_logout', {}],
    [() => player.accountTextures(), 'account_textures', {}],
    [
      () => player.accountUpload('skin', new Uint8Array([137, 80, 78]), true),
      'account_upload',
      { kind: 'skin', data: [137, 80, 78], slim: true },
    ],
    [() => player.accountUpload('cape', [137, 80, 78], false), 'account_upload', { kind: 'cape', data: [137, 80, 78], slim: false }],
    [() => player.accountReset('cape'), 'account_reset', { kind: 'cape' }],
    [() => admin.check(), 'admin_check', {}],
    [() => admin.list(), 'admin_list', {}],
    [() => admin.versions(), 'admin_versions', {}],
    [
      () => admin.create('Сборка', '1.20.1', 'fabric'),
      'admin_create',
      { pack: { title: 'Сборка', minecraft: '1.20.1', loader: 'fabric' } },
    ],
    [() => admin.get('p'), 'admin_get', { id: 'p' }],
    [() => admin.save(pack), 'admin_save', { pack }],
    [() => admin.scan('/home/steve/.minecraft'), 'admin_scan', { path: '/home/steve/.minecraft' }],
    [
      () => admin.importFolder('p', '/src', ['mods', 'config']),
      'admin_import',
      { id: 'p', source: '/src', names: ['mods', 'config'] },
    ],
    [() => admin.remove('p', 'mods/a.jar'), 'admin_remove', { id: 'p', path: 'mods/a.jar' }],
    [() => admin.search('p', 'sodium', 'mod'), 'admin_modrinth_search', { id: 'p', query: 'sodium', kind: 'mod' }],
    [() => admin.addProject('p', 'AANobbMI'), 'admin_modrinth_add', { id: 'p', projectId: 'AANobbMI' }],
    [() => admin.publish('p'), 'admin_publish', { id: 'p' }],
    [() => admin.deletePack('p'), 'admin_delete', { id: 'p' }],
    [() => admin.setMeta('Наш сервер', 'Привет'), 'admin_set_meta', { name: 'Наш сервер', message: 'Привет' }],
  ])('call %# sends %s', async (run, name, args) => {
    await run();
    expect(requests).toHaveLength(1);
    expect(requests[0].url).toBe('/__ipc/' + name);
    expect(requests[0].headers['content-type']).toBe('application/json');
    expect(lastJson()).toStrictEqual(args);
  });

  it('covers all 34 commands', async () => {
    const names = new Set();
    answer = (name) => {
      names.add(name);
      return [200, 'null'];
    };
    const file = new File([new Uint8Array([1])], 'a.jar');
    for (const [wrapper, methods] of [
      [player, Object.keys(player)],
      [admin, Object.keys(admin)],
    ])
      for (const m of methods) await wrapper[m](m === 'addFile' ? 'p' : 'x', m === 'addFile' ? file : [1]);
    expect(names.size).toBe(34);
  });

  it('sends a file as the raw body with percent-encoded headers', async () => {
    answer = () => [200, '"mods"'];
    const bytes = new Uint8Array([0, 255, 10, 13, 80]);
    const result = await admin.addFile('пак-1', new File([bytes], 'Мод (1).jar'));
    expect(result).toBe('mods');
    const [r] = requests;
    expect(r.url).toBe('/__ipc/admin_add_file');
    expect(r.headers['x-name']).toBe('%D0%9C%D0%BE%D0%B4%20(1).jar');
    expect(r.headers['x-pack']).toBe('%D0%BF%D0%B0%D0%BA-1');
    expect(r.headers['content-type']).toBe('application/octet-stream');
    expect(new Uint8Array(r.body)).toEqual(bytes);
  });

  it("percent-encodes all but letters, digits and -_.!~*'()", async () => {
    await admin.addFile('p', new File([], "a-_.!~*'()Z9 +&/%?#ё"));
    expect(requests[0].headers['x-name']).toBe("a-_.!~*'()Z9%20%2B%26%2F%25%3F%23%D1%91");
  });

  it('hands back results unchanged and failures as their text', async () => {
    answer = (name) => (name === 'admin_list' ? [200, '[{"id":"a","local":true}]'] : [400, 'сборка не найдена: x']);
    await expect(admin.list()).resolves.toEqual([{ id: 'a', local: true }]);
    await expect(admin.get('x')).rejects.toBe('сборка не найдена: x');
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    await expect(player.getSettings()).rejects.toBe('TypeError: Load failed');
  });

  it('does not serialise independent calls', async () => {
    const pending = [];
    answer = (name) => new Promise((resolve) => pending.push(() => resolve([200, JSON.stringify(name)])));
    const a = player.serverStatus('a');
    const b = player.accountGet();
    await tick();
    expect(requests.map((r) => r.name)).toEqual(['server_status', 'account_get']);
    pending[1]();
    await expect(b).resolves.toBe('account_get');
    pending[0]();
    await expect(a).resolves.toBe('server_status');
  });

  it('turns a failed load_pack call into a result', async () => {
    answer = () => [400, 'нет связи'];
    await expect(loadPackResult()).resolves.toEqual({ index: null, offline: false, error: 'нет связи' });
    answer = () => [200, '{"index":null,"offline":true,"error":"x"}'];
    await expect(loadPackResult()).resolves.toEqual({ index: null, offline: true, error: 'x' });
  });

  it.each([
    ['Отменено', true, false, false],
    ['отменено', false, false, false],
    ['Сессия истекла, войди в аккаунт заново', false, true, false],
    ['Войди в аккаунт', false, false, false],
    ['Укажи адрес сборки в настройках', false, false, true],
    ['Ошибка: Укажи адрес', false, false, false],
  ])('acts on %j', (text, cancelled, signIn, packUrl) => {
    expect([isCancelled(text), needsSignIn(text), needsPackUrl(text)]).toEqual([cancelled, signIn, packUrl]);
  });
});

describe('Api.subscribe', () => {
  // The listen registration waits until the test lets it through.
  let release;
  beforeEach(() => {
    release = [];
    answer = (name) =>
      name === 'plugin:event|listen' ? new Promise((resolve) => release.push(() => resolve([200, 'null']))) : [200, 'null'];
  });
  const countOf = (name) => requests.filter((r) => r.name === name).length;

  it('passes the payload alone once registered', async () => {
    const handler = vi.fn();
    const stop = subscribe('progress', handler);
    expect(typeof stop).toBe('function');
    expect(JSON.parse(requests[0].body)).toEqual({ event: 'progress' });
    release[0]();
    await tick();
    dispatch('progress', { stage: 'check', done: 1 });
    dispatch('game-log', ['x']);
    expect(handler.mock.calls).toEqual([[{ stage: 'check', done: 1 }]]);
    stop();
    dispatch('progress', { stage: 'check', done: 2 });
    expect(handler).toHaveBeenCalledTimes(1);
    await tick();
    expect(countOf('plugin:event|unlisten')).toBe(1);
  });

  it('ends a subscription made before its registration resolved', async () => {
    const handler = vi.fn();
    const stop = subscribe('game-state', handler);
    stop();
    stop();
    release[0]();
    await tick();
    dispatch('game-state', { running: true, exitCode: null });
    expect(handler).not.toHaveBeenCalled();
    expect(countOf('plugin:event|unlisten')).toBe(1);
  });

  it('calls no handler after the end even while the unlisten is on its way', async () => {
    const handler = vi.fn();
    const stop = subscribe('game-log', handler);
    release[0]();
    await tick();
    stop();
    // Same task as the end: nothing asynchronous has run yet.
    dispatch('game-log', ['late']);
    await tick();
    dispatch('game-log', ['later']);
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps other subscribers of the same event', async () => {
    const a = vi.fn();
    const b = vi.fn();
    const stopA = subscribe('admin-progress', a);
    subscribe('admin-progress', b);
    release.forEach((r) => r());
    await tick();
    stopA();
    await tick();
    dispatch('admin-progress', { text: 'x', done: 1, total: 2 });
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith({ text: 'x', done: 1, total: 2 });
  });
});

describe('Api.shell', () => {
  it.each([
    [() => shell.updater.check(), 'plugin:updater|check', {}],
    [() => shell.process.restart(), 'plugin:process|restart', {}],
    [
      () => shell.dialog.chooseFolder('Папка .minecraft или сборки, где всё настроено'),
      'plugin:dialog|open',
      { directory: true, title: 'Папка .minecraft или сборки, где всё настроено' },
    ],
    [() => shell.opener.openUrl('https://example.invalid/x'), 'plugin:opener|open_url', { url: 'https://example.invalid/x' }],
    [() => shell.window.minimize(), 'plugin:window|minimize', {}],
    [() => shell.window.close(), 'plugin:window|close', {}],
  ])('service %# calls %s', async (run, name, args) => {
    await run();
    expect(requests.at(-1).name).toBe(name);
    expect(lastJson()).toEqual(args);
  });

  it('starts the update download only once its progress is heard', async () => {
    let registered;
    answer = (name) =>
      name === 'plugin:event|listen'
        ? new Promise((resolve) => (registered = () => resolve([200, 'null'])))
        : name === 'plugin:updater|download_and_install'
          ? (dispatch('update-progress', { event: 'Started', data: { contentLength: 7 } }), [200, 'null'])
          : [200, 'null'];
    const messages = [];
    const done = shell.updater.downloadAndInstall({ version: '0.3.0' }, (m) => messages.push(m));
    await tick();
    expect(requests.some((r) => r.name === 'plugin:updater|download_and_install')).toBe(false);
    registered();
    await done;
    expect(messages).toEqual([{ event: 'Started', data: { contentLength: 7 } }]);
  });

  it('reports update progress while the installation runs', async () => {
    let finish;
    answer = (name) =>
      name === 'plugin:updater|download_and_install'
        ? new Promise((resolve) => (finish = () => resolve([400, 'подпись не сходится'])))
        : [200, 'null'];
    const messages = [];
    const done = shell.updater.downloadAndInstall({ version: '0.3.0' }, (m) => messages.push(m));
    await tick();
    expect(JSON.parse(requests.find((r) => r.name === 'plugin:updater|download_and_install').body)).toEqual({
      update: { version: '0.3.0' },
    });
    dispatch('update-progress', { event: 'Started', data: { contentLength: 10 } });
    dispatch('update-progress', { event: 'Progress', data: { chunkLength: 4 } });
    finish();
    await expect(done).rejects.toBe('подпись не сходится');
    dispatch('update-progress', { event: 'Progress', data: { chunkLength: 6 } });
    expect(messages).toEqual([
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 4 } },
    ]);
  });
});
