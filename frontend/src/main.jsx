import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// Fonts first, then the toolkit's sheet, then our own: later rules win.
import './styles/fonts.css';
import './styles/bootstrap.scss';
import './styles/index.css';

import App from './App.jsx';

// The engine asks for a web font only at the first layout that uses it: ask
// now, while the page's modules still run, so the faces arrive soon after the
// first paint (text shows in a fallback until then). The samples pick the
// Latin and Cyrillic subsets.
for (const font of ['1em "Onest Variable"', '1em "Unbounded Variable"', '1em "JetBrains Mono Variable"']) {
  document.fonts.load(font, 'AЯ').catch(() => {});
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
