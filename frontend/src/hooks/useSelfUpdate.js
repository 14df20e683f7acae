import { useEffect, useRef, useState } from 'react';

import { shell } from '../api.js';

// The launcher's own update, once per page life, started the first time
// `enabled` holds. Returns {phase: 'idle' | 'installing' | 'failed',
// version, ratio (null while unknown), text}.
//
// An installed update restarts the launcher only while `holdRestart` is
// false: a restart in the middle of a play preparation or an administration
// task would throw that work away, so it waits for the task to end.
export default function useSelfUpdate(enabled, holdRestart) {
  const [state, setState] = useState({ phase: 'idle' });
  const [installed, setInstalled] = useState(null);
  const started = useRef(false);
  const restarted = useRef(false);

  useEffect(() => {
    if (!enabled || started.current) return;
    started.current = true;
    (async () => {
      let update;
      try {
        update = await shell.updater.check();
      } catch (error) {
        console.warn('Не удалось проверить обновления лаунчера', error);
        return;
      }
      if (!update) return;
      const version = update.version;
      setState({ phase: 'installing', version, ratio: null });
      let total = 0;
      let received = 0;
      try {
        await shell.updater.downloadAndInstall(update, (message) => {
          if (message?.event === 'Started') {
            total = message.data?.contentLength || 0;
          } else if (message?.event === 'Progress') {
            received += message.data?.chunkLength || 0;
            setState({ phase: 'installing', version, ratio: total > 0 ? received / total : null });
          }
        });
      } catch (error) {
        setState({ phase: 'failed', version, text: String(error) });
        return;
      }
      setInstalled(version);
    })();
  }, [enabled]);

  useEffect(() => {
    if (installed === null || holdRestart || restarted.current) return;
    restarted.current = true;
    shell.process.restart().catch((error) => setState({ phase: 'failed', version: installed, text: String(error) }));
  }, [installed, holdRestart]);

  return state;
}
