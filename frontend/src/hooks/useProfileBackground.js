import { useEffect, useState } from 'react';

import { player } from '../api.js';

// The profile's background as a data URL, or null (the generated backdrop
// shows then, also when the fetch fails).
export default function useProfileBackground(profileId, hasBackground) {
  const [image, setImage] = useState(null);

  useEffect(() => {
    setImage(null);
    if (!profileId || !hasBackground) return undefined;
    let current = true;
    player.profileBackground(profileId).then(
      (url) => current && setImage(url ?? null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [profileId, hasBackground]);

  return image;
}
