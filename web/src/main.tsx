import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import * as channel from './native/channel';
import { applyEnvironmentClass, environment } from './store/bridge/environment';
import './styles.css';

channel.installDispatcher();
applyEnvironmentClass(document.documentElement, environment);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
