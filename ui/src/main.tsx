import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { followDataChanges } from './app/dataStore';
import { offerDownloads } from './app/downloads';
import { guardPageLeave } from './app/leaveGuard';
import { installTestHook } from './app/testHook';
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
