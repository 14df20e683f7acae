import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { SETTINGS, SYSTEM } from '../../test/bridge.js';
import SettingsDrawer from './SettingsDrawer.jsx';
import { memoryMaximum, sliderFill } from './memory.js';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderDrawer(props = {}) {
  const callbacks = { onSave: vi.fn(), onClose: vi.fn(), onOpenDataDir: vi.fn(), onRepair: vi.fn() };
  const all = {
    open: true,
    settings: SETTINGS,
    system: SYSTEM,
    recommendedRamMb: null,
    canRepair: true,
    ...callbacks,
    ...props,
  };
  const view = render(<SettingsDrawer {...all} />);
  const rerender = (more) => view.rerender(<SettingsDrawer {...all} {...more} />);
  return { ...view, ...callbacks, rerender, panel: view.container.querySelector('.offcanvas') };
}

const slider = () => screen.getByRole('slider', { name: 'Память для игры' });

describe('memory', () => {
  it.each([
    [16384, 14848],
    [8192, 6656],
    [3072, 1536],
    [3071, 1024],
    [2048, 1024],
    [0, 1024],
  ])('installed %d MiB gives a maximum of %d', (total, maximum) => {
    expect(memoryMaximum(total)).toBe(maximum);
  });

  it.each([
    [1024, 14848, 0],
    [14848, 14848, 100],
    [7936, 14848, 50],
    [1024, 1024, 0],
  ])('--fill of %d up to %d is %d%%', (shown, maximum, fill) => {
    expect(sliderFill(shown, maximum)).toBe(fill);
  });

  it('puts the slider from 1024 to the maximum in steps of 512 with its fill', () => {
    renderDrawer({ settings: { ...SETTINGS, ramMb: 7936 } });
    expect([slider().min, slider().max, slider().step, slider().value]).toEqual(['1024', '14848', '512', '7936']);
    expect(slider().style.getPropertyValue('--fill')).toBe('50%');
    expect(document.querySelector('.ram-value').textContent).toBe('7.8 ГБ');
    expect(document.querySelector('.range-legend').textContent).toBe('1 ГБиз 16 ГБ');
  });

  it('shows a stored value above the maximum on the label and the slider at the maximum, and keeps it', () => {
    const { onSave } = renderDrawer({ settings: { ...SETTINGS, ramMb: 32768 }, system: { ...SYSTEM, totalRamMb: 8192 } });
    expect(slider().value).toBe('6656');
    expect(slider().style.getPropertyValue('--fill')).toBe('100%');
    expect(document.querySelector('.ram-value').textContent).toBe('32 ГБ');
    fireEvent.click(screen.getByText('Сохранить'));
    expect(onSave.mock.calls[0][0].ramMb).toBe(32768);
  });

  it.each([
    [6144, 'Сборке нужно около 6 ГБ.'],
    [3584, 'Сборке нужно около 3.5 ГБ.'],
    [null, null],
    [0, null],
  ])('the hint for a recommendation of %s', (recommendedRamMb, hint) => {
    renderDrawer({ recommendedRamMb });
    const shown = [...document.querySelectorAll('.form-text')].map((e) => e.textContent).find((t) => t.startsWith('Сборке'));
    expect(shown ?? null).toBe(hint);
  });
});

describe('working copy', () => {
  it('hands back every key with the edits, typed text untrimmed', () => {
    const { onSave } = renderDrawer();
    fireEvent.change(slider(), { target: { value: '6144' } });
    fireEvent.change(screen.getByLabelText('Адрес index.json'), { target: { value: '  http://x/pack/index.json ' } });
    fireEvent.change(screen.getByLabelText('Путь к java.exe'), { target: { value: '/opt/java ' } });
    fireEvent.change(screen.getByLabelText('Дополнительные аргументы'), { target: { value: '-XX:+UseZGC' } });
    fireEvent.click(screen.getByLabelText('Прятать лаунчер, пока идёт игра'));
    fireEvent.click(screen.getByLabelText('Сразу заходить на сервер сборки'));
    fireEvent.click(screen.getByText('Сохранить'));
    expect(onSave).toHaveBeenCalledWith({
      ...SETTINGS,
      ramMb: 6144,
      packUrl: '  http://x/pack/index.json ',
      javaPath: '/opt/java ',
      jvmArgs: '-XX:+UseZGC',
      hideOnLaunch: false,
      autoJoin: false,
    });
  });

  it('starts every opening from the settings given, dropping unsaved edits', () => {
    const { rerender, onSave } = renderDrawer();
    fireEvent.change(screen.getByLabelText('Адрес index.json'), { target: { value: 'edited' } });
    fireEvent.click(screen.getByText('Отмена'));
    rerender({ open: false });
    rerender({ open: true });
    expect(screen.getByLabelText('Адрес index.json').value).toBe(SETTINGS.packUrl);
    expect(onSave).not.toHaveBeenCalled();
  });

  it('takes settings that change while it is open', () => {
    const { rerender } = renderDrawer();
    rerender({ settings: { ...SETTINGS, nickname: 'Alex', packUrl: 'http://other/pack/index.json' } });
    expect(screen.getByLabelText('Адрес index.json').value).toBe('http://other/pack/index.json');
  });

  it('closes without saving from Отмена, the close button and the backdrop', () => {
    const { onClose, onSave, container } = renderDrawer();
    fireEvent.click(screen.getByText('Отмена'));
    fireEvent.click(screen.getByLabelText('Закрыть'));
    fireEvent.click(container.querySelector('.offcanvas-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(onSave).not.toHaveBeenCalled();
  });

  it('offers the repair only when it can run, and shows the version', () => {
    const { onRepair, onOpenDataDir, rerender } = renderDrawer({ canRepair: false });
    const repair = screen.getByText('Проверить все файлы и запустить').closest('button');
    expect(repair.disabled).toBe(true);
    rerender({ canRepair: true });
    fireEvent.click(repair);
    fireEvent.click(screen.getByText('Папка лаунчера'));
    expect([onRepair.mock.calls.length, onOpenDataDir.mock.calls.length]).toEqual([1, 1]);
    expect(screen.getByText('v0.2.1')).toBeTruthy();
  });
});

describe('drawer visibility', () => {
  it('goes shown, hiding for 350 ms, hidden; reopening while hiding cancels the step', () => {
    vi.useFakeTimers();
    const { panel, container, rerender } = renderDrawer({ open: false });
    const backdrop = container.querySelector('.offcanvas-backdrop');
    const state = () => [panel.className, panel.getAttribute('aria-hidden'), backdrop.className, backdrop.hidden];
    expect(state()).toEqual(['offcanvas offcanvas-end settings-drawer', 'true', 'offcanvas-backdrop fade', true]);

    rerender({ open: true });
    expect(state()).toEqual(['offcanvas offcanvas-end show settings-drawer', 'false', 'offcanvas-backdrop fade show', false]);

    rerender({ open: false });
    expect(state()).toEqual(['offcanvas offcanvas-end show hiding settings-drawer', 'true', 'offcanvas-backdrop fade', false]);
    act(() => vi.advanceTimersByTime(300));
    rerender({ open: true });
    act(() => vi.advanceTimersByTime(100));
    expect(panel.className).toBe('offcanvas offcanvas-end show settings-drawer');

    rerender({ open: false });
    act(() => vi.advanceTimersByTime(349));
    expect(panel.className).toContain('hiding');
    act(() => vi.advanceTimersByTime(1));
    expect(state()).toEqual(['offcanvas offcanvas-end settings-drawer', 'true', 'offcanvas-backdrop fade', true]);
  });
});
