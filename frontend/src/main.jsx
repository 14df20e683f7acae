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

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
