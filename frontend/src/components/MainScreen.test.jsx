import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import Dock, { AccountCell } from './Dock.jsx';
import EmptyState from './EmptyState.jsx';
import { Hero, ProfileTabs } from './Stage.jsx';
import Ticker from './Ticker.jsx';
import TopBar, { ServerState } from './TopBar.jsx';

afterEach(cleanup);

const dockProps = (over = {}) => ({
  accountSlot: null,
  nickname: 'Steve',
  nicknameInvalid: false,
  onNicknameChange: vi.fn(),
  ramMb: 4096,
  onRamClick: vi.fn(),
  busy: false,
  progress: null,
  gameStartedAt: null,
  now: 0,
  canPlay: true,
  idleHint: 'Готово. Файлы проверятся при запуске',
  consoleOpen: false,
  consoleAlert: false,
  onToggleConsole: vi.fn(),
  onPlay: vi.fn(),
  onCancel: vi.fn(),
  onKill: vi.fn(),
  ...over,
});

describe('Dock', () => {
  it('shows the preparation start as an indeterminate bar without a percentage', () => {
    const progress = { stage: 'start', text: 'Подготовка', done: 0, total: 0, doneBytes: 0, totalBytes: 0 };
    const { container } = render(<Dock {...dockProps({ busy: true, progress })} />);
    const bar = screen.getByRole('progressbar', { name: 'Подготовка игры' });
    expect(bar.className).toBe('progress indeterminate');
    expect(bar.querySelector('.progress-bar').style.width).toBe('0%');
    expect(container.querySelector('.percent')).toBeNull();
    expect(screen.getByText('Подготовка')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Отмена' }).className).toContain('btn-outline-light');
  });

  it('shows a counted download as 30 % and 3 из 10, rounding the percentage down', () => {
    const progress = { stage: 'download', text: 'Скачиваю файлы', done: 3, total: 10, doneBytes: 0, totalBytes: 0 };
    const { container, rerender } = render(<Dock {...dockProps({ busy: true, progress })} />);
    expect(container.querySelector('.percent').textContent).toBe('30%');
    expect(screen.getByText('3 из 10')).toBeTruthy();
    expect(container.querySelector('.progress').className).toBe('progress');
    expect(container.querySelector('.progress-bar').style.width).toBe('30%');
    rerender(<Dock {...dockProps({ busy: true, progress: { ...progress, done: 2, total: 3 } })} />);
    expect(container.querySelector('.percent').textContent).toBe('66%');
  });

  it('caps the bar at 100 % when the backend counts past the total', () => {
    const progress = { stage: 'check', text: 'Проверка', done: 12, total: 10, doneBytes: 0, totalBytes: 0 };
    const { container } = render(<Dock {...dockProps({ busy: true, progress })} />);
    expect(container.querySelector('.progress-bar').style.width).toBe('100%');
  });

  it('shows the measured download speed in the detail', () => {
    let t = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => t);
    const at = (doneBytes) => ({ stage: 'download', text: 'Скачиваю', done: 0, total: 5, doneBytes, totalBytes: 10485760 });
    const { rerender } = render(<Dock {...dockProps({ busy: true, progress: at(0) })} />);
    t = 1000;
    const half = at(524288);
    rerender(<Dock {...dockProps({ busy: true, progress: half })} />);
    expect(screen.getByText('512 КБ из 10.0 МБ · 512 КБ/с')).toBeTruthy();
    // A render without a new progress value (the clock) does not count.
    t = 1500;
    rerender(<Dock {...dockProps({ busy: true, progress: half, now: 5 })} />);
    expect(screen.getByText('512 КБ из 10.0 МБ · 512 КБ/с')).toBeTruthy();
  });

  it('counts a running game and offers to close it', () => {
    const onKill = vi.fn();
    render(<Dock {...dockProps({ gameStartedAt: 1000, now: 1000 + 3725 * 1000, onKill })} />);
    expect(screen.getByText('01:02:05')).toBeTruthy();
    expect(screen.getByText('В игре')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть игру' }));
    expect(onKill).toHaveBeenCalledOnce();
  });

  it('shows 00:00:00 for a clock behind the game start', () => {
    render(<Dock {...dockProps({ gameStartedAt: 5000, now: 1000 })} />);
    expect(screen.getByText('00:00:00')).toBeTruthy();
  });

  it('trims the nickname, marks it invalid and disables Play when it cannot play', () => {
    const onNicknameChange = vi.fn();
    const { container } = render(
      <Dock {...dockProps({ onNicknameChange, nicknameInvalid: true, canPlay: false, idleHint: 'Нет сборки' })} />,
    );
    const field = screen.getByPlaceholderText('Ваш ник');
    expect(field.maxLength).toBe(16);
    fireEvent.change(field, { target: { value: '  Alex ' } });
    expect(onNicknameChange).toHaveBeenCalledWith('Alex');
    expect(container.querySelector('label.cell').className).toBe('cell invalid');
    expect(screen.getByRole('button', { name: 'Играть' }).disabled).toBe(true);
    expect(screen.getByText('Нет сборки')).toBeTruthy();
  });

  it('puts the account slot in place of the player cell', () => {
    render(<Dock {...dockProps({ accountSlot: <AccountCell account={null} avatar={null} onOpen={() => {}} /> })} />);
    expect(screen.queryByPlaceholderText('Ваш ник')).toBeNull();
    expect(screen.getByTitle('Аккаунт и скин').textContent).toBe('Нет входа' + 'Войти');
  });

  it('marks the console toggle', () => {
    render(<Dock {...dockProps({ consoleOpen: true, consoleAlert: true })} />);
    expect(screen.getByRole('button', { name: 'Консоль игры' }).className).toBe('console-toggle active alert');
  });
});

describe('AccountCell', () => {
  it.each([
    ['no account', null, null, '.avatar-icon', 'Нет входа', 'Войти'],
    ['an account without avatar', { name: 'Steve', uuid: 'u' }, null, '.avatar.avatar-empty', 'Аккаунт', 'Steve'],
    ['an account with avatar', { name: 'Steve', uuid: 'u' }, 'data:image/png;base64,AA==', 'img.avatar', 'Аккаунт', 'Steve'],
  ])('%s', (_, account, avatar, picture, caption, value) => {
    const { container } = render(<AccountCell account={account} avatar={avatar} onOpen={() => {}} />);
    expect(container.querySelector(picture)).toBeTruthy();
    expect(container.querySelector('.label').textContent).toBe(caption);
    expect(container.querySelector('.cell-value').textContent).toBe(value);
  });
});

describe('ServerState', () => {
  it.each([
    ['online', { kind: 'online', status: { online: 3, max: 20, version: '1.20.1', latencyMs: 41 } }, 'dot on', 'mc.example:25565' + '3/20 в игре · 41 мс'],
    ['offline', { kind: 'offline' }, 'dot off', 'mc.example:25565' + 'Сервер не отвечает'],
    ['loading', { kind: 'loading' }, 'dot wait', 'mc.example:25565'],
  ])('%s', (_, state, dot, text) => {
    const { container } = render(<ServerState server="mc.example:25565" state={state} offline={false} />);
    expect(container.querySelector('.dot').className).toBe(dot);
    expect(container.firstChild.textContent).toBe(text);
    expect(container.firstChild.title).toBe(state.kind === 'online' ? '1.20.1' : '');
  });

  it('shows the offline copy whatever the server, and nothing without one', () => {
    const { container, rerender } = render(<ServerState server="mc" state={{ kind: 'online', status: {} }} offline />);
    expect(container.textContent).toBe('Нет связи с хостингом — сохранённая копия сборки');
    rerender(<ServerState server={null} state={{ kind: 'none' }} offline={false} />);
    expect(container.textContent).toBe('');
  });
});

describe('TopBar', () => {
  it('shows the pack name, disables reload while busy and offers no panel to a player', () => {
    const onOpenFolder = vi.fn();
    const { container } = render(
      <TopBar
        packName="Зимний сервер"
        server={null}
        serverState={{ kind: 'none' }}
        offline={false}
        now={new Date(2025, 0, 1, 7, 5).getTime()}
        busy
        onReload={() => {}}
        onOpenFolder={onOpenFolder}
        onOpenSettings={() => {}}
        isAdmin={false}
        adminOpen={false}
        onToggleAdmin={() => {}}
      />,
    );
    expect(container.querySelector('.wordmark').textContent).toBe('Зимний сервер/ Arvolet');
    expect(screen.getByText('07:05')).toBeTruthy();
    expect(screen.getByTitle('Обновить сборку').disabled).toBe(true);
    expect(container.querySelector('.tool-text')).toBeNull();
    expect(container.querySelector('header.topbar').hasAttribute('data-arvolet-drag-region')).toBe(true);
    fireEvent.click(screen.getByTitle('Папка игры'));
    expect(onOpenFolder).toHaveBeenCalledOnce();
  });
});

const profile = (over = {}) => ({
  id: 'main',
  title: 'Основная',
  description: '',
  minecraft: '1.20.1',
  loader: 'Fabric 0.16.9',
  mods: 21,
  optionals: [],
  ...over,
});

describe('Hero and tabs', () => {
  it('shows the loader in full on the hero and its first word on the tab', () => {
    const p = profile();
    const pack = { name: 'P', profiles: [p, profile({ id: 'b', title: 'Вторая', mods: 0 })] };
    const { container } = render(
      <>
        <Hero pack={pack} profile={p} position={0} optionals={{}} disabled={false} onToggleOptional={() => {}} />
        <ProfileTabs profiles={pack.profiles} selectedId="main" disabled={false} onSelect={() => {}} />
      </>,
    );
    expect(container.querySelector('.hero-index').textContent).toBe('01 / 02Сборка');
    expect(container.querySelector('.spec').textContent).toBe('Minecraft 1.20.1' + 'Fabric 0.16.9' + '21 мод');
    expect(container.querySelector('.hero-desc')).toBeNull();
    expect(container.querySelector('.side')).toBeNull();
    const tabs = screen.getByRole('navigation', { name: 'Сборки' }).querySelectorAll('.tab');
    expect(tabs[0].className).toBe('tab active');
    expect(tabs[0].getAttribute('aria-current')).toBe('true');
    expect(tabs[1].textContent).toBe('02' + 'Вторая' + '1.20.1 · Fabric');
  });

  it('shows optional groups with their stored value, else their default', () => {
    const onToggleOptional = vi.fn();
    const p = profile({
      description: 'Ваниль+',
      optionals: [
        { id: 'shaders', name: 'Шейдеры', description: 'Тяжёлые', default: false },
        { id: 'map', name: 'Карта', description: '', default: true },
      ],
    });
    const { container } = render(
      <Hero pack={{ profiles: [p] }} profile={p} position={0} optionals={{ map: false }} disabled={false} onToggleOptional={onToggleOptional} />,
    );
    expect(container.querySelector('.side-head').textContent).toBe('Дополнительно2');
    const [shaders, map] = within(container.querySelector('.side')).getAllByRole('switch');
    expect([shaders.checked, map.checked]).toEqual([false, false]);
    expect(container.querySelectorAll('.option small')).toHaveLength(1);
    fireEvent.click(shaders);
    expect(onToggleOptional).toHaveBeenCalledWith('shaders', true);
    expect(container.querySelector('.hero-desc').textContent).toBe('Ваниль+');
  });
});

describe('Ticker', () => {
  it('gives two rows, each with the lines three times, the second hidden', () => {
    const { container } = render(<Ticker text={'Вайп в пятницу\n   \n'} />);
    const rows = container.querySelectorAll('.ticker-track > *');
    expect(rows).toHaveLength(2);
    expect(rows[1].getAttribute('aria-hidden')).toBe('true');
    expect(rows[0].getAttribute('aria-hidden')).toBeNull();
    for (const row of rows) {
      const items = row.querySelectorAll('.ticker-item.label');
      expect([...items].map((i) => i.textContent)).toEqual(['Вайп в пятницу', 'Вайп в пятницу', 'Вайп в пятницу']);
      expect(row.querySelectorAll('.bi-asterisk')).toHaveLength(3);
    }
    expect(container.querySelector('.ticker').title).toBe('Вайп в пятницу\n   \n');
  });
});

describe('EmptyState', () => {
  it.each([
    ['loading', true, null, 'Загрузка', 'Секунду…', null, []],
    ['first run', false, 'Укажи адрес сборки в настройках', 'Первый запуск', 'Нужен адрес сборки', 'Укажи адрес сборки в настройках', ['Открыть настройки']],
    ['an index without profiles', false, null, 'Ошибка', 'Сборка недоступна', 'В сборке пока нет ни одного профиля', ['Открыть настройки', 'Повторить']],
    ['a failed load', false, 'нет связи с http://x: сервер не отвечает', 'Ошибка', 'Сборка недоступна', 'нет связи с http://x: сервер не отвечает', ['Открыть настройки', 'Повторить']],
  ])('%s', (_, loading, error, caption, title, text, buttons) => {
    const { container } = render(<EmptyState loading={loading} error={error} onRetry={() => {}} onSettings={() => {}} />);
    expect(container.querySelector('.hero-index').textContent).toBe(caption);
    expect(container.querySelector('.hero-title').textContent).toBe(title);
    expect(container.querySelector('p')?.textContent ?? null).toBe(text);
    expect(screen.queryAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });
});
