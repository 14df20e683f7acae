// The administration panel's fixed tables and the small conversions its
// forms make. All pure.

// Loaders in the order the New-pack drawer offers them.
export const LOADERS = [
  { id: 'fabric', name: 'Fabric' },
  { id: 'neoforge', name: 'NeoForge' },
  { id: 'forge', name: 'Forge' },
  { id: 'quilt', name: 'Quilt' },
  { id: 'vanilla', name: 'Без модов' },
];

// The display name of a loader id; the id itself when the table lacks it.
export function loaderName(id) {
  return LOADERS.find((l) => l.id === id)?.name ?? id;
}

// A pack list row's loader: local rows say "Neoforge", profiles of the
// server say what their author wrote ("Fabric 0.16.5").
export function rowLoader(text) {
  const known = LOADERS.find((l) => l.id === String(text).toLowerCase());
  if (known) return known.name;
  const space = String(text).indexOf(' ');
  return space < 0 ? String(text) : String(text).slice(0, space);
}

// Distribution rules; "strict" only makes sense for a folder.
export const RULES = [
  { id: 'strict', text: 'Как у меня, лишнее удаляется', foldersOnly: true },
  { id: 'sync', text: 'Как у меня' },
  { id: 'once', text: 'Только при первой установке' },
  { id: 'optional', text: 'По желанию, переключателем' },
  { id: 'skip', text: 'Не раздавать' },
];

export const FOLDERS = [
  { id: 'mods', title: 'Моды', icon: 'box' },
  { id: 'resourcepacks', title: 'Текстуры', icon: 'image' },
  { id: 'shaderpacks', title: 'Шейдеры', icon: 'brightness-high' },
];

export const SEARCH_KINDS = [
  { id: 'mod', text: 'Моды' },
  { id: 'resourcepack', text: 'Текстуры' },
  { id: 'shader', text: 'Шейдеры' },
];

// The memory field's text for a stored value in MiB: "3" for 3072, empty for none.
export function ramFieldText(mib) {
  return mib ? String(mib / 1024) : '';
}

// The stored value in MiB for the memory field's text: null when empty.
export function ramFromField(text) {
  if (String(text).trim() === '') return null;
  const gb = Number(text);
  return Number.isFinite(gb) ? Math.round(gb * 1024) : null;
}
