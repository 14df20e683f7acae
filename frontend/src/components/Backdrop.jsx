import { useEffect, useRef } from 'react';

import { drawBackdrop } from '../lib/backdrop.js';

// The generated backdrop for `seed`: a canvas filling its parent. It draws on
// the next animation frame after it is shown, after every size change and on
// a new seed; a request replaces one that has not yet run.
export default function Backdrop({ seed }) {
  const canvas = useRef(null);

  useEffect(() => {
    const el = canvas.current;
    let frame = 0;
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = 0;
        drawBackdrop(el, seed);
      });
    };
    schedule();
    let observer = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(schedule);
      observer.observe(el);
    }
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, [seed]);

  return <canvas ref={canvas} aria-hidden="true" />;
}
