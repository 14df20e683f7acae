import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import App from './App.jsx';
import { SETTINGS, deferred, installBridge } from './test/bridge.js';

// The drawers are their own components: here they only report the inputs
// the App root gives them, and the tests call their callbacks.
const drawers = vi.hoisted(() => ({}));
vi.mock('./components/drawers/SettingsDrawer.jsx', () => ({
  default: (props) => {
    drawers.settings = props;
    return null;
  },
}));
vi.mock('./components/drawers/ConsoleDrawer.jsx', () => ({
  default: (props) => {
    drawers.console = props;
    drawers.renders.console = (drawers.renders.console ?? 0) + 1;
    return null;
  },
}));
vi.mock('./components/drawers/AccountDrawer.jsx', () => ({
  default: (props) => {
    drawers.account = props;
    return null;
  },
}));

vi.mock('./components/admin/AdminPanel.jsx', () => ({
  default: (props) => {
    drawers.admin = props;
    return <div className="admin" />;
  },
}));

const profile = (id, over = {}) => ({
  id,
  title: `Профиль ${id}`,
  description: '',
  minecraft: '1.20.1',
  loader: 'Fabric 0.16.9',
  manifest: `${id}.json`,
  sha1: '0'.repeat(40),
  mods: 3,
  optionals: [],
  ...over,
});
const pack = (profiles, over = {}) => ({ index: { name: 'Тестовая', profiles, ...over }, offline: false, error: null });
const TWO = pack([profile('alpha'), profile('beta')]);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date(2025, 4, 1, 12, 0, 0));
  for (const key of Object.keys(drawers)) delete drawers[key];
  drawers.renders = {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// The console's lines as the App root holds them.
const consoleLines = () => drawers.console.store.current().lines;

// Lets the bridge's answers and React's updates run, `ms` of time passing.
async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  for (let i = 0; i < 4; i += 1) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

async function start(overrides) {
  const bridge = installBridge(overrides);
  const view = render(<App />);
  await settle();
  return { bridge, ...view };
}

const playButton = () => screen.getByRole('button', { name: /Играть|Отмена|Закрыть игру/ });
const noticeTexts = (container) => [...container.querySelectorAll('.notice .text')].map((n) => n.textContent);

describe('App start-up and stage', () => {
  it('shows the frame and a loading stage until settings and system are in, whatever the pack load', async () => {
    const settings = deferred();
    const { container } = await start({ get_settings: () => settings.promise, load_pack: () => TWO });
    expect(container.querySelector('.topbar .wordmark')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Закрыть' })).toBeTruthy();
    expect(container.querySelector('.empty .hero-index').textContent).toBe('Загрузка');
    expect(container.querySelector('.hero-title').textContent).toBe('Секунду…');
    // Nothing that reads or changes the settings is there yet.
    expect(container.querySelector('.dock')).toBeNull();
    expect(container.querySelector('.empty button')).toBeNull();
    expect(drawers.settings).toBeUndefined();
    settings.resolve({ ...SETTINGS });
    await settle();
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль alpha');
    expect(container.querySelector('.dock')).toBeTruthy();
    expect(drawers.settings.settings).toEqual(SETTINGS);
  });

  it('keeps the loading heading in place when the answers fill the first screen in', async () => {
    const settings = deferred();
    const { container } = await start({
      get_settings: () => settings.promise,
      load_pack: () => ({ index: null, offline: false, error: 'Укажи адрес сборки в настройках' }),
    });
    const heading = container.querySelector('.hero-title');
    expect(heading.textContent).toBe('Секунду…');
    settings.resolve({ ...SETTINGS });
    await settle();
    // The same element, so its entrance does not play again.
    expect(container.querySelector('.hero-title')).toBe(heading);
    expect(heading.textContent).toBe('Нужен адрес сборки');
  });

  it('shows a failed start-up call with a retry instead of a blank window', async () => {
    let fail = true;
    const { bridge, container } = await start({
      system_info: () => {
        if (fail) throw 'нет доступа к папке данных';
        return { totalRamMb: 8192, dataDir: '/d', launcherVersion: '0.2.1' };
      },
      load_pack: () => TWO,
    });
    expect(noticeTexts(container)).toEqual(['нет доступа к папке данных']);
    expect(container.querySelector('.notice.error').getAttribute('role')).toBe('alert');
    expect(screen.getByRole('button', { name: 'Закрыть' })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    await settle();
    expect(bridge.calls('get_settings')).toHaveLength(2);
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль alpha');
    expect(container.querySelector('.notice')).toBeNull();
  });

  it('shows what the start found wrong in the kept files until each is hidden', async () => {
    const settingsNotice = 'Файл настроек /d/settings.json повреждён: trailing comma at line 3 column 1.';
    const signInNotice = 'Сохранённый вход сброшен: ключ защиты токенов повреждён. Войди в аккаунт заново.';
    const { bridge, container } = await start({
      load_pack: () => TWO,
      startup_notices: () => [settingsNotice, signInNotice],
    });
    expect(bridge.calls('startup_notices')).toHaveLength(1);
    expect(noticeTexts(container)).toEqual([settingsNotice, signInNotice]);
    expect([...container.querySelectorAll('.notice')].map((n) => n.className)).toEqual(['notice warn', 'notice warn']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Скрыть' })[0]);
    await settle();
    expect(noticeTexts(container)).toEqual([signInNotice]);
    // The main screen is there all the while.
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль alpha');
  });

  it('shows an index without profiles as unavailable, with both buttons', async () => {
    const { container } = await start({ load_pack: () => pack([]) });
    expect(container.querySelector('.empty .hero-index').textContent).toBe('Ошибка');
    expect(container.querySelector('.empty .hero-title').textContent).toBe('Сборка недоступна');
    expect(container.querySelector('.empty p').textContent).toBe('В сборке пока нет ни одного профиля');
    expect(screen.getByRole('button', { name: 'Открыть настройки' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Повторить' })).toBeTruthy();
    expect(playButton().disabled).toBe(true);
    expect(screen.getByText('Нет сборки')).toBeTruthy();
  });

  it('selects the first profile for a stale selection and changes the setting only on a tab', async () => {
    const { bridge, container } = await start({
      get_settings: () => ({ ...SETTINGS, selectedProfile: 'gone' }),
      load_pack: () => TWO,
    });
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль alpha');
    expect(container.querySelector('.tab.active .title').textContent).toBe('Профиль alpha');
    expect(bridge.calls('save_settings')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: /Профиль beta/ }));
    await settle();
    expect(bridge.calls('save_settings')).toEqual([{ settings: { ...SETTINGS, selectedProfile: 'beta' } }]);
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль beta');
    expect(container.querySelector('.hero-index .current').textContent).toBe('02');
  });

  it('shows no tabs for a pack of one profile', async () => {
    const { container } = await start({ load_pack: () => pack([profile('solo')]) });
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль solo');
    expect(container.querySelector('.tabs')).toBeNull();
  });

  it('keeps the newest pack when an older load answers last', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const { container } = await start({ load_pack: () => answers.shift().promise });
    // A new address saved while the first load still runs.
    await act(async () => drawers.settings.onSave({ ...SETTINGS, packUrl: 'http://127.0.0.1:2/index.json' }));
    await settle();
    second.resolve(pack([profile('new')]));
    await settle();
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль new');
    first.resolve(pack([profile('old')]));
    await settle();
    expect(container.querySelector('.hero-title').textContent).toBe('Профиль new');
    expect(screen.getByTitle('Обновить сборку').disabled).toBe(false);
  });

  it('turns a failed load call into the empty state with its text', async () => {
    const { container } = await start({
      load_pack: () => {
        throw 'внутренняя ошибка';
      },
    });
    expect(container.querySelector('.empty p').textContent).toBe('внутренняя ошибка');
  });

  it('saves an optional switch at once, leaving other groups and profiles', async () => {
    const groups = [
      { id: 'shaders', name: 'Шейдеры', description: '', default: false },
      { id: 'map', name: 'Карта', description: '', default: true },
    ];
    const stored = { other: { x: true }, alpha: { map: false } };
    const { bridge } = await start({
      get_settings: () => ({ ...SETTINGS, optionals: stored }),
      load_pack: () => pack([profile('alpha', { optionals: groups }), profile('other')]),
    });
    fireEvent.click(screen.getByRole('switch', { name: /Шейдеры/ }));
    await settle();
    expect(bridge.calls('save_settings').at(-1).settings.optionals).toEqual({
      other: { x: true },
      alpha: { map: false, shaders: true },
    });
  });

  it.each([
    ['0.2.10', '0.2.9', true],
    ['0.2.9', '0.2.9', false],
    ['0.2.8', '0.2.9', false],
  ])('shows the newer-launcher notice for %s against a running %s: %s', async (offered, running, shown) => {
    const { bridge, container } = await start({
      system_info: () => ({ totalRamMb: 8192, dataDir: '/d', launcherVersion: running }),
      load_pack: () => pack([profile('a')], { launcher: { version: offered, url: 'https://example.invalid/get' } }),
    });
    expect(noticeTexts(container)).toEqual(shown ? [`Вышла новая версия лаунчера — ${offered}`] : []);
    if (shown) {
      fireEvent.click(screen.getByRole('button', { name: 'Скачать' }));
      await settle();
      expect(bridge.calls('plugin:opener|open_url')).toEqual([{ url: 'https://example.invalid/get' }]);
    }
  });
});

describe('App settings saving', () => {
  it('saves five quick keystrokes once, 400 ms after the last', async () => {
    const { bridge } = await start({ load_pack: () => TWO });
    const field = screen.getByPlaceholderText('Ваш ник');
    for (const value of ['A', 'Al', 'Ale', 'Alex', 'Alexa']) {
      fireEvent.change(field, { target: { value } });
      await settle(80);
    }
    expect(field.value).toBe('Alexa');
    expect(bridge.calls('save_settings')).toEqual([]);
    await settle(400 - 80 - 1);
    expect(bridge.calls('save_settings')).toEqual([]);
    await settle(1);
    expect(bridge.calls('save_settings')).toEqual([{ settings: { ...SETTINGS, nickname: 'Alexa' } }]);
  });

  it('cancels a pending save when Play is pressed and saves at once before play', async () => {
    const { bridge } = await start({ load_pack: () => TWO, play: () => new Promise(() => {}) });
    fireEvent.change(screen.getByPlaceholderText('Ваш ник'), { target: { value: 'Alex' } });
    await settle(100);
    fireEvent.click(playButton());
    await settle(1000);
    const order = bridge.log.filter((c) => c.name === 'save_settings' || c.name === 'play');
    expect(order).toEqual([
      { name: 'save_settings', args: { settings: { ...SETTINGS, nickname: 'Alex' } } },
      { name: 'play', args: { profileId: 'alpha', fullCheck: false } },
    ]);
  });

  it.each([
    ['only surrounding spaces', `  ${SETTINGS.packUrl} `, false, null],
    ['a new address', 'http://127.0.0.1:2/index.json', true, null],
    ['a new address whose save failed', 'http://127.0.0.1:2/index.json', true, 'диск полон'],
  ])('after the drawer saves %s, reloads the pack: %s', async (_, packUrl, reloads, failure) => {
    const { bridge, container } = await start({
      load_pack: () => TWO,
      save_settings: () => (failure ? Promise.reject(failure) : null),
    });
    act(() => {
      drawers.settings.onOpenDataDir();
    });
    await act(async () => drawers.settings.onSave({ ...SETTINGS, packUrl }));
    await settle();
    expect(drawers.settings.open).toBe(false);
    expect(bridge.calls('save_settings')).toEqual([{ settings: { ...SETTINGS, packUrl } }]);
    expect(bridge.calls('load_pack')).toHaveLength(reloads ? 2 : 1);
    expect(noticeTexts(container)).toEqual(failure ? [failure] : []);
    expect(bridge.calls('open_folder')).toEqual([{ profileId: null }]);
  });
});

describe('App play flow', () => {
  it('refuses a bad offline nickname before anything runs', async () => {
    const { bridge, container } = await start({
      get_settings: () => ({ ...SETTINGS, nickname: 'ab' }),
      load_pack: () => TWO,
    });
    expect(container.querySelector('label.cell').className).toBe('cell');
    expect(screen.getByText('Введите ник, чтобы играть')).toBeTruthy();
    fireEvent.click(playButton());
    await settle();
    expect(noticeTexts(container)).toEqual(['Ник должен быть длиной от 3 до 16 символов']);
    expect(container.querySelector('label.cell').className).toBe('cell invalid');
    expect(bridge.calls('play')).toEqual([]);
    expect(bridge.calls('save_settings')).toEqual([]);
  });

  it('runs Play: progress, lines emptied, game running, then a natural failure opens the console', async () => {
    const played = deferred();
    const { bridge, container } = await start({ load_pack: () => TWO, play: () => played.promise });
    bridge.emit('game-log', ['старая строка']);
    await settle();
    fireEvent.click(playButton());
    await settle();
    expect(consoleLines()).toEqual([]);
    expect(playButton().textContent).toBe('Отмена');
    expect(screen.getByText('Подготовка')).toBeTruthy();
    bridge.emit('progress', { stage: 'download', text: 'Скачиваю файлы', done: 1, total: 4, doneBytes: 0, totalBytes: 0 });
    await settle();
    expect(container.querySelector('.percent').textContent).toBe('25%');
    fireEvent.click(playButton());
    await settle();
    expect(bridge.calls('cancel_task')).toEqual([{}]);
    expect(playButton().textContent).toBe('Отмена');

    bridge.emit('game-state', { running: true, exitCode: null });
    bridge.emit('game-log', ['[main/INFO]: ready', '']);
    played.resolve(null);
    await settle();
    expect(container.querySelector('.progress')).toBeNull();
    expect(playButton().textContent).toBe('Закрыть игру');
    expect(screen.getByText('В игре')).toBeTruthy();
    expect(consoleLines()).toEqual(['[main/INFO]: ready', '']);

    bridge.emit('game-state', { running: false, exitCode: 3 });
    await settle();
    expect(noticeTexts(container)).toEqual(['Игра завершилась с ошибкой (код 3). Подробности в консоли.']);
    expect(drawers.console.open).toBe(true);
    expect(screen.getByRole('button', { name: 'Консоль игры' }).className).toBe('console-toggle active alert');
    expect(playButton().textContent).toBe('Играть');
    fireEvent.click(screen.getByRole('button', { name: 'Скрыть' }));
    await settle();
    expect(noticeTexts(container)).toEqual([]);
  });

  it('reports no failure for a killed game, but the next natural failure again', async () => {
    const { bridge, container } = await start({ load_pack: () => TWO });
    const run = async () => {
      fireEvent.click(playButton());
      bridge.emit('game-state', { running: true, exitCode: null });
      await settle();
    };
    await run();
    fireEvent.click(playButton());
    await settle();
    expect(bridge.calls('kill_game')).toEqual([{}]);
    bridge.emit('game-state', { running: false, exitCode: 1 });
    await settle();
    expect(noticeTexts(container)).toEqual([]);
    expect(drawers.console.open).toBe(false);

    await run();
    bridge.emit('game-state', { running: false, exitCode: 1 });
    await settle();
    expect(noticeTexts(container)).toEqual(['Игра завершилась с ошибкой (код 1). Подробности в консоли.']);
  });

  it.each([
    ['an end with code 0', 0],
    ['an end without a code', null],
  ])('shows nothing for %s', async (_, exitCode) => {
    const { bridge, container } = await start({ load_pack: () => TWO });
    bridge.emit('game-state', { running: true, exitCode: null });
    bridge.emit('game-state', { running: false, exitCode });
    await settle();
    expect(noticeTexts(container)).toEqual([]);
    expect(drawers.console.open).toBe(false);
  });

  it.each([
    ['Отменено', []],
    ['не удалось скачать http://127.0.0.1/x: HTTP 404 Not Found', ['не удалось скачать http://127.0.0.1/x: HTTP 404 Not Found']],
  ])('shows a play failure %s as %j', async (text, shown) => {
    const { container } = await start({
      load_pack: () => TWO,
      play: () => {
        throw text;
      },
    });
    fireEvent.click(playButton());
    await settle();
    expect(noticeTexts(container)).toEqual(shown);
    expect(playButton().textContent).toBe('Играть');
    expect(container.querySelector('.progress')).toBeNull();
  });

  it('skips play when the save before it fails', async () => {
    const { bridge, container } = await start({ load_pack: () => TWO, save_settings: () => Promise.reject('диск полон') });
    fireEvent.click(playButton());
    await settle();
    expect(bridge.calls('play')).toEqual([]);
    expect(noticeTexts(container)).toEqual(['диск полон']);
  });

  it('runs the full check from the settings drawer', async () => {
    const { bridge } = await start({ load_pack: () => TWO });
    expect(drawers.settings.canRepair).toBe(true);
    act(() => drawers.settings.onRepair());
    await settle();
    expect(bridge.calls('play')).toEqual([{ profileId: 'alpha', fullCheck: true }]);
  });
});

describe('App with an authentication server', () => {
  const AUTH = pack([profile('alpha'), profile('beta')], { auth: { url: 'http://127.0.0.1:9/auth', injector: {} } });

  it('opens the account drawer instead of playing without an account', async () => {
    const { bridge, container } = await start({ load_pack: () => AUTH, account_get: () => null });
    expect(screen.getByTitle('Аккаунт и скин').textContent).toBe('Нет входа' + 'Войти');
    expect(screen.getByText('Войдите в аккаунт, чтобы играть')).toBeTruthy();
    expect(drawers.account.open).toBe(false);
    fireEvent.click(playButton());
    await settle();
    expect(drawers.account.open).toBe(true);
    expect(drawers.account.serverUrl).toBe('http://127.0.0.1:9/auth');
    expect(bridge.calls('play')).toEqual([]);
    expect(noticeTexts(container)).toEqual([]);
  });

  it('asks for the account again and opens the drawer on an expired session', async () => {
    const accounts = [{ name: 'Steve', uuid: 'u1' }, null];
    const { bridge, container } = await start({
      load_pack: () => AUTH,
      account_get: () => accounts.shift(),
      account_textures: () => ({ skin: null, slim: false, cape: null }),
      get_settings: () => ({ ...SETTINGS, nickname: '' }),
      play: () => {
        throw 'Сессия истекла, войди в аккаунт заново';
      },
    });
    expect(screen.getByTitle('Аккаунт и скин').textContent).toBe('Аккаунт' + 'Steve');
    fireEvent.click(playButton());
    await settle();
    expect(bridge.calls('account_get')).toHaveLength(2);
    expect(drawers.account.open).toBe(true);
    expect(drawers.account.account).toBeNull();
    expect(noticeTexts(container)).toEqual(['Сессия истекла, войди в аккаунт заново']);
  });

  it('does not act on the capitalised sign-in text', async () => {
    const { bridge } = await start({
      load_pack: () => AUTH,
      account_get: () => ({ name: 'Steve', uuid: 'u1' }),
      play: () => {
        throw 'Войди в аккаунт, чтобы играть';
      },
    });
    fireEvent.click(playButton());
    await settle();
    expect(bridge.calls('account_get')).toHaveLength(1);
    expect(drawers.account.open).toBe(false);
  });
});

describe('App administration', () => {
  const AUTH = pack([profile('alpha')], { auth: { url: 'http://127.0.0.1:9/auth', injector: {} } });
  const STEVE = { name: 'Steve', uuid: 'u1' };
  const toggle = () => screen.queryByRole('button', { name: /Панель|К игре/ });

  it('shows the panel in place of the stage and the dock, and closes it when a later check says no', async () => {
    const answers = [true, false];
    const { bridge, container } = await start({
      load_pack: () => AUTH,
      account_get: () => STEVE,
      account_textures: () => ({ skin: null, slim: false, cape: null }),
      admin_check: () => answers.shift(),
    });
    fireEvent.click(toggle());
    await settle();
    expect(container.querySelector('.admin')).not.toBeNull();
    expect(container.querySelector('.stage')).toBeNull();
    expect(container.querySelector('.dock')).toBeNull();
    expect(toggle().textContent).toBe('К игре');
    expect(drawers.admin.index.auth.url).toBe('http://127.0.0.1:9/auth');

    await act(async () => drawers.admin.onPackChanged());
    await settle();
    expect(bridge.calls('admin_check')).toHaveLength(2);
    expect(container.querySelector('.admin')).toBeNull();
    expect(container.querySelector('.stage')).not.toBeNull();
    expect(toggle()).toBeNull();
  });

  it.each([
    ['without an account', AUTH, null],
    ['without an authentication server', pack([profile('alpha')]), STEVE],
  ])('offers no panel %s and asks nothing', async (_, loaded, account) => {
    const { bridge } = await start({ load_pack: () => loaded, account_get: () => account, admin_check: () => true });
    expect(bridge.calls('admin_check')).toEqual([]);
    expect(toggle()).toBeNull();
  });

  it('counts a failed check as no administrator', async () => {
    await start({
      load_pack: () => AUTH,
      account_get: () => STEVE,
      account_textures: () => ({ skin: null, slim: false, cape: null }),
      admin_check: () => {
        throw 'сбой';
      },
    });
    expect(toggle()).toBeNull();
  });

  // An administrator's launcher whose update check answers when the test says.
  async function startAdminAwaitingUpdate() {
    const check = deferred();
    const { bridge } = await start({
      load_pack: () => AUTH,
      account_get: () => STEVE,
      account_textures: () => ({ skin: null, slim: false, cape: null }),
      admin_check: () => true,
      'plugin:updater|check': () => check.promise,
      'plugin:updater|download_and_install': () => null,
    });
    return { bridge, check };
  }

  it('restarts after a self-update only once the panel\'s task has ended', async () => {
    const { bridge, check } = await startAdminAwaitingUpdate();
    fireEvent.click(toggle());
    await settle();
    act(() => drawers.admin.onTaskChange(true));
    check.resolve({ version: '0.3.0' });
    await settle();
    expect(bridge.calls('plugin:updater|download_and_install')).toHaveLength(1);
    expect(bridge.calls('plugin:process|restart')).toEqual([]);
    act(() => drawers.admin.onTaskChange(false));
    await settle();
    expect(bridge.calls('plugin:process|restart')).toEqual([{}]);
  });

  it('keeps the restart back while a task of a closed panel runs, whatever the next panel did', async () => {
    const { bridge, check } = await startAdminAwaitingUpdate();
    fireEvent.click(toggle());
    await settle();
    const first = drawers.admin;
    act(() => first.onTaskChange(true)); // "Опубликовать"
    fireEvent.click(toggle()); // "К игре"
    await settle();
    expect(document.querySelector('.admin')).toBeNull();
    fireEvent.click(toggle()); // "Панель" again: a new panel
    await settle();
    const second = drawers.admin;
    act(() => second.onTaskChange(true));
    act(() => second.onTaskChange(false));
    check.resolve({ version: '0.3.0' });
    await settle();
    expect(bridge.calls('plugin:updater|download_and_install')).toHaveLength(1);
    expect(bridge.calls('plugin:process|restart')).toEqual([]);
    act(() => first.onTaskChange(false)); // the publish ends
    await settle();
    expect(bridge.calls('plugin:process|restart')).toEqual([{}]);
  });
});

describe('App console, keys and server', () => {
  it('keeps the last 5000 lines when a batch brings 4990 to 5010', async () => {
    const { bridge } = await start({ load_pack: () => TWO });
    bridge.emit('game-log', Array.from({ length: 4990 }, (_, i) => `a${i}`));
    await settle();
    expect(consoleLines()).toHaveLength(4990);
    const renders = drawers.renders.console;
    bridge.emit('game-log', Array.from({ length: 20 }, (_, i) => `b${i}`));
    await settle();
    // A batch goes to the console's store without rendering the page.
    expect(drawers.renders.console).toBe(renders);
    const lines = consoleLines();
    expect(lines).toHaveLength(5000);
    expect([lines[0], lines.at(-1)]).toEqual(['a10', 'b19']);
    bridge.emit('game-log', ['c0']);
    await settle();
    expect(consoleLines()).toHaveLength(5000);
    expect([consoleLines()[0], consoleLines().at(-1)]).toEqual(['a11', 'c0']);
    act(() => drawers.console.onClear());
    expect(consoleLines()).toEqual([]);
  });

  it('closes the three drawers with Escape', async () => {
    await start({ load_pack: () => pack([profile('a')], { auth: { url: 'http://127.0.0.1:9/' } }), account_get: () => null });
    fireEvent.click(screen.getByTitle('Настройки'));
    fireEvent.click(screen.getByRole('button', { name: 'Консоль игры' }));
    fireEvent.click(screen.getByTitle('Аккаунт и скин'));
    expect([drawers.settings.open, drawers.console.open, drawers.account.open]).toEqual([true, true, true]);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect([drawers.settings.open, drawers.console.open, drawers.account.open]).toEqual([false, false, false]);
  });

  it('polls the server every 30 s and drops answers for a server no longer shown', async () => {
    const answers = [];
    const { bridge, container } = await start({
      load_pack: () => pack([profile('alpha', { server: 'a.example' }), profile('beta', { server: 'b.example' })]),
      server_status: ({ address }) => {
        const d = deferred();
        answers.push({ address, d });
        return d.promise;
      },
    });
    expect(bridge.calls('server_status')).toEqual([{ address: 'a.example' }]);
    expect(container.querySelector('.server-state .dot').className).toBe('dot wait');
    answers[0].d.resolve({ online: 3, max: 20, version: '1.20.1', latencyMs: 41 });
    await settle();
    expect(container.querySelector('.server-state').textContent).toBe('a.example3/20 в игре · 41 мс');
    await settle(30000);
    expect(bridge.calls('server_status')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: /Профиль beta/ }));
    await settle();
    expect(bridge.calls('server_status').at(-1)).toEqual({ address: 'b.example' });
    answers[1].d.reject('сервер не ответил');
    await settle();
    expect(container.querySelector('.server-state .dot').className).toBe('dot wait');
    answers[2].d.reject('сервер не ответил');
    await settle();
    expect(container.querySelector('.server-state').textContent).toBe('b.exampleСервер не отвечает');
    await settle(60000);
    expect(bridge.calls('server_status').map((c) => c.address)).toEqual(['a.example', 'a.example', 'b.example', 'b.example', 'b.example']);
  });

  it('drops a background that arrives after the profile changed', async () => {
    const backgrounds = {};
    const { container } = await start({
      load_pack: () => pack([profile('alpha', { background: 'a.png' }), profile('beta', { background: 'b.png' })]),
      profile_background: ({ profileId }) => {
        backgrounds[profileId] = deferred();
        return backgrounds[profileId].promise;
      },
    });
    fireEvent.click(screen.getByRole('button', { name: /Профиль beta/ }));
    await settle();
    backgrounds.alpha.resolve('data:image/png;base64,QQ==');
    await settle();
    expect(container.querySelector('.backdrop img')).toBeNull();
    backgrounds.beta.resolve('data:image/png;base64,Qg==');
    await settle();
    expect(container.querySelector('.backdrop img').getAttribute('src')).toBe('data:image/png;base64,Qg==');
  });
});

describe('App self-update', () => {
  const UPDATE = { version: '0.3.0' };

  function updater(messages, install = () => null) {
    return {
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': async () => {
        // The page's listener is registered by then, as with the real shell.
        await new Promise((resolve) => setTimeout(resolve, 0));
        for (const message of messages) window.__arvolet.dispatch('update-progress', message);
        return install();
      },
    };
  }

  it('shows no percentage for an update without a length, then restarts', async () => {
    const installed = deferred();
    const { bridge, container } = await start({
      ...updater(
        [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 4096 } }],
        () => installed.promise,
      ),
    });
    expect(noticeTexts(container)).toEqual(['Обновляю лаунчер до 0.3.0. Он перезапустится сам.']);
    expect(container.querySelector('.notice.info').getAttribute('role')).toBe('status');
    installed.resolve(null);
    await settle();
    expect(bridge.calls('plugin:process|restart')).toEqual([{}]);
  });

  it('shows the rounded percentage of an update with a length', async () => {
    const installed = deferred();
    const { container } = await start({
      ...updater(
        [{ event: 'Started', data: { contentLength: 1000 } }, { event: 'Progress', data: { chunkLength: 416 } }],
        () => installed.promise,
      ),
    });
    expect(noticeTexts(container)).toEqual(['Обновляю лаунчер до 0.3.0 — 42%. Он перезапустится сам.']);
  });

  it('shows a failed installation as a warning', async () => {
    const { container } = await start(
      updater([], () => {
        throw 'подпись не сошлась';
      }),
    );
    expect(noticeTexts(container)).toEqual(['Не удалось обновить лаунчер до 0.3.0: подпись не сошлась']);
    expect(container.querySelector('.notice.warn')).toBeTruthy();
  });

  it('only logs a failed check', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { container } = await start({
      'plugin:updater|check': () => {
        throw 'нет сети';
      },
    });
    expect(warn).toHaveBeenCalledWith('Не удалось проверить обновления лаунчера', 'нет сети');
    expect(noticeTexts(container)).toEqual([]);
  });

  it('waits for a running game, shown as В игре, and runs once per page', async () => {
    const { bridge } = await start({ is_game_running: () => true, ...updater([]) });
    expect(screen.getByText('В игре')).toBeTruthy();
    expect(screen.getByText('00:00:00')).toBeTruthy();
    await settle(1000);
    expect(screen.getByText('00:00:01')).toBeTruthy();
    expect(bridge.calls('plugin:updater|check')).toEqual([]);
    bridge.emit('game-state', { running: false, exitCode: null });
    await settle();
    expect(bridge.calls('plugin:updater|check')).toHaveLength(1);
    bridge.emit('game-state', { running: true, exitCode: null });
    bridge.emit('game-state', { running: false, exitCode: null });
    await settle();
    expect(bridge.calls('plugin:updater|check')).toHaveLength(1);
  });

  it('restarts only after a play preparation that runs has ended', async () => {
    const check = deferred();
    const played = deferred();
    const { bridge } = await start({
      load_pack: () => TWO,
      play: () => played.promise,
      ...updater([]),
      'plugin:updater|check': () => check.promise,
    });
    fireEvent.click(playButton());
    await settle();
    check.resolve(UPDATE);
    await settle();
    expect(bridge.calls('plugin:updater|download_and_install')).toHaveLength(1);
    expect(bridge.calls('plugin:process|restart')).toEqual([]);
    played.reject('Отменено');
    await settle();
    expect(bridge.calls('plugin:process|restart')).toEqual([{}]);
  });
});
