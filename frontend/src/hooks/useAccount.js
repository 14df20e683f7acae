import { useCallback, useEffect, useRef, useState } from 'react';

import { player } from '../api.js';
import { avatarFromSkin } from '../lib/skin.js';

// The account state of the main screen for the pack's authentication server
// `serverUrl` (null for a pack without one): the account, its textures and
// the dock's avatar cut from the skin.
//
// Returns {account, textures, avatar, setAccount, refreshTextures,
// reloadAccount}; `reloadAccount` asks for the account again and resolves
// when its answer is in (a failure counts as no account). Only the newest
// request's answer counts for the account and the textures, and an avatar
// is kept only for the skin that is still current.
export default function useAccount(serverUrl) {
  const [account, setAccount] = useState(null);
  const [textures, setTextures] = useState(null);
  const [avatar, setAvatar] = useState(null);
  const accountRequest = useRef(0);
  const texturesRequest = useRef(0);
  const currentSkin = useRef(null);

  const reloadAccount = useCallback(() => {
    const request = ++accountRequest.current;
    const keep = (view) => {
      if (request === accountRequest.current) setAccount(view);
    };
    return player.accountGet().then(
      (view) => keep(view ?? null),
      () => keep(null),
    );
  }, []);

  useEffect(() => {
    if (serverUrl) {
      reloadAccount();
    } else {
      accountRequest.current += 1;
      setAccount(null);
    }
  }, [serverUrl, reloadAccount]);

  // The drawer's sign-in and sign-out outrank an account request still open.
  const changeAccount = useCallback((view) => {
    accountRequest.current += 1;
    setAccount(view);
  }, []);

  // Also the drawer's `onTexturesChange`: never fails.
  const refreshTextures = useCallback(() => {
    const request = ++texturesRequest.current;
    if (!account) {
      setTextures(null);
      return;
    }
    const keep = (t) => {
      if (request === texturesRequest.current) setTextures(t);
    };
    player.accountTextures().then(
      (t) => keep(t ?? null),
      () => keep(null),
    );
  }, [account]);

  useEffect(refreshTextures, [refreshTextures]);

  const skin = textures?.skin ?? null;
  useEffect(() => {
    currentSkin.current = skin;
    if (!skin) {
      setAvatar(null);
      return;
    }
    avatarFromSkin(skin).then(
      (image) => {
        if (currentSkin.current === skin) setAvatar(image);
      },
      () => {},
    );
  }, [skin]);

  return { account, textures, avatar, setAccount: changeAccount, refreshTextures, reloadAccount };
}
