import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installBridge } from '../../test/bridge.js';
import AdminPanel from './AdminPanel.jsx';
import { ramFieldText, ramFromField, rowLoader } from './tables.js';

const row = (id, over = {}) => ({ id, title: `Сборка ${id}`, minecraft: '1.20.1', loader: 'Fabric', local: true, published: false, ...over });
const adminPack = (id, over = {}) => ({
  id,
  title: `Сборка ${id}`,
  description: '',
  minecraft: '1.20.1',
  loader: 'fabric',
  versionId: null,
  server: null,
  recommendedRamMb: null,
  rules: {},
  modrinth: {},
  ...over,
});
const details = (id, over = {}) => ({ pack: adminPack(id), published: false, content: [], entries: [], ...over });
const entry = (name, dir, rule = 'sync') => ({ name, dir, size: 2048, files: dir ? 3 : 1, rule });
const mod = (name, modrinth = null) => ({ path: `mods/${name}`, folder: 'mods', name, size: 4096, modrinth });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  for (let i = 0; i < 6; i += 1) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

// A panel over a small backend: `packs` the local packs by id with their
// details; `server` the rows that exist only on the server.
function backend(packs = {}, server = []) {
  const state = { packs: { ...packs } };
  const handlers = {
    admin_list: () => [
      ...Object.values(state.packs).map((d) => row(d.pack.id, { title: d.pack.title, published: d.published })),
      ...server,
    ],
    admin_get: ({ id }) => {
      if (!state.packs[id]) throw `нет сборки ${id}`;
      return state.packs[id];
    },
  };
  return { state, handlers };
}

async function open(handlers, props = {}) {
  const bridge = installBridge(handlers);
  const onPackChanged = vi.fn(async () => {});
  const view = render(<AdminPanel index={{ name: 'Индекс', message: '' }} onPackChanged={onPackChanged} {...props} />);
  await settle();
  return { bridge, onPackChanged, ...view };
}

