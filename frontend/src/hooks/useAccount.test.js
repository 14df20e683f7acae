import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installBridge } from '../test/bridge.js';
import useAccount from './useAccount.js';

const avatars = vi.hoisted(() => ({ pending: new Map() }));
vi.mock('../lib/skin.js', () => ({
  avatarFromSkin: (skin) => {
    const d = { promise: null };
    d.promise = new Promise((resolve, reject) => Object.assign(d, { resolve, reject }));
    avatars.pending.set(skin, d);
    return d.promise;
  },
}));

const STEVE = { name: 'Steve', uuid: 'u1' };

beforeEach(() => avatars.pending.clear());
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

describe('useAccount', () => {
  it('asks for the account only with a server, and a failure means none', async () => {
    const bridge = installBridge({
      account_get: () => {
        throw 'повреждён account.json';
      },
    });
    const { result, rerender } = renderHook(({ url }) => useAccount(url), { initialProps: { url: null } });
    await settle();
    expect(bridge.calls('account_get')).toHaveLength(0);
    rerender({ url: 'http://127.0.0.1:9/auth' });
    await settle();
    expect(bridge.calls('account_get')).toHaveLength(1);
    expect(result.current.account).toBeNull();
    expect(bridge.calls('account_textures')).toHaveLength(0);
  });

  it('fetches the textures for each account and forgets them without one', async () => {
    const bridge = installBridge({
      account_get: () => STEVE,
      account_textures: () => ({ skin: null, slim: true, cape: null }),
    });
    const { result, rerender } = renderHook(({ url }) => useAccount(url), { initialProps: { url: 'http://a/' } });
    await settle();
    expect(result.current.account).toEqual(STEVE);
    expect(result.current.textures).toEqual({ skin: null, slim: true, cape: null });
    rerender({ url: null });
    await settle();
    expect([result.current.account, result.current.textures]).toEqual([null, null]);
    expect(bridge.calls('account_textures')).toHaveLength(1);
  });

  it('drops an older textures answer that arrives after a newer one', async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    installBridge({ account_get: () => STEVE, account_textures: () => answers[n++].promise });
    const { result } = renderHook(() => useAccount('http://a/'));
    await settle();
    act(() => result.current.refreshTextures());
    await settle();
    answers[1].resolve({ skin: null, slim: false, cape: 'new' });
    await settle();
    answers[0].resolve({ skin: null, slim: false, cape: 'old' });
    await settle();
    expect(result.current.textures.cape).toBe('new');
  });

  it('lets a sign-in outrank an account answer still on its way', async () => {
    const answer = deferred();
    installBridge({ account_get: () => answer.promise, account_textures: () => null });
    const { result } = renderHook(() => useAccount('http://a/'));
    await settle();
    act(() => result.current.setAccount(STEVE));
    answer.resolve(null);
    await settle();
    expect(result.current.account).toEqual(STEVE);
  });

  it('cuts the avatar from the current skin only, keeping it when a cut fails', async () => {
    const textures = [{ skin: 'data:one', slim: false, cape: null }, { skin: 'data:two', slim: false, cape: null }];
    let n = 0;
    installBridge({ account_get: () => STEVE, account_textures: () => textures[Math.min(n++, 1)] });
    const { result } = renderHook(() => useAccount('http://a/'));
    await settle();
    avatars.pending.get('data:one').resolve('avatar-one');
    await settle();
    expect(result.current.avatar).toBe('avatar-one');

    act(() => result.current.refreshTextures());
    await settle();
    expect(avatars.pending.has('data:two')).toBe(true);
    avatars.pending.get('data:two').reject(new Error('не удалось прочитать картинку'));
    await settle();
    expect(result.current.avatar).toBe('avatar-one');
  });

  it('drops an avatar whose skin was replaced before it was ready', async () => {
    const textures = [{ skin: 'data:one', slim: false, cape: null }, { skin: 'data:two', slim: false, cape: null }];
    let n = 0;
    installBridge({ account_get: () => STEVE, account_textures: () => textures[n++] });
    const { result } = renderHook(() => useAccount('http://a/'));
    await settle();
    act(() => result.current.refreshTextures());
    await settle();
    avatars.pending.get('data:two').resolve('avatar-two');
    await settle();
    avatars.pending.get('data:one').resolve('avatar-one');
    await settle();
    expect(result.current.avatar).toBe('avatar-two');
  });

  it('has no avatar without a skin', async () => {
    installBridge({ account_get: () => STEVE, account_textures: () => ({ skin: null, slim: false, cape: null }) });
    const { result } = renderHook(() => useAccount('http://a/'));
    await settle();
    expect(result.current.avatar).toBeNull();
    expect(avatars.pending.size).toBe(0);
  });
});
