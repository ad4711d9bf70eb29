/** Shown while the application boots: brand tile, name and a pulsing bar. */
export function SplashScreen() {
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-4 bg-zinc-50 dark:bg-zinc-950">
      <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-zinc-900 dark:bg-white">
        <span className="text-lg font-bold text-white dark:text-zinc-900">VEL</span>
      </div>
      <div className="text-xs uppercase tracking-[0.3em] text-zinc-400">VELMORA Finance</div>
      <div className="h-1 w-32 overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-800">
        <div className="h-full w-1/2 animate-pulse rounded-full bg-zinc-900 dark:bg-white" />
      </div>
    </div>
  );
}