// Buttons by their text or label: the accessible-name queries are slow on a loaded machine.
function button(name, scope = document) {
  const found = [...scope.querySelectorAll('button')].find(
    (b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name,
  );
  if (!found) throw new Error(`no button ${name}`);
  return found;
}
const saveDescription = () => button('Сохранить', document.querySelector('.admin-form'));
const saveIndex = () => document.querySelector('.admin-meta button[type="submit"]');
const statusLine = (container) => container.querySelector('.admin-main .admin-status-line');
const rowTexts = (container) =>
  [...container.querySelectorAll('.admin-pack')].map((b) => [...b.children].map((c) => c.textContent));

describe('pack list', () => {
  it('names loaders by the table, else by the text before the space, with the three statuses', async () => {
    const { container } = await open({
      admin_list: () => [
        row('a', { loader: 'Neoforge', published: true }),
        row('b', { loader: 'Vanilla' }),
        row('c', { loader: 'Fabric 0.16.5', local: false, published: true }),
      ],
      admin_get: ({ id }) => details(id),
    });
    expect(rowTexts(container)).toEqual([
      ['Сборка a', '1.20.1 · NeoForge', 'Опубликована'],
      ['Сборка b', '1.20.1 · Без модов', 'Черновик'],
      ['Сборка c', '1.20.1 · Fabric', 'Только на сервере'],
    ]);
    const statuses = [...container.querySelectorAll('.admin-status')].map((s) => s.classList.contains('on'));
    expect(statuses).toEqual([true, false, true]);
  });

  // Its meta.json does not read: still the author's local pack, never one
  // "only on the server"; the view names the file and says what a delete takes.
  it('shows a damaged pack as local and damaged, with its file, and deletes it only knowingly', async () => {
    const damage = 'ошибка в /d/admin/mine/meta.json: unexpected \'}\'; expected a string key at line 13 column 1';
    const list = [row('mine', { title: 'Моя', local: true, published: true, damaged: damage })];
    const { bridge, container } = await open({
      admin_list: () => list,
      admin_delete: () => {
        list.length = 0;
        return null;
      },
    });
    expect(rowTexts(container)).toEqual([['Моя', '1.20.1 · Fabric', 'Повреждена']]);
    expect(bridge.calls('admin_get')).toEqual([]);
    const view = container.querySelector('.admin-empty');
    expect(view.textContent).not.toContain('Её опубликовали не из этой панели');
    expect(view.querySelector('.admin-damage').textContent).toBe(damage);
    expect(view.textContent).toContain('Удаление сотрёт всю папку сборки на этом компьютере');
    expect(view.textContent).toContain('и уберёт её с сервера');
    fireEvent.click(button('Проверить снова'));
    await settle();
    expect(bridge.calls('admin_list')).toHaveLength(2);
    fireEvent.click(button('Удалить'));
    expect(bridge.calls('admin_delete')).toEqual([]);
    fireEvent.click(button('Точно удалить'));
    await settle();
    expect(bridge.calls('admin_delete')).toEqual([{ id: 'mine' }]);
  });

  it.each([
    ['Neoforge', 'NeoForge'],
    ['quilt', 'Quilt'],
    ['Forge 47.2.0', 'Forge'],
    ['Something', 'Something'],
  ])('rowLoader(%s) is %s', (text, shown) => expect(rowLoader(text)).toBe(shown));
});

describe('selection', () => {
  const twoPacks = () => {
    const { state, handlers } = backend({ alpha: details('alpha'), beta: details('beta') });
    handlers.admin_versions = () => ['1.21.1', '1.20.1'];
    handlers.admin_create = ({ pack }) => {
      state.packs.gamma = details('gamma', { pack: adminPack('gamma', { title: pack.title }) });
      return state.packs.gamma.pack;
    };
    handlers.admin_delete = ({ id }) => {
      delete state.packs[id];
      return null;
    };
    return handlers;
  };

  it('opens the first entry, then a new pack after its creation', async () => {
    const { bridge, container } = await open(twoPacks());
    expect(bridge.calls('admin_get')).toEqual([{ id: 'alpha' }]);
    expect(container.querySelector('.admin-title').textContent).toBe('Сборка alpha');

    fireEvent.click(button('Новая'));
    await settle();
    fireEvent.change(container.querySelector('#new-pack-title'), { target: { value: 'Моя' } });
    fireEvent.click(button('Quilt'));
    fireEvent.click(button('Создать'));
    await settle();
    expect(bridge.calls('admin_create')).toEqual([{ pack: { title: 'Моя', minecraft: '1.21.1', loader: 'quilt' } }]);
    expect(container.querySelector('.admin-pack.active .name').textContent).toBe('Моя');
    expect(container.querySelector('.admin-title').textContent).toBe('Моя');
    expect(statusLine(container).textContent).toContain('Сборка «Моя» создана. Добавь моды и опубликуй.');
  });

  it('opens no pack after a deletion, then the first entry again', async () => {
    const { bridge, container, onPackChanged } = await open(twoPacks());
    fireEvent.click(container.querySelectorAll('.admin-pack')[1]);
    await settle();
    fireEvent.click(button('Удалить'));
    fireEvent.click(button('Точно удалить'));
    await settle();
    expect(bridge.calls('admin_delete')).toEqual([{ id: 'beta' }]);
    expect(onPackChanged).toHaveBeenCalled();
    expect(bridge.calls('admin_get').map((a) => a.id)).toEqual(['alpha', 'beta', 'alpha']);
    expect(container.querySelector('.admin-pack.active .name').textContent).toBe('Сборка alpha');
    expect(statusLine(container).textContent).toContain('Сборка «Сборка beta» удалена');
  });

  it('returns to "Собери сборку" after deleting the only pack, a server-only one only after the confirmation', async () => {
    const server = [row('old', { title: 'Старая', local: false, published: true })];
    const { handlers } = backend({}, server);
    handlers.admin_delete = () => {
      server.length = 0;
      return null;
    };
    const { bridge, container } = await open(handlers);
    expect(container.querySelector('.admin-empty').textContent).toContain('Её опубликовали не из этой панели');
    fireEvent.click(button('Удалить'));
    expect(bridge.calls('admin_delete')).toEqual([]);
    fireEvent.click(button('Нет'));
    fireEvent.click(button('Удалить'));
    fireEvent.click(button('Точно удалить'));
    await settle();
    expect(bridge.calls('admin_delete')).toEqual([{ id: 'old' }]);
    expect(container.querySelector('.admin-title').textContent).toBe('Собери сборку');
    expect(screen.getByText('Сборок пока нет — создай первую')).toBeTruthy();
  });
});

describe('status line', () => {
  it('shows the label, then the progress text, bytes with "из" and a moving bar only without a total', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    const publishing = deferred();
    handlers.admin_publish = () => publishing.promise;
    const { bridge, container } = await open(handlers);
    fireEvent.click(button('Опубликовать'));
    await settle();
    const line = () => statusLine(container);
    const bar = () => line().querySelector('.progress');
    expect(line().textContent).toBe('Публикую');
    expect(bar().classList.contains('indeterminate')).toBe(true);
    expect(button('Опубликовать').disabled).toBe(true);

    act(() => bridge.emit('admin-progress', { text: 'Сверяю с сервером', done: 0, total: 0 }));
    expect(line().textContent).toBe('Сверяю с сервером');
    expect(bar().classList.contains('indeterminate')).toBe(true);

    act(() => bridge.emit('admin-progress', { text: 'Загружаю на сервер 2 файлов', done: 512, total: 2048 }));
    expect(line().textContent).toBe('Загружаю на сервер 2 файлов 512 Б из 2.0 КБ');
    expect(bar().classList.contains('indeterminate')).toBe(false);
    expect(bar().querySelector('.progress-bar').style.width).toBe('25%');

    publishing.resolve(null);
    await settle();
    expect(line().textContent).toContain('Опубликовано. Друзья увидят изменения');
    expect(line().getAttribute('role')).toBe('status');
    fireEvent.click(button('Скрыть'));
    expect(statusLine(container)).toBeNull();
  });

  it('shows a refusal unchanged as an alert', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    handlers.admin_publish = () => {
      throw 'Сейчас идёт другая задача';
    };
    const { container } = await open(handlers);
    fireEvent.click(button('Опубликовать'));
    await settle();
    expect(statusLine(container).classList.contains('error')).toBe(true);
    expect(statusLine(container).getAttribute('role')).toBe('alert');
    expect(statusLine(container).textContent).toContain('Сейчас идёт другая задача');
  });
});

