import { useCallback, useEffect, useState } from 'react';

import { player } from '../api.js';

// The account state of the main screen for the pack's authentication server
// `serverUrl` (null for a pack without one): the account, its textures and
// the dock's avatar. A first version; the account drawer's work completes it
// (the avatar cut from the skin among others).
//
// Returns {account, textures, avatar, setAccount, refreshTextures,
// reloadAccount}; `reloadAccount` asks for the account again and resolves
// when its answer is in (a failure counts as no account).
export default function useAccount(serverUrl) {
  const [account, setAccount] = useState(null);
  const [textures, setTextures] = useState(null);

  const reloadAccount = useCallback(
    () =>
      player.accountGet().then(
        (view) => setAccount(view ?? null),
        () => setAccount(null),
      ),
    [],
  );

  useEffect(() => {
    if (serverUrl) reloadAccount();
    else setAccount(null);
  }, [serverUrl, reloadAccount]);

  const refreshTextures = useCallback(() => {
    if (!account) {
      setTextures(null);
      return;
    }
    player.accountTextures().then(
      (t) => setTextures(t),
      () => setTextures(null),
    );
  }, [account]);

  useEffect(refreshTextures, [refreshTextures]);

  return { account, textures, avatar: null, setAccount, refreshTextures, reloadAccount };
}
