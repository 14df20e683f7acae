import { describe, expect, it } from 'vitest';

import {
  checkNickname,
  formatBytes,
  formatDownloads,
  formatDuration,
  formatGb,
  isNewerVersion,
  pad2,
  plural,
} from './format.js';

describe('Format', () => {
  it.each([
    [0, '0 Б'],
    [1023, '1023 Б'],
    [1024, '1.0 КБ'],
    [1536, '1.5 КБ'],
    [102400, '100 КБ'],
    [1048576, '1.0 МБ'],
    [1073741824, '1.0 ГБ'],
    [2 ** 40, '1024 ГБ'],
    [1024 * 1.05, '1.1 КБ'], // a binary half rounds upward
    [5 * 1024 * 1024 + 1, '5.0 МБ'],
  ])('formatBytes(%s) is %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [1024, '1 ГБ'],
    [1536, '1.5 ГБ'],
    [3000, '2.9 ГБ'],
    [8192, '8 ГБ'],
    [1075.2, '1.1 ГБ'],
  ])('formatGb(%s) is %s', (m, text) => expect(formatGb(m)).toBe(text));

  it.each([
    [0, '00:00:00'],
    [999, '00:00:00'],
    [59999, '00:00:59'],
    [3725000, '01:02:05'],
    [360000000, '100:00:00'],
  ])('formatDuration(%s) is %s', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it('plural picks the Russian form', () => {
    const forms = ['мод', 'мода', 'модов'];
    const expected = {
      мод: [1, 21, 101],
      мода: [2, 3, 4, 22],
      модов: [0, 5, 11, 12, 13, 14, 111, 112],
    };
    for (const [form, counts] of Object.entries(expected))
      for (const n of counts) expect(plural(n, ...forms), String(n)).toBe(form);
  });

  it.each([
    [999, '999'],
    [1000, '1 тыс.'],
    [1499, '1 тыс.'],
    [15400, '15 тыс.'],
    [2000000, '2 млн'],
    [1234567, '1,2 млн'],
    [1250000, '1,3 млн'],
  ])('formatDownloads(%s) is %s', (n, text) => expect(formatDownloads(n)).toBe(text));

  it.each([
    [0, '00'],
    [7, '07'],
    [42, '42'],
    [123, '123'],
  ])('pad2(%s) is %s', (n, text) => expect(pad2(n)).toBe(text));

  it.each([
    ['ab', 'Ник должен быть длиной от 3 до 16 символов'],
    ['a'.repeat(17), 'Ник должен быть длиной от 3 до 16 символов'],
    ['Стивы', 'В нике можно использовать только латиницу, цифры и _'],
    ['Steve 01', 'В нике можно использовать только латиницу, цифры и _'],
    ['Steve-01', 'В нике можно использовать только латиницу, цифры и _'],
    // Two UTF-16 units: the length rule passes, the character rule refuses.
    ['a😀', 'В нике можно использовать только латиницу, цифры и _'],
    ['Steve_01', null],
    ['abc', null],
    ['a'.repeat(16), null],
  ])('checkNickname(%j)', (name, text) => expect(checkNickname(name)).toBe(text));

  it.each([
    ['0.2.10', '0.2.9', true],
    ['0.2.9', '0.2.10', false],
    ['1.0', '1.0.0', false],
    ['1.0.0', '1.0', false],
    ['0.3.0-beta', '0.2.1', true],
    ['', '0.0.1', false],
    ['0.0.1', '', true],
    ['0.2.1', '0.2.1', false],
    [' 1.x', '0.9', true],
    ['1.-2', '1.0', false],
  ])('isNewerVersion(%j, %j) is %s', (a, b, newer) => expect(isNewerVersion(a, b)).toBe(newer));
});
