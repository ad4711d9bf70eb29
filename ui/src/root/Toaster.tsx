import { CircleCheck, Info, CircleX, type LucideIcon } from 'lucide-react';
import { mergeClassNames } from '../kit/mergeClassNames';
import { useToastStore, type ToastType } from '../app/toastStore';

const LOOKS: Record<ToastType, { icon: LucideIcon; iconClass: string; borderClass: string }> = {
  success: {
    icon: CircleCheck,
    iconClass: 'text-emerald-500',
    borderClass: 'border-emerald-200 dark:border-emerald-900',
  },
  error: { icon: CircleX, iconClass: 'text-red-500', borderClass: 'border-red-200 dark:border-red-900' },
  info: {
    icon: Info,
    iconClass: 'text-zinc-500 dark:text-zinc-400',
    borderClass: 'border-zinc-200 dark:border-zinc-700',
  },
};

/** The notification column at the bottom-right corner, above every page and dialog. */
export function Toaster() {
  const toasts = useToastStore((state) => state.toasts);
  const dismiss = useToastStore((state) => state.dismiss);
  return (
    <div className="pointer-events-none fixed bottom-5 right-5 z-[60] flex w-80 flex-col gap-2" aria-live="polite">
      {toasts.map((toast) => {
        const look = LOOKS[toast.type];
        const Icon = look.icon;
        return (
          <div
            key={toast.id}
            role="status"
            onClick={() => dismiss(toast.id)}
            className={mergeClassNames(
              'pointer-events-auto flex animate-pop-in cursor-pointer items-start gap-3 rounded-xl border bg-white px-4 py-3 shadow-lg dark:bg-zinc-900',
              look.borderClass,
            )}
          >
            <Icon className={mergeClassNames('mt-0.5 h-4 w-4 shrink-0', look.iconClass)} aria-hidden="true" />
            <div className="min-w-0">
              <div className="text-sm font-medium">{toast.title}</div>
              {toast.description && (
                <div className="mt-0.5 text-xs text-zinc-500 dark:text-zinc-400">{toast.description}</div>
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}