describe('reload', () => {
  // The pack can no longer be read after the action: nothing of it stays up.
  it.each([
    ['a save', (handlers) => (handlers.admin_save = () => null), () => fireEvent.click(saveDescription())],
    ['a publish', (handlers) => (handlers.admin_publish = () => null), () => fireEvent.click(button('Опубликовать'))],
  ])('after %s whose reload fails shows the error alone', async (_, answer, act_) => {
    const { handlers } = backend({ alpha: details('alpha') });
    answer(handlers);
    const { bridge, container } = await open(handlers);
    fireEvent.click(button('Описание'));
    expect(container.querySelector('.admin-head')).not.toBeNull();
    bridge.handlers.admin_get = () => {
      throw 'не удалось прочитать meta.json';
    };
    act_();
    await settle();
    expect(container.querySelector('.admin-head')).toBeNull();
    expect(container.querySelector('.admin-tabs')).toBeNull();
    expect(container.querySelector('.admin-main .admin-form')).toBeNull();
    expect(statusLine(container).classList.contains('error')).toBe(true);
    expect(statusLine(container).textContent).toContain('не удалось прочитать meta.json');
  });
});

describe('tasks', () => {
  // A publish goes on after its panel closed; the panel opened next must not
  // report the end of its own short action as the end of every task.
  it('reports each action, also one that outlives its panel', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    const publishing = deferred();
    handlers.admin_publish = () => publishing.promise;
    handlers.admin_save = () => null;
    const onTaskChange = vi.fn();
    const first = await open(handlers, { onTaskChange });
    fireEvent.click(button('Опубликовать'));
    await settle();
    first.unmount();
    await open(handlers, { onTaskChange });
    fireEvent.click(button('Описание'));
    fireEvent.click(saveDescription());
    await settle();
    expect(onTaskChange.mock.calls).toEqual([[true], [true], [false]]);
    publishing.resolve(null);
    await settle();
    expect(onTaskChange.mock.calls).toEqual([[true], [true], [false], [false]]);
  });
});

