import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// Fonts first, then the toolkit's sheet, then our own: later rules win.
import '@fontsource-variable/onest';
import '@fontsource-variable/unbounded';
import '@fontsource-variable/jetbrains-mono';
import 'bootstrap-icons/font/bootstrap-icons.css';
import './styles/bootstrap.scss';
import './styles/index.css';

import App from './App.jsx';

// The engine paints no text before the web fonts that it needs have arrived,
// and asks for them only at the first layout after the first render: ask now,
// while the page's modules still run. The samples pick the Latin and Cyrillic
// subsets; the icon font has one file.
for (const font of ['1em "Onest Variable"', '1em "Unbounded Variable"', '1em "JetBrains Mono Variable"']) {
  document.fonts.load(font, 'AЯ').catch(() => {});
}
document.fonts.load('1em bootstrap-icons').catch(() => {});

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
