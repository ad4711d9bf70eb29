import { useEffect } from 'react';
import { QuickAddDialogs } from '../dialogs/QuickAddDialogs';
import { SetupWizard } from '../dialogs/SetupWizard';
import { useAppStore } from '../app/appStore';
import { bootApplication, retryBoot } from '../app/boot';
import { BootFailure } from './BootFailure';
import { useBootState } from '../app/bootState';
import { useDataStore } from '../app/dataStore';
import { PageGateDialog } from './PageGateDialog';
import { PageScreen } from './pages';
import { chooseRootView } from './rootView';
import { installShortcuts } from './shortcuts';
import { SplashScreen } from './SplashScreen';
import { installAppStateHook } from './testHook';
import { Toaster } from './Toaster';

// The boot sequence runs once per page, however often the root mounts.
let bootStarted = false;

/** The application root: the current view, and the overlays that are always present. */
export function App() {
  const booted = useBootState((state) => state.booted);
  const failure = useBootState((state) => state.failure);
  const loaded = useDataStore((state) => state.loaded);
  const settings = useAppStore((state) => state.settings);
  const page = useAppStore((state) => state.page);
  const selectedProductId = useAppStore((state) => state.selectedProductId);

  useEffect(() => installShortcuts(), []);
  useEffect(() => {
    installAppStateHook();
    if (bootStarted) return;
    bootStarted = true;
    void bootApplication();
  }, []);

  const view = chooseRootView(booted, loaded, settings, failure);
  return (
    <>
      {view === 'splash' && <SplashScreen />}
      {view === 'splash' && booted && failure !== null && <BootFailure message={failure} onRetry={retryBoot} />}
      {view === 'setup' && <SetupWizard />}
      {view === 'page' && <PageScreen page={page} selectedProductId={selectedProductId} />}
      <Toaster />
      <PageGateDialog />
      <QuickAddDialogs />
    </>
  );
}
