import { useEffect } from 'react';
import { QuickAddDialogs } from '../dialogs/QuickAddDialogs';
import { useAppStore } from './appStore';
import { useBootState } from './bootState';
import { PageGateDialog } from './PageGateDialog';
import { PageScreen, SetupPlaceholder } from './pages';
import { chooseRootView } from './rootView';
import { installShortcuts } from './shortcuts';
import { SplashScreen } from './SplashScreen';
import { Toaster } from './Toaster';

/** The application root: the current view, and the overlays that are always present. */
export function App() {
  const booted = useBootState((state) => state.booted);
  const loaded = useBootState((state) => state.loaded);
  const settings = useAppStore((state) => state.settings);
  const page = useAppStore((state) => state.page);
  const selectedProductId = useAppStore((state) => state.selectedProductId);

  useEffect(() => installShortcuts(), []);

  const view = chooseRootView(booted, loaded, settings);
  return (
    <>
      {view === 'splash' && <SplashScreen />}
      {view === 'setup' && <SetupPlaceholder />}
      {view === 'page' && <PageScreen page={page} selectedProductId={selectedProductId} />}
      <Toaster />
      <PageGateDialog />
      <QuickAddDialogs />
    </>
  );
}