describe('content', () => {
  it('adds three files one after another; a refused second leaves only its text and no success', async () => {
    const { state, handlers } = backend({ alpha: details('alpha') });
    const names = [];
    handlers.admin_add_file = ({ headers, body }) => {
      const name = decodeURIComponent(headers['x-name']);
      expect(decodeURIComponent(headers['x-pack'])).toBe('alpha');
      expect(body.byteLength).toBeGreaterThan(0);
      if (name === 'notes.txt') throw `${name}: сюда можно кидать моды (.jar), текстуры и шейдеры (.zip)`;
      names.push(name);
      state.packs.alpha = { ...state.packs.alpha, content: names.map((n) => mod(n)) };
      return 'mods';
    };
    const { container } = await open(handlers);
    const files = [new File(['a'], 'a.jar'), new File(['b'], 'notes.txt'), new File(['c'], 'c.jar')];
    fireEvent.change(screen.getByTestId('admin-files'), { target: { files } });
    await settle();
    expect(names).toEqual(['a.jar', 'c.jar']);
    expect([...container.querySelectorAll('.content-row .title')].map((t) => t.textContent)).toEqual(['a.jar', 'c.jar']);
    const line = statusLine(container);
    expect(line.classList.contains('error')).toBe(true);
    expect(line.querySelector('span').textContent).toBe('notes.txt: сюда можно кидать моды (.jar), текстуры и шейдеры (.zip)');
  });

  // The pack went away meanwhile: the reload fails, yet the refused files are still named.
  it.each([
    { names: ['a.jar', 'c.jar'], text: 'нет сборки alpha' },
    { names: ['a.jar', 'notes.txt', 'c.jar'], text: 'notes.txt: сюда нельзя\nнет сборки alpha' },
  ])('names the refused files beside a failed reload: $names', async ({ names, text }) => {
    const { state, handlers } = backend({ alpha: details('alpha') });
    handlers.admin_add_file = ({ headers }) => {
      const name = decodeURIComponent(headers['x-name']);
      delete state.packs.alpha;
      if (name === 'notes.txt') throw `${name}: сюда нельзя`;
      return 'mods';
    };
    const { container } = await open(handlers);
    const files = names.map((n) => new File(['x'], n));
    fireEvent.change(screen.getByTestId('admin-files'), { target: { files } });
    await settle();
    const line = statusLine(container);
    expect(line.classList.contains('error')).toBe(true);
    expect(line.querySelector('span').textContent).toBe(text);
    expect(container.querySelector('.content-row')).toBeNull(); // the pack is closed, as after a failed load
  });

  it('adds dropped files while an action runs, and marks a drag only with a pack open', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    const saving = deferred();
    handlers.admin_save = () => saving.promise;
    handlers.admin_add_file = () => 'mods';
    const { bridge, container } = await open(handlers);
    const main = container.querySelector('.admin-main');
    fireEvent.click(button('Описание'));
    fireEvent.click(saveDescription());
    await settle();
    fireEvent.dragOver(main, { dataTransfer: { files: [] } });
    expect(main.classList.contains('dragging')).toBe(true);
    expect(screen.getByText('Отпусти, чтобы добавить моды, текстуры или шейдеры')).toBeTruthy();
    fireEvent.drop(main, { dataTransfer: { files: [new File(['x'], 'x.jar')] } });
    await settle();
    expect(main.classList.contains('dragging')).toBe(false);
    expect(bridge.calls('admin_add_file')).toHaveLength(1);
    saving.resolve(null);
    await settle();
  });

  it('sets no drag mark and adds nothing without an open pack', async () => {
    const { bridge, container } = await open({ admin_list: () => [] });
    const main = container.querySelector('.admin-main');
    fireEvent.dragOver(main, { dataTransfer: { files: [] } });
    fireEvent.drop(main, { dataTransfer: { files: [new File(['x'], 'x.jar')] } });
    await settle();
    expect(main.classList.contains('dragging')).toBe(false);
    expect(bridge.calls('admin_add_file')).toEqual([]);
  });

  it('offers "strict" for folders only and saves a changed rule', async () => {
    const { state, handlers } = backend({
      alpha: details('alpha', { entries: [entry('config', true), entry('options.txt', false)] }),
    });
    handlers.admin_save = ({ pack }) => {
      state.packs.alpha = { ...state.packs.alpha, pack };
      return null;
    };
    const { bridge } = await open(handlers);
    const options = (name) => [...screen.getByLabelText(`Правило для ${name}`).options].map((o) => o.value);
    expect(options('config')).toEqual(['strict', 'sync', 'once', 'optional', 'skip']);
    expect(options('options.txt')).toEqual(['sync', 'once', 'optional', 'skip']);
    fireEvent.change(screen.getByLabelText('Правило для config'), { target: { value: 'strict' } });
    await settle();
    expect(bridge.calls('admin_save')[0].pack.rules).toEqual({ config: 'strict' });
    expect(screen.getByText('3 файла · 2.0 КБ')).toBeTruthy();
  });

  it('opens the import drawer with nothing chosen when every scanned entry is skipped', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    handlers['plugin:dialog|open'] = () => '/home/me/.minecraft';
    handlers.admin_scan = () => [entry('saves', true, 'skip'), entry('logs', true, 'skip')];
    const { bridge } = await open(handlers);
    fireEvent.click(button('Импорт из папки .minecraft'));
    await settle();
    expect(bridge.calls('plugin:dialog|open')).toEqual([
      { directory: true, title: 'Папка .minecraft или сборки, где всё настроено' },
    ]);
    const drawer = screen.getByLabelText('Импорт из папки');
    expect(drawer.classList.contains('show')).toBe(true);
    expect(within(drawer).getAllByRole('checkbox').map((c) => c.checked)).toEqual([false, false]);
    expect(within(drawer).getByText('Выбрано: 0')).toBeTruthy();
    expect(button('Импортировать', drawer).disabled).toBe(true);
  });

  it('imports the ticked names in the order they were ticked', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    handlers['plugin:dialog|open'] = () => '/game';
    handlers.admin_scan = () => [entry('config', true), entry('options.txt', false), entry('saves', true, 'skip')];
    handlers.admin_import = () => null;
    const { bridge, container } = await open(handlers);
    fireEvent.click(button('Импорт из папки .minecraft'));
    await settle();
    const drawer = screen.getByLabelText('Импорт из папки');
    fireEvent.click(within(drawer).getByLabelText(/config/));
    fireEvent.click(within(drawer).getByLabelText(/saves/));
    fireEvent.click(within(drawer).getByLabelText(/config/));
    fireEvent.click(button('Импортировать', drawer));
    await settle();
    expect(bridge.calls('admin_import')).toEqual([{ id: 'alpha', source: '/game', names: ['options.txt', 'saves', 'config'] }]);
    expect(drawer.getAttribute('aria-hidden')).toBe('true');
    expect(statusLine(container).textContent).toContain('Импортировано: options.txt, saves, config');
  });
});

