import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './root/App';
import { followDataChanges } from './app/dataStore';
import { offerDownloads } from './root/downloads';
import { guardPageLeave } from './root/leaveGuard';
import { installTestHook } from './root/testHook';
import { followSyncStatus } from './sync/syncStatusStore';
import './index.css';

installTestHook();
offerDownloads();
guardPageLeave();
followDataChanges();
followSyncStatus();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
