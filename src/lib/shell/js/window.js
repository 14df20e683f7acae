// Window dragging for the undecorated window: a left press on an element
// marked data-arvolet-drag-region (not on a control inside it) moves the
// window; a double press toggles maximized.
(() => {
  const call = (command) =>
    fetch('/__ipc/' + encodeURIComponent('plugin:window|' + command), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{}',
    }).catch(() => {});
  const controls = 'button, a, input, select, textarea, label, [data-arvolet-no-drag]';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-arvolet-drag-region]');
    if (!region || e.target.closest(controls)) return;
    e.preventDefault();
    call(e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
  });
})();
