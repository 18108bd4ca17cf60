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
import { gateway } from './gateway/gateway';
import { applyLanguage, currentLanguage } from './lib/i18n';
import { applyTheme, storedTheme } from './lib/theme';
import { ToastProvider } from './widgets/Toast';

// The first call goes out as this script runs, while React renders the first screen beside it.
const firstStartup = gateway.bridgeKind ? gateway.execute('startup') : undefined;
firstStartup?.catch(() => undefined); // a failure is shown once App reads the answer

applyTheme(storedTheme());
applyLanguage(currentLanguage());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ToastProvider>
      <App firstStartup={firstStartup} />
    </ToastProvider>
  </StrictMode>,
);
