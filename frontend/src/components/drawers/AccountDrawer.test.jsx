import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installBridge } from '../../test/bridge.js';
import { ENCODED_PNG, PNG_MAGIC, installImages } from '../../test/images.js';
import AccountDrawer from './AccountDrawer.jsx';

// The 3-D preview needs WebGL: here it reports what it was given.
const preview = vi.hoisted(() => ({ mounts: 0, props: null }));
vi.mock('./SkinPreview.jsx', async () => {
  const { useEffect } = await import('react');
  return {
    default: function SkinPreview(props) {
      preview.props = props;
      useEffect(() => {
        preview.mounts += 1;
      }, []);
      return <canvas className="skin-canvas" />;
    },
  };
});

const ACCOUNT = { name: 'Steve', uuid: '0123456789abcdef0123456789abcdef' };
const SKIN = 'data:image/png;base64,iVBORw0KGgo=';
const TEXTURES = { skin: SKIN, slim: true, cape: 'data:image/png;base64,iVBO' };

let images;
beforeEach(() => {
  preview.mounts = 0;
  preview.props = null;
  images = installImages();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function settle() {
  for (let i = 0; i < 6; i += 1) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

function renderDrawer(handlers = {}, props = {}) {
  const bridge = installBridge(handlers);
  const callbacks = { onAccountChange: vi.fn(), onTexturesChange: vi.fn(), onClose: vi.fn() };
  const all = { open: true, serverUrl: 'http://127.0.0.1:9/auth', account: null, textures: null, ...callbacks, ...props };
  const view = render(<AccountDrawer {...all} />);
  return { ...view, bridge, ...callbacks, rerender: (more) => view.rerender(<AccountDrawer {...all} {...more} />) };
}

const type = (label, value) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const submit = () => fireEvent.submit(document.querySelector('form'));

describe('sign-in form', () => {
  it('trims the nickname on every keystroke and signs in with it', async () => {
    const { bridge, onAccountChange } = renderDrawer({ account_login: () => ACCOUNT });
    expect(document.querySelector('.offcanvas-title').textContent).toBe('Аккаунт');
    expect(screen.getByLabelText('Ник').maxLength).toBe(16);
    type('Ник', '  Steve ');
    expect(screen.getByLabelText('Ник').value).toBe('Steve');
    type('Пароль', ' secret ');
    submit();
    await settle();
    expect(bridge.calls('account_login')).toEqual([{ username: 'Steve', password: ' secret ' }]);
    expect(onAccountChange).toHaveBeenCalledWith(ACCOUNT);
    expect(screen.getByLabelText('Пароль').value).toBe('');
    expect(screen.getByText('Сервер: http://127.0.0.1:9/auth')).toBeTruthy();
  });

  it('shows the server text unchanged and is busy meanwhile', async () => {
    const answer = deferred();
    const { onAccountChange } = renderDrawer({ account_login: () => answer.promise });
    type('Ник', 'Steve');
    type('Пароль', 'wrong');
    submit();
    await settle();
    const button = screen.getByText('Секунду…');
    expect(button.disabled).toBe(true);
    answer.reject('Неверный ник или пароль');
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Неверный ник или пароль');
    expect(screen.getByText('Войти').disabled).toBe(false);
    expect(screen.getByLabelText('Пароль').value).toBe('wrong');
    expect(onAccountChange).not.toHaveBeenCalled();
  });

  it('registers with an invite code, an empty one sent as null', async () => {
    const { bridge, onAccountChange } = renderDrawer({ account_register: () => ACCOUNT });
    fireEvent.click(screen.getByText('Регистрация'));
    expect(screen.getByText('Латиница, цифры и _, от 3 до 16 символов. Сменить потом нельзя.')).toBeTruthy();
    expect(screen.getByLabelText('Пароль').autocomplete).toBe('new-password');
    expect(screen.getByLabelText('Код приглашения').placeholder).toBe('Если админ его выдал');
    type('Ник', 'Alex');
    type('Пароль', 'pw');
    type('Пароль ещё раз', 'pw');
    fireEvent.click(screen.getByText('Создать аккаунт'));
    await settle();
    expect(bridge.calls('account_register')).toEqual([{ username: 'Alex', password: 'pw', inviteCode: null }]);
    expect(onAccountChange).toHaveBeenCalledWith(ACCOUNT);
    expect([screen.getByLabelText('Пароль').value, screen.getByLabelText('Пароль ещё раз').value]).toEqual(['', '']);
  });

  it('sends nothing when the passwords differ', async () => {
    const { bridge } = renderDrawer();
    fireEvent.click(screen.getByText('Регистрация'));
    type('Ник', 'Alex');
    type('Пароль', 'one');
    type('Пароль ещё раз', 'two');
    type('Код приглашения', 'INV');
    submit();
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Пароли не совпадают');
    expect(bridge.log).toEqual([]);
  });
});

function signedIn(handlers = {}, props = {}) {
  return renderDrawer(
    { account_upload: () => null, account_reset: () => null, account_logout: () => null, ...handlers },
    { account: ACCOUNT, textures: TEXTURES, ...props },
  );
}

describe('signed-in view', () => {
  it('shows the name, the short UUID and the preview with the textures', async () => {
    signedIn();
    await settle();
    expect(document.querySelector('.offcanvas-title').textContent).toBe('Steve');
    expect(screen.getByText('UUID 01234567…')).toBeTruthy();
    expect(preview.props).toEqual({ skin: SKIN, slim: true, cape: TEXTURES.cape });
    expect(screen.getByText('Slim').getAttribute('aria-pressed')).toBe('true');
  });

  it('holds the preview only while open, making a new one at each opening', async () => {
    const { rerender } = signedIn();
    await settle();
    expect(preview.mounts).toBe(1);
    rerender({ open: false });
    expect(document.querySelector('.skin-canvas')).toBeNull();
    rerender({ open: true });
    await settle();
    expect(preview.mounts).toBe(2);
  });

  it.each([
    ['Slim', true, []],
    ['Classic', false, []],
  ])('pressing the active %s sends nothing', async (button, slim, sent) => {
    const { bridge, onTexturesChange } = signedIn({}, { textures: { ...TEXTURES, slim } });
    fireEvent.click(screen.getByText(button));
    await settle();
    expect(bridge.calls('account_upload')).toEqual(sent);
    expect(onTexturesChange).not.toHaveBeenCalled();
  });

  it('uploads the current skin again with the other arm model, then refreshes', async () => {
    const { bridge, onTexturesChange } = signedIn();
    fireEvent.click(screen.getByText('Classic'));
    await settle();
    expect(bridge.calls('account_upload')).toEqual([{ kind: 'skin', data: [...PNG_MAGIC], slim: false }]);
    expect(onTexturesChange).toHaveBeenCalledTimes(1);
  });

  it('disables the arm model and reset without a skin, and remove without a cape', async () => {
    signedIn({}, { textures: { skin: null, slim: false, cape: null } });
    for (const label of ['Classic', 'Slim', 'Сбросить', 'Убрать']) expect(screen.getByText(label).disabled).toBe(true);
  });

  it.each([
    ['Сбросить', 'skin'],
    ['Убрать', 'cape'],
  ])('%s resets the %s', async (label, kind) => {
    const { bridge, onTexturesChange } = signedIn();
    fireEvent.click(screen.getByText(label));
    await settle();
    expect(bridge.calls('account_reset')).toEqual([{ kind }]);
    expect(onTexturesChange).toHaveBeenCalledTimes(1);
  });

  it('shows a failed action, fetches nothing, and clears the error when closed', async () => {
    const { onTexturesChange, rerender } = signedIn({
      account_reset: () => {
        throw 'Сессия устарела, войди в аккаунт заново';
      },
    });
    fireEvent.click(screen.getByText('Убрать'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Сессия устарела, войди в аккаунт заново');
    expect(onTexturesChange).not.toHaveBeenCalled();
    rerender({ open: false });
    rerender({ open: true });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('uploads a chosen skin with the current arm model and resets the chooser', async () => {
    const { bridge, onTexturesChange } = signedIn();
    const [skinChooser] = document.querySelectorAll('input[type=file]');
    expect(skinChooser.accept).toBe('image/png,image/webp');
    const file = images.file('skin.webp', { width: 64, height: 64, type: 'image/webp' });
    fireEvent.change(skinChooser, { target: { files: [file] } });
    await settle();
    expect(bridge.calls('account_upload')).toEqual([{ kind: 'skin', data: ENCODED_PNG, slim: true }]);
    expect(skinChooser.value).toBe('');
    expect(onTexturesChange).toHaveBeenCalledTimes(1);
  });

  it('uploads a cape with the current arm model', async () => {
    const { bridge } = signedIn({}, { textures: { ...TEXTURES, slim: false } });
    const capeChooser = document.querySelectorAll('input[type=file]')[1];
    const file = images.file('cape.png', { width: 64, height: 32, size: 12 });
    fireEvent.change(capeChooser, { target: { files: [file] } });
    await settle();
    expect(bridge.calls('account_upload')).toEqual([
      { kind: 'cape', data: [...new Uint8Array(await file.arrayBuffer())], slim: false },
    ]);
  });

  it('drops: marks the stage, uploads the first file as a skin, refuses text', async () => {
    const { bridge, onTexturesChange } = signedIn();
    const stage = document.querySelector('.skin-stage');
    fireEvent.dragOver(stage, { dataTransfer: { files: [] } });
    expect(stage.className).toBe('skin-stage dragging');
    expect(screen.getByText('Отпусти, чтобы загрузить')).toBeTruthy();
    fireEvent.dragLeave(stage);
    expect(stage.className).toBe('skin-stage');

    fireEvent.drop(stage, { dataTransfer: { files: [] } });
    await settle();
    expect(bridge.log).toEqual([]);

    const text = images.file('notes.txt', { type: 'text/plain' });
    fireEvent.drop(stage, { dataTransfer: { files: [text] } });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Это не картинка: нужен PNG');

    const jpeg = images.file('a.jpg', { width: 64, height: 32, type: 'image/jpeg' });
    const png = images.file('b.png', { width: 64, height: 64 });
    fireEvent.drop(stage, { dataTransfer: { files: [jpeg, png] } });
    await settle();
    expect(bridge.calls('account_upload')).toEqual([{ kind: 'skin', data: ENCODED_PNG, slim: true }]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onTexturesChange).toHaveBeenCalledTimes(1);
  });

  // The command itself ignores the server; it fails only when the stored
  // account could not be removed, and then the player is still signed in.
  it('stays signed in and shows why when the sign-out fails', async () => {
    const text = 'не удалось выйти из аккаунта: не удалось удалить /d/account.json: Read-only file system (os error 30)';
    const { bridge, onAccountChange } = signedIn({
      account_logout: () => {
        throw text;
      },
    });
    fireEvent.click(screen.getByText('Выйти'));
    await settle();
    expect(bridge.calls('account_logout')).toHaveLength(1);
    expect(onAccountChange).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it('signs out once the command answers', async () => {
    const { onAccountChange } = signedIn();
    fireEvent.click(screen.getByText('Выйти'));
    await settle();
    expect(onAccountChange).toHaveBeenCalledWith(null);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('closes from the close button and the backdrop', () => {
    const { onClose, container } = signedIn();
    fireEvent.click(screen.getByLabelText('Закрыть'));
    fireEvent.click(container.querySelector('.offcanvas-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
