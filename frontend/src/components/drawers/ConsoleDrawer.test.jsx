import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createConsoleLines } from '../../lib/consoleLines.js';
import ConsoleDrawer from './ConsoleDrawer.jsx';
import { lineClass } from './lineClass.js';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('lineClass', () => {
  it.each([
    ['[12:00:01] [Render thread/ERROR]: x', 'log-error'],
    ['ERROR at the start', 'log-error'],
    ['ends in FATAL', 'log-error'],
    ['[main/SEVERE] y', 'log-error'],
    ['Caused by: java.lang.NullPointerException', 'log-error'],
    ['\tat net.minecraft.Main.main(Main.java:1)', 'log-error'],
    ['[main/WARN]: y', 'log-warn'],
    ['WARNING: z', 'log-warn'],
    ['ERRORS', null],
    ['WARNINGS', null],
    ['MY_ERROR', null],
    ['ERROR1 and WARN_X', null],
    ['error and warn in lower case', null],
    ['  at not a tab', null],
    ['at x', null],
    ['', null],
    ['WARN then ERROR: the error wins', 'log-error'],
    ['é/ERROR/é', 'log-error'],
  ])('%j → %s', (line, expected) => {
    expect(lineClass(line)).toBe(expected);
  });
});

// A store that publishes at once (no frames in these tests), already
// holding `lines`.
function storeOf(lines = [], max = 5000) {
  const store = createConsoleLines({ max, schedule: (run) => run() });
  store.append(lines);
  return store;
}

function renderConsole(props = {}) {
  const onClose = vi.fn();
  const onClear = vi.fn();
  const { lines = [], max, ...rest } = props;
  const all = { open: true, store: storeOf(lines, max), onClose, onClear, ...rest };
  const view = render(<ConsoleDrawer {...all} />);
  return {
    ...view,
    onClose,
    onClear,
    store: all.store,
    append: (...more) => act(() => all.store.append(more)),
    rerender: (more) => view.rerender(<ConsoleDrawer {...all} {...more} />),
    body: view.container.querySelector('.console-body'),
  };
}

const rows = (container) => [...container.querySelectorAll('.console-body > div')];

// jsdom lays nothing out: the body gets a fixed geometry for the scroll rule.
function giveGeometry(body, { contentHeight, visibleHeight }) {
  Object.defineProperty(body, 'scrollHeight', { configurable: true, get: () => contentHeight() });
  Object.defineProperty(body, 'clientHeight', { configurable: true, value: visibleHeight });
}

