// @vitest-environment node
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import postcss from 'postcss';
import * as sass from 'sass';
import { beforeAll, describe, expect, it } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.resolve(here, '..');
const options = {
  loadPaths: [path.resolve(src, '../node_modules')],
  quietDeps: true,
  silenceDeprecations: ['import', 'global-builtin', 'color-functions', 'if-function'],
};

// Classes that share a name with a toolkit class but are styled elsewhere:
// the console toggle's own modifier and the icon set's class.
const OWN_NAMES = new Set(['alert', 'bi']);

// One entry per selector of every rule: its enclosing at-rules, the selector
// and its declarations, with the classes that the selector names.
function parts(css) {
  const out = [];
  postcss.parse(css).walkRules((rule) => {
    if (rule.parent.type === 'atrule' && /keyframes$/.test(rule.parent.name)) return;
    const context = [];
    for (let p = rule.parent; p && p.type === 'atrule'; p = p.parent) context.unshift(`@${p.name} ${p.params}`);
    const body = rule.nodes.map((n) => n.toString()).join(';');
    // A rule that only sets custom properties matters where one is read.
    const decls = rule.nodes.filter((n) => n.type === 'decl');
    const sets = decls.every((d) => d.prop.startsWith('--')) ? decls.map((d) => d.prop) : null;
    for (const selector of rule.selectors) {
      const classes = [...selector.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1]);
      out.push({ key: `${context.join(' ')} ${selector} {${body}}`, classes, sets });
    }
  });
  return out;
}

// The texts of the string and template literals of `code` (a template's
// expressions are scanned for literals of their own); comments are skipped.
export function literals(code) {
  const out = [];
  let i = 0;
  const quoted = (q) => {
    let text = '';
    for (i += 1; i < code.length && code[i] !== q && code[i] !== '\n'; i += 1) {
      if (code[i] === '\\') i += 1;
      text += code[i];
    }
    i += 1;
    out.push(text);
  };
  const template = () => {
    let text = '';
    for (i += 1; i < code.length && code[i] !== '`'; ) {
      if (code[i] === '\\') {
        text += code[i + 1];
        i += 2;
      } else if (code[i] === '$' && code[i + 1] === '{') {
        i += 2;
        scan(true);
        text += ' ';
      } else {
        text += code[i];
        i += 1;
      }
    }
    i += 1;
    out.push(text);
  };
  const scan = (inExpression) => {
    let depth = 0;
    while (i < code.length) {
      const c = code[i];
      if (c === "'" || c === '"') quoted(c);
      else if (c === '`') template();
      else if (c === '/' && code[i + 1] === '/') i = code.includes('\n', i) ? code.indexOf('\n', i) : code.length;
      else if (c === '/' && code[i + 1] === '*') i = code.includes('*/', i) ? code.indexOf('*/', i) + 2 : code.length;
      else {
        if (c === '{') depth += 1;
        if (c === '}') {
          if (depth === 0 && inExpression) {
            i += 1;
            return;
          }
          depth -= 1;
        }
        i += 1;
      }
    }
  };
  scan(false);
  return out;
}

// Every custom property that the toolkit sheet `css`, the own sheets or the
// page's code read.
function readProperties(css) {
  let text = css;
  for (const name of fs.readdirSync(here)) {
    if (name.endsWith('.css')) text += fs.readFileSync(path.join(here, name), 'utf8');
  }
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (/\.jsx?$/.test(entry.name) && !/\.test\.jsx?$/.test(entry.name)) text += fs.readFileSync(file, 'utf8');
    }
  };
  walk(src);
  return new Set([...text.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));
}

// Every word inside a literal of the page's code.
function sourceWords() {
  const words = new Set();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (/\.jsx?$/.test(entry.name) && !/\.test\.jsx?$/.test(entry.name)) {
        for (const text of literals(fs.readFileSync(file, 'utf8'))) {
          for (const word of text.matchAll(/[a-z][a-z0-9]*(?:-[a-z0-9]+)*/g)) words.add(word[0]);
        }
      }
    }
  };
  walk(src);
  return words;
}

describe('literals', () => {
  it('finds the texts of strings and templates, also inside expressions, and skips comments', () => {
    const code = "// it's a comment\nconst a = `tab${on ? ' active' : ''} x`; /* don't */ f('b', \"c\");";
    expect(literals(code)).toEqual([' active', '', 'tab  x', 'b', 'c']);
  });
});

describe('the toolkit sheet', () => {
  let full;
  let ours;
  let used;
  let read;

  beforeAll(() => {
    const theme = fs.readFileSync(path.join(here, 'bootstrap.scss'), 'utf8');
    // The same theme over the whole toolkit.
    const whole = theme.replace(/^\/\/ Only the toolkit's parts[\s\S]*?(?=\/\/ Dark mode)/m, "@import 'bootstrap/scss/bootstrap';\n");
    expect(whole).not.toBe(theme);
    full = parts(sass.compileString(whole, options).css);
    const css = sass.compile(path.join(here, 'bootstrap.scss'), options).css;
    ours = parts(css);
    read = readProperties(css);
    const toolkit = new Set(full.flatMap((p) => p.classes));
    used = new Set([...sourceWords()].filter((w) => toolkit.has(w) && !OWN_NAMES.has(w)));
  }, 120_000);

  it('has every toolkit class that the components use', () => {
    const have = new Set(ours.flatMap((p) => p.classes));
    expect([...used].filter((c) => !have.has(c))).toEqual([]);
    for (const c of ['btn-primary', 'form-switch', 'progress-bar', 'btn-close', 'text-truncate']) {
      expect(used.has(c) && have.has(c)).toBe(true);
    }
    // Built from a drawer's side, so never spelled out in the sources.
    for (const side of ['end', 'bottom']) expect(have.has(`offcanvas-${side}`)).toBe(true);
  });

  it('keeps, unchanged, every rule of the whole toolkit that can reach the page', () => {
    const have = new Set(ours.map((p) => p.key));
    const reach = full.filter(
      (p) => p.classes.every((c) => used.has(c)) && (!p.sets || p.sets.some((v) => read.has(v))),
    );
    expect(reach.length).toBeGreaterThan(150);
    expect(reach.filter((p) => !have.has(p.key)).map((p) => p.key)).toEqual([]);
  });

  it('leaves out the toolkit parts that the page does not use', () => {
    const have = new Set(ours.flatMap((p) => p.classes));
    for (const c of ['modal', 'card', 'navbar', 'dropdown-menu', 'tooltip', 'carousel', 'row', 'd-md-flex', 'alert']) {
      expect(have.has(c)).toBe(false);
    }
    expect(ours.length).toBeLessThan(full.length / 3);
  });
});
