import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter/wght.css';
import './styles/theme.css';
import './styles/frame.css';
import './styles/widgets.css';
import './styles/screens.css';
import './styles/catalog.css';
import './styles/admin.css';
import './documents/print.css';
import { App } from './shell/App';
import { applyLanguage, currentLanguage } from './lib/i18n';
import { applyTheme, storedTheme } from './lib/theme';
import { ToastProvider } from './widgets/Toast';

applyTheme(storedTheme());
applyLanguage(currentLanguage());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ToastProvider>
      <App />
    </ToastProvider>
  </StrictMode>,
);