describe('modrinth', () => {
  const hit = (projectId, over = {}) => ({ projectId, title: `Мод ${projectId}`, description: '', iconUrl: '', downloads: 1500, added: false, ...over });

  it('searches with an empty query on every kind switch and names the loader only for mods', async () => {
    const { handlers } = backend({ alpha: details('alpha') });
    handlers.admin_modrinth_search = () => [];
    const { bridge, container } = await open(handlers);
    fireEvent.click(button('Modrinth'));
    await settle();
    const info = () => [...container.querySelectorAll('p')].find((p) => p.textContent.startsWith('Показываю')).textContent;
    expect(info()).toBe('Показываю только то, что подходит к Minecraft 1.20.1 и Fabric. Обязательные зависимости добавятся сами.');
    fireEvent.change(screen.getByPlaceholderText('Поиск под Minecraft 1.20.1'), { target: { value: 'sodium' } });
    fireEvent.click(button('Шейдеры'));
    await settle();
    expect(info()).toBe('Показываю только то, что подходит к Minecraft 1.20.1. Обязательные зависимости добавятся сами.');
    expect(screen.getByPlaceholderText('Поиск под Minecraft 1.20.1').value).toBe('sodium');
    fireEvent.click(button('Искать'));
    await settle();
    expect(bridge.calls('admin_modrinth_search')).toEqual([
      { id: 'alpha', query: '', kind: 'mod' },
      { id: 'alpha', query: '', kind: 'shader' },
      { id: 'alpha', query: 'sodium', kind: 'shader' },
    ]);
    expect(screen.getByText('Ничего не нашлось')).toBeTruthy();
  });

  it('shows "В сборке" once the reloaded pack has the project', async () => {
    const { state, handlers } = backend({ alpha: details('alpha') });
    handlers.admin_modrinth_search = () => [hit('P1'), hit('P2', { added: true })];
    handlers.admin_modrinth_add = ({ projectId }) => {
      const modrinth = { 'mods/one.jar': { projectId, title: 'Мод P1', version: '1.0' }, 'mods/dep.jar': { projectId: 'D', title: 'Зависимость', version: '2' } };
      state.packs.alpha = { ...state.packs.alpha, pack: adminPack('alpha', { modrinth }) };
      return ['Мод P1', 'Зависимость'];
    };
    const { bridge, container } = await open(handlers);
    fireEvent.click(button('Modrinth'));
    await settle();
    const rows = () => [...container.querySelectorAll('.hit-row')].map((r) => r.lastChild.textContent);
    expect(rows()).toEqual(['Добавить', 'В сборке']);
    fireEvent.click(button('Добавить'));
    await settle();
    expect(bridge.calls('admin_modrinth_add')).toEqual([{ id: 'alpha', projectId: 'P1' }]);
    expect(rows()).toEqual(['В сборке', 'В сборке']);
    expect(bridge.calls('admin_modrinth_search')).toHaveLength(1);
    expect(statusLine(container).textContent).toContain('Добавлено: Мод P1, Зависимость');
  });
});

