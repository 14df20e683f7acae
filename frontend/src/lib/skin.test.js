import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ENCODED_PNG, installImages } from '../test/images.js';

let skin;
let images;
beforeEach(async () => {
  vi.resetModules();
  images = installImages();
  skin = await import('./skin.js');
});
afterEach(() => vi.unstubAllGlobals());

const rejection = (promise) => promise.then(
  () => 'resolved',
  (text) => text,
);

describe('isPng and dataUrlToBytes', () => {
  it.each([
    [[137, 80, 78, 71, 13, 10], true],
    [[137, 80, 78, 71], true],
    [[137, 80, 78], false],
    [[0x52, 0x49, 0x46, 0x46], false],
  ])('isPng(%j) is %s', (bytes, expected) => {
    expect(skin.isPng(Uint8Array.from(bytes))).toBe(expected);
  });

  it('decodes the Base64 after the first comma, one byte per character', () => {
    expect([...skin.dataUrlToBytes('data:image/png;base64,iVBORw==')]).toEqual([137, 80, 78, 71]);
    expect([...skin.dataUrlToBytes('data:image/png;base64,AAEC/w==')]).toEqual([0, 1, 2, 255]);
    expect([...skin.dataUrlToBytes('no comma here')]).toEqual([]);
    expect([...skin.dataUrlToBytes('data:,')]).toEqual([]);
  });
});

describe('textureSizeError', () => {
  it.each([
    ['skin', 64, 64, null],
    ['skin', 64, 32, null],
    ['skin', 128, 128, null],
    ['skin', 128, 64, null],
    ['skin', 64, 48, 'Скин должен быть 64×64 или 64×32, а этот 64×48'],
    ['skin', 32, 32, 'Скин должен быть 64×64 или 64×32, а этот 32×32'],
    ['skin', 0, 0, 'Скин должен быть 64×64 или 64×32, а этот 0×0'],
    ['cape', 64, 32, null],
    ['cape', 22, 17, null],
    ['cape', 44, 34, null],
    ['cape', 128, 64, null],
    ['cape', 64, 64, 'Плащ должен быть 64×32, а этот 64×64'],
    ['cape', 22, 18, 'Плащ должен быть 64×32, а этот 22×18'],
  ])('%s %d×%d', (kind, w, h, expected) => {
    expect(skin.textureSizeError(kind, w, h)).toBe(expected);
  });
});

describe('prepareTextureUpload', () => {
  it('lets exactly 1 MiB through and refuses one byte more before reading it', async () => {
    const fits = images.file('a.png', { width: 64, height: 64, size: 1048576 });
    expect((await skin.prepareTextureUpload(fits, 'skin')).length).toBe(1048576);
    const big = images.file('b.png', { width: 64, height: 64, size: 1048577 });
    expect(await rejection(skin.prepareTextureUpload(big, 'skin'))).toBe('Файл больше 1 МБ');
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
  });

  it('sends a PNG byte for byte and releases its object URL', async () => {
    const file = images.file('a.png', { width: 64, height: 32, size: 300 });
    const bytes = await skin.prepareTextureUpload(file, 'skin');
    expect(bytes).toEqual(new Uint8Array(await file.arrayBuffer()));
    expect(images.canvases).toHaveLength(0);
    expect(images.revoked).toEqual([URL.createObjectURL.mock.results[0].value]);
  });

  it.each([
    ['image/webp', 'skin', 64, 64],
    ['image/jpeg', 'skin', 64, 64],
    ['image/webp', 'cape', 22, 17],
  ])('re-encodes a %s %s as PNG at its own size', async (type, kind, width, height) => {
    const bytes = await skin.prepareTextureUpload(images.file('a', { width, height, type }), kind);
    expect([...bytes]).toEqual(ENCODED_PNG);
    const [ctx] = images.canvases;
    expect([ctx.canvas.width, ctx.canvas.height]).toEqual([width, height]);
    expect(ctx.calls).toEqual([['drawImage', expect.stringMatching(/^blob:/), 'smoothing=true', 0, 0]]);
  });

  it('refuses what does not decode, and still releases the object URL', async () => {
    const text = images.file('notes.txt', { type: 'text/plain' });
    expect(await rejection(skin.prepareTextureUpload(text, 'skin'))).toBe('Это не картинка: нужен PNG');
    expect(images.revoked).toHaveLength(1);
  });

  it.each([
    ['skin', 64, 48, 'Скин должен быть 64×64 или 64×32, а этот 64×48'],
    ['cape', 64, 64, 'Плащ должен быть 64×32, а этот 64×64'],
  ])('refuses a %s of %d×%d', async (kind, width, height, expected) => {
    const file = images.file('a.png', { width, height });
    expect(await rejection(skin.prepareTextureUpload(file, kind))).toBe(expected);
  });

  it('fails when the encoder gives nothing', async () => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    images = installImages({ encoderWorks: false });
    const file = images.file('a.webp', { width: 64, height: 64, type: 'image/webp' });
    expect(await rejection(skin.prepareTextureUpload(file, 'skin'))).toBe('Не удалось перевести картинку в PNG');
  });
});

describe('avatarFromSkin and placeholderSkin', () => {
  it('draws the face, then the hat over it, without smoothing on 8×8', async () => {
    images.decodes('data:skin', 64, 64);
    const avatar = await skin.avatarFromSkin('data:skin');
    expect(avatar).toMatch(/^data:image\/png;base64,/);
    const [ctx] = images.canvases;
    expect([ctx.canvas.width, ctx.canvas.height]).toEqual([8, 8]);
    expect(ctx.calls).toEqual([
      ['drawImage', 'data:skin', 'smoothing=false', 8, 8, 8, 8, 0, 0, 8, 8],
      ['drawImage', 'data:skin', 'smoothing=false', 40, 8, 8, 8, 0, 0, 8, 8],
    ]);
  });

  it('fails for a skin that does not decode', async () => {
    await expect(skin.avatarFromSkin('data:broken')).rejects.toThrow('не удалось прочитать картинку');
  });

  it('draws the placeholder once, rectangles in order', () => {
    const first = skin.placeholderSkin();
    expect(skin.placeholderSkin()).toBe(first);
    expect(images.canvases).toHaveLength(1);
    const [ctx] = images.canvases;
    expect([ctx.canvas.width, ctx.canvas.height]).toEqual([64, 64]);
    expect(ctx.calls).toEqual([
      ['fillRect', '#4a4a4f', 0, 0, 32, 16],
      ['fillRect', '#5a5a60', 8, 8, 8, 8],
      ['fillRect', '#d4ff3c', 9, 11, 2, 2],
      ['fillRect', '#d4ff3c', 13, 11, 2, 2],
      ['fillRect', '#2a2a2d', 16, 16, 24, 16],
      ['fillRect', '#d4ff3c', 20, 20, 8, 2],
      ['fillRect', '#38383c', 40, 16, 16, 16],
      ['fillRect', '#38383c', 32, 48, 16, 16],
      ['fillRect', '#2a2a2d', 0, 16, 16, 16],
      ['fillRect', '#2a2a2d', 16, 48, 16, 16],
    ]);
  });
});
