// Small text functions the components share. All pure.

// One decimal, halves rounded upward (toFixed alone mis-rounds binary halves).
const oneDecimal = (v) => (Math.round(v * 10) / 10).toFixed(1);

// A byte count: "512 Б", "1.5 КБ", "100 МБ"; nothing past ГБ.
export function formatBytes(n) {
  if (n < 1024) return `${n} Б`;
  const units = ['КБ', 'МБ', 'ГБ'];
  let v = n / 1024;
  let unit = 0;
  while (v >= 1024 && unit < units.length - 1) {
    v /= 1024;
    unit += 1;
  }
  return `${v >= 100 ? Math.round(v) : oneDecimal(v)} ${units[unit]}`;
}

// Memory given in MiB as gigabytes: "1 ГБ", "1.5 ГБ".
export function formatGb(mib) {
  const g = mib / 1024;
  return `${Number.isInteger(g) ? g : oneDecimal(g)} ГБ`;
}

// A number with at least two digits.
export function pad2(n) {
  return String(n).padStart(2, '0');
}

// Elapsed milliseconds as "HH:MM:SS"; hours are not capped at 99.
export function formatDuration(ms) {
  const s = Math.floor(ms / 1000);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(s % 60)}`;
}

// The Russian noun form for a whole count n ≥ 0: one, few, many.
export function plural(n, one, few, many) {
  const i = n % 10;
  const j = n % 100;
  if (i === 1 && j !== 11) return one;
  if (i >= 2 && i <= 4 && (j < 12 || j > 14)) return few;
  return many;
}

// A download count: "999", "15 тыс.", "1,2 млн".
export function formatDownloads(n) {
  if (n >= 1000000) return `${oneDecimal(n / 1000000).replace(/\.0$/, '').replace('.', ',')} млн`;
  if (n >= 1000) return `${Math.round(n / 1000)} тыс.`;
  return String(n);
}

// The first rule an offline nickname breaks, or null when it is acceptable.
// Length is counted in UTF-16 units, as the text field counts it.
export function checkNickname(name) {
  if (name.length < 3 || name.length > 16) return 'Ник должен быть длиной от 3 до 16 символов';
  if (!/^[A-Za-z0-9_]*$/.test(name)) return 'В нике можно использовать только латиницу, цифры и _';
  return null;
}

// True when dotted version a is newer than b. Each part counts as the integer
// it begins with (0 when none); missing parts count as 0.
export function isNewerVersion(a, b) {
  const parse = (v) => String(v).split('.').map((p) => parseInt(p, 10) || 0);
  const pa = parse(a);
  const pb = parse(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}
