// The console's class for a game output line: "log-error", "log-warn" or null.
// Words are bounded by anything but an ASCII letter, digit or underscore, so
// "ERRORS" and "MY_ERROR" are not errors.
const ERROR_WORD = /(?:^|[^A-Za-z0-9_])(?:ERROR|FATAL|SEVERE)(?![A-Za-z0-9_])/;
const WARN_WORD = /(?:^|[^A-Za-z0-9_])(?:WARN|WARNING)(?![A-Za-z0-9_])/;

export function lineClass(line) {
  if (ERROR_WORD.test(line) || line.includes('Exception') || line.startsWith('\tat ')) return 'log-error';
  if (WARN_WORD.test(line)) return 'log-warn';
  return null;
}
