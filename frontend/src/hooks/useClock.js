import { useEffect, useState } from 'react';

// The current time in ms, refreshed every `interval` ms.
export default function useClock(interval) {
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [interval]);

  return now;
}
