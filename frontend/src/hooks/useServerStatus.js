import { useEffect, useState } from 'react';

import { player } from '../api.js';

const POLL_MS = 30000;

// The game server's state for `address`: {kind: 'none'} without one, else
// 'loading' until the first answer, then 'online' with `status` or
// 'offline'. Answers for an address no longer shown are dropped.
export default function useServerStatus(address) {
  const [state, setState] = useState({ kind: 'none' });

  useEffect(() => {
    if (!address) {
      setState({ kind: 'none' });
      return undefined;
    }
    let current = true;
    setState({ kind: 'loading' });
    const ask = () =>
      player.serverStatus(address).then(
        (status) => current && setState({ kind: 'online', status }),
        () => current && setState({ kind: 'offline' }),
      );
    ask();
    const timer = setInterval(ask, POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [address]);

  return state;
}