describe('ConsoleDrawer', () => {
  it('is a bottom drawer without a backdrop', () => {
    const { container } = renderConsole({ open: false });
    const panel = container.querySelector('.offcanvas');
    expect(panel.className).toBe('offcanvas offcanvas-bottom console-drawer');
    expect(panel.getAttribute('aria-label')).toBe('Консоль игры');
    expect(container.querySelector('.offcanvas-backdrop')).toBeNull();
  });

  it('shows the count with one word for every number, classes, and keeps an empty line high', () => {
    const { container, append } = renderConsole({ lines: ['[main/WARN]: y'] });
    expect(screen.getByText('1 строк')).toBeTruthy();
    append('', 'Exception x');
    expect(screen.getByText('3 строк')).toBeTruthy();
    expect(rows(container).map((e) => [e.className, e.textContent])).toEqual([
      ['log-warn', '[main/WARN]: y'],
      ['', '\u00a0'],
      ['log-error', 'Exception x'],
    ]);
  });

  it('says where the output will appear while there is none', () => {
    renderConsole();
    expect(screen.getByText('0 строк')).toBeTruthy();
    expect(screen.getByText('Здесь появится вывод игры после запуска')).toBeTruthy();
  });

  it.each([
    [[], ''],
    [['a', '', 'b'], 'a\n\nb'],
  ])('copies %j as %j', (lines, text) => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    renderConsole({ lines });
    fireEvent.click(screen.getByText('Копировать'));
    expect(writeText).toHaveBeenCalledWith(text);
  });

  it('copies the lines that have arrived but wait for the next frame', () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const frames = [];
    const store = createConsoleLines({ schedule: (run) => frames.push(run) });
    store.append(['a']);
    act(() => frames.shift()());
    render(<ConsoleDrawer open store={store} onClose={() => {}} onClear={() => {}} />);
    store.append(['b']);
    expect(screen.getByText('1 строк')).toBeTruthy();
    fireEvent.click(screen.getByText('Копировать'));
    expect(writeText).toHaveBeenCalledWith('a\nb');
  });

  it('clears and closes through the App root', () => {
    const { onClear, onClose } = renderConsole({ lines: ['a'] });
    fireEvent.click(screen.getByText('Очистить'));
    fireEvent.click(screen.getByLabelText('Закрыть'));
    expect([onClear.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it('follows the end until scrolled up, and again once back within 40 px', () => {
    const view = renderConsole({ lines: ['1', '2'] });
    giveGeometry(view.body, { contentHeight: () => view.store.current().lines.length * 20, visibleHeight: 100 });
    view.append('3', '4', '5', '6', '7', '8', '9', '10');
    expect(view.body.scrollTop).toBe(200);

    view.body.scrollTop = 50; // 200 - 50 - 100 = 50 px from the end
    fireEvent.scroll(view.body);
    view.append('11');
    expect(view.body.scrollTop).toBe(50);
    view.rerender({ open: false });
    view.rerender({ open: true });
    expect(view.body.scrollTop).toBe(50);

    view.body.scrollTop = 71; // 220 - 71 - 100 = 49: still too far
    fireEvent.scroll(view.body);
    view.append('12');
    expect(view.body.scrollTop).toBe(71);
    view.body.scrollTop = 101; // 240 - 101 - 100 = 39
    fireEvent.scroll(view.body);
    view.append('13');
    expect(view.body.scrollTop).toBe(260);
  });

  it('keeps the elements of kept lines when old ones fall off the front', () => {
    const { container, append, store } = renderConsole({ lines: ['a', 'b', 'c', 'd'], max: 4 });
    const before = rows(container);
    append('e', 'f');
    const after = rows(container);
    expect(after.map((e) => e.textContent)).toEqual(['c', 'd', 'e', 'f']);
    expect(after[0]).toBe(before[2]);
    expect(after[1]).toBe(before[3]);

    const body = container.querySelector('.console-body');
    expect(body).toBe(before[2].parentElement);

    // A frame that keeps no row replaces the body; repeated lines and a
    // clear still show exactly the lines given.
    append('x', 'x', 'x', 'x');
    expect(container.querySelector('.console-body')).not.toBe(body);
    append('y');
    expect(rows(container).map((e) => e.textContent)).toEqual(['x', 'x', 'x', 'y']);
    act(() => store.clear());
    append('x', 'z');
    expect(rows(container).map((e) => e.textContent)).toEqual(['x', 'z']);
  });

  it('draws a flood a few rows a frame, keeping the count, copy and the end in view', () => {
    const frames = [];
    vi.stubGlobal('requestAnimationFrame', (run) => frames.push(run));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const lines = ['a', 'b', '[x/ERROR] c', 'd', 'e', 'f', 'g'];
    const view = renderConsole({ lines, max: 6, rowsPerFrame: 2 });
    giveGeometry(view.body, { contentHeight: () => rows(view.container).length * 20, visibleHeight: 10 });
    const frame = () => act(() => frames.splice(0).forEach((run) => run()));

    expect(screen.getByText('6 строк')).toBeTruthy();
    expect(rows(view.container).map((e) => e.textContent)).toEqual(['b', '[x/ERROR] c']);
    fireEvent.click(screen.getByText('Копировать'));
    expect(writeText).toHaveBeenCalledWith('b\n[x/ERROR] c\nd\ne\nf\ng');
    frame();
    expect(rows(view.container).map((e) => e.textContent)).toEqual(['b', '[x/ERROR] c', 'd', 'e']);
    expect(view.body.scrollTop).toBe(80);
    frame();
    expect(rows(view.container).map((e) => [e.className, e.textContent])).toEqual([
      ['', 'b'],
      ['log-error', '[x/ERROR] c'],
      ['', 'd'],
      ['', 'e'],
      ['', 'f'],
      ['', 'g'],
    ]);
    expect(view.body.scrollTop).toBe(120);
    frame();
    expect(frames).toHaveLength(0);
  });
});
