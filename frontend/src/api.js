// The page's only way to the backend: the player wrapper, the administration
// wrapper, event subscriptions and the shell services, over the shell bridge.
// Every failure rejects with a text, shown unchanged where it is shown.

import { invoke, invokeRaw, listen, service } from '../bridge/arvolet.js';

// A command call whose failure is always a text.
const call = (name, args = {}) =>
  invoke(name, args).catch((error) => {
    throw String(error);
  });

// The player-side commands.
export const player = {
  getSettings: () => call('get_settings'),
  saveSettings: (settings) => call('save_settings', { settings }),
  systemInfo: () => call('system_info'),
  loadPack: () => call('load_pack'),
  play: (profileId, fullCheck = false) => call('play', { profileId, fullCheck }),
  cancel: () => call('cancel_task'),
  killGame: () => call('kill_game'),
  isGameRunning: () => call('is_game_running'),
  openFolder: (profileId = null) => call('open_folder', { profileId }),
  profileBackground: (profileId) => call('profile_background', { profileId }),
  serverStatus: (address) => call('server_status', { address }),
  accountGet: () => call('account_get'),
  accountLogin: (username, password) => call('account_login', { username, password }),
  accountRegister: (username, password, inviteCode) =>
    call('account_register', { username, password, inviteCode: inviteCode ? inviteCode : null }),
  accountLogout: () => call('account_logout'),
  accountTextures: () => call('account_textures'),
  accountUpload: (kind, bytes, slim) => call('account_upload', { kind, data: Array.from(bytes), slim: !!slim }),
  accountReset: (kind) => call('account_reset', { kind }),
  // What the start found wrong in the files kept between runs: texts, each given once.
  startupNotices: () => call('startup_notices'),
};

// The administration commands; only the administration panel uses them.
export const admin = {
  check: () => call('admin_check'),
  list: () => call('admin_list'),
  versions: () => call('admin_versions'),
  create: (title, minecraft, loader) => call('admin_create', { pack: { title, minecraft, loader } }),
  get: (id) => call('admin_get', { id }),
  save: (pack) => call('admin_save', { pack }),
  scan: (path) => call('admin_scan', { path }),
  importFolder: (id, source, names) => call('admin_import', { id, source, names }),
  // The file's bytes as the raw body; the bridge percent-encodes the headers.
  addFile: async (id, file) => {
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (error) {
      throw String(error);
    }
    return invokeRaw('admin_add_file', bytes, { 'x-pack': id, 'x-name': file.name }).catch((error) => {
      throw String(error);
    });
  },
  remove: (id, path) => call('admin_remove', { id, path }),
  search: (id, query, kind) => call('admin_modrinth_search', { id, query, kind }),
  addProject: (id, projectId) => call('admin_modrinth_add', { id, projectId }),
  publish: (id) => call('admin_publish', { id }),
  deletePack: (id) => call('admin_delete', { id }),
  setMeta: (name, message) => call('admin_set_meta', { name, message }),
};

// Listens to the backend event `name`; `handler` gets the payload alone.
// Returns at once a function that ends the subscription, even one not yet
// established; after it is called the handler is never called again.
export function subscribe(name, handler) {
  return listen(name, handler);
}

// `load_pack` as the main screen reads it: a failed call counts as no pack.
export async function loadPackResult() {
  try {
    return await player.loadPack();
  } catch (text) {
    return { index: null, offline: false, error: String(text) };
  }
}

// The three texts the page acts on; every other text is only shown.
export const isCancelled = (text) => text === 'Отменено';
export const needsSignIn = (text) => String(text).includes('войди в аккаунт');
export const needsPackUrl = (error) => typeof error === 'string' && error.startsWith('Укажи адрес');

const serviceCall = (name, command, args) =>
  service(name, command, args).catch((error) => {
    throw String(error);
  });

// The shell's own services the page calls directly.
export const shell = {
  updater: {
    // The newer release ({version, …}) or null.
    check: () => serviceCall('updater', 'check'),
    // Downloads and installs `update`; `onProgress` gets {event: "Started",
    // data: {contentLength}}, then {event: "Progress", data: {chunkLength}}
    // per chunk, then {event: "Finished"}.
    downloadAndInstall: async (update, onProgress) => {
      const stop = listen('update-progress', (message) => onProgress?.(message));
      try {
        // The first message carries the length: listen before the download starts.
        await stop.ready;
        return await serviceCall('updater', 'download_and_install', { update });
      } finally {
        stop();
      }
    },
  },
  process: {
    restart: () => serviceCall('process', 'restart'),
  },
  dialog: {
    // The chosen folder's path, or null when the user cancelled.
    chooseFolder: (title) => serviceCall('dialog', 'open', { directory: true, title }),
  },
  opener: {
    openUrl: (url) => serviceCall('opener', 'open_url', { url }),
  },
  window: {
    minimize: () => serviceCall('window', 'minimize'),
    close: () => serviceCall('window', 'close'),
  },
};

// Spread on the element that moves the window (the top bar); presses on its
// buttons and fields do not.
export const dragRegion = { 'data-arvolet-drag-region': '' };
