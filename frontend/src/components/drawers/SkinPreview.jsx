// The 3-D player model of the account drawer. This module (with the 3-D
// engine it pulls in) is fetched only when the signed-in drawer first opens.
import { useEffect, useRef } from 'react';
import { SkinViewer, WalkingAnimation } from 'skinview3d';

import { placeholderSkin } from '../../lib/skin.js';

export default function SkinPreview({ skin, slim, cape }) {
  const canvas = useRef(null);
  const viewer = useRef(null);

  useEffect(() => {
    const el = canvas.current;
    const v = new SkinViewer({
      canvas: el,
      width: el.clientWidth || 300,
      height: el.clientHeight || 300,
      fov: 40,
      zoom: 0.85,
    });
    v.background = null;
    v.autoRotate = true;
    v.autoRotateSpeed = 0.6;
    v.controls.enableZoom = false;
    v.controls.enablePan = false;
    v.controls.enableRotate = true;
    const walk = new WalkingAnimation();
    walk.speed = 0.6;
    v.animation = walk;
    viewer.current = v;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth > 0 && el.clientHeight > 0) v.setSize(el.clientWidth, el.clientHeight);
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      viewer.current = null;
      v.dispose();
    };
  }, []);

  useEffect(() => {
    const load = viewer.current?.loadSkin(skin ?? placeholderSkin(), { model: slim ? 'slim' : 'default' });
    load?.catch?.(() => {});
  }, [skin, slim]);

  useEffect(() => {
    const v = viewer.current;
    if (!v) return;
    if (cape) v.loadCape(cape)?.catch?.(() => {});
    else v.resetCape();
  }, [cape]);

  return <canvas ref={canvas} className="skin-canvas" aria-label="Скин игрока" />;
}