describe('new pack drawer', () => {
  it('offers only "Загружаю список…" and keeps "Создать" disabled while the versions load', async () => {
    const versions = deferred();
    const { bridge } = await open({ admin_list: () => [], admin_versions: () => versions.promise });
    fireEvent.click(button('Новая сборка'));
    await settle();
    const drawer = screen.getByLabelText('Новая сборка', { selector: '.offcanvas' });
    fireEvent.change(within(drawer).getByLabelText('Название'), { target: { value: 'Моя' } });
    const choice = within(drawer).getByLabelText('Версия Minecraft');
    expect([...choice.options].map((o) => o.textContent)).toEqual(['Загружаю список…']);
    expect(button('Создать', drawer).disabled).toBe(true);
    versions.resolve(['1.21.1', '1.20.1']);
    await settle();
    expect(choice.value).toBe('1.21.1');
    expect(button('Создать', drawer).disabled).toBe(false);
    expect(bridge.calls('admin_versions')).toHaveLength(1);
  });

  it('shows the progress while creating and stays open with the failure in the panel', async () => {
    const creating = deferred();
    const { bridge, container } = await open({
      admin_list: () => [],
      admin_versions: () => ['1.21.1'],
      admin_create: () => creating.promise,
    });
    fireEvent.click(button('Новая'));
    await settle();
    const drawer = screen.getByLabelText('Новая сборка', { selector: '.offcanvas' });
    fireEvent.change(within(drawer).getByLabelText('Название'), { target: { value: 'Моя' } });
    fireEvent.click(button('Создать', drawer));
    await settle();
    expect(drawer.querySelector('[role=status]').textContent).toBe('Создаю…');
    act(() => bridge.emit('admin-progress', { text: 'Готовлю Java для установщика', done: 0, total: 0 }));
    expect(drawer.querySelector('[role=status]').textContent).toBe('Готовлю Java для установщика');
    expect(within(drawer).getByLabelText('Закрыть').disabled).toBe(true);
    creating.reject('нет такой версии Minecraft');
    await settle();
    expect(drawer.classList.contains('show')).toBe(true);
    expect(statusLine(container).textContent).toContain('нет такой версии Minecraft');
  });
});

describe('forms', () => {
  it('stores memory in MiB: 2.5 → 2560, empty → null; shows 3072 as 3', async () => {
    expect(ramFromField('2.5')).toBe(2560);
    expect(ramFromField('')).toBeNull();
    expect(ramFieldText(3072)).toBe('3');
    expect(ramFieldText(null)).toBe('');
    const { handlers } = backend({ alpha: details('alpha', { pack: adminPack('alpha', { recommendedRamMb: 3072 }) }) });
    handlers.admin_save = () => null;
    const { bridge } = await open(handlers);
    fireEvent.click(button('Описание'));
    const ram = screen.getByLabelText('Рекомендуемая память, ГБ');
    expect(ram.value).toBe('3');
    fireEvent.change(ram, { target: { value: '2.5' } });
    fireEvent.change(screen.getByLabelText('Адрес сервера'), { target: { value: 'mc.example.org' } });
    fireEvent.click(saveDescription());
    await settle();
    fireEvent.change(ram, { target: { value: '' } });
    fireEvent.click(saveDescription());
    await settle();
    const saved = bridge.calls('admin_save').map((a) => a.pack);
    expect(saved.map((p) => [p.recommendedRamMb, p.server])).toEqual([
      [2560, 'mc.example.org'],
      [null, null],
    ]);
  });

  it('saves the index, reloads the pack and reads "Сохранено" for two seconds', async () => {
    const { bridge, onPackChanged } = await open({ admin_list: () => [], admin_set_meta: () => null });
    fireEvent.change(screen.getByPlaceholderText('Название в шапке'), { target: { value: 'Наш сервер' } });
    fireEvent.click(saveIndex());
    await settle();
    expect(bridge.calls('admin_set_meta')).toEqual([{ name: 'Наш сервер', message: '' }]);
    expect(onPackChanged).toHaveBeenCalledTimes(1);
    expect(button('Сохранено')).toBeTruthy();
    await settle(1999);
    expect(button('Сохранено')).toBeTruthy();
    await settle(1);
    expect(saveIndex().textContent).toBe('Сохранить');
  });
});
