// Sends a qualifying link click to the system's handler instead of the web
// view: a click the page has not handled, with the main button and without
// Meta or Alt, on a link that opens a new window or while Ctrl or Shift is
// held, whose address is http:, https:, mailto: or tel:.
(() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    if (!(e.target instanceof Element)) return;
    const link = e.target.closest('a[href]');
    if (!link) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    e.preventDefault();
    fetch('/__ipc/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();
