import { create } from 'zustand';

export type ToastType = 'success' | 'error' | 'info';

export interface Toast {
  id: number;
  type: ToastType;
  title: string;
  description?: string;
}

export interface ToastStoreState {
  /** On screen, oldest first. */
  toasts: Toast[];
  show: (type: ToastType, title: string, description?: string) => void;
  dismiss: (id: number) => void;
}

/** How long a notification stays unless clicked away. */
export const TOAST_LIFETIME_MS = 8000;

let lastToastId = 0;

export const useToastStore = create<ToastStoreState>()((set, get) => ({
  toasts: [],
  show: (type, title, description) => {
    lastToastId += 1;
    const id = lastToastId;
    set((state) => ({ toasts: [...state.toasts, { id, type, title, description }] }));
    setTimeout(() => get().dismiss(id), TOAST_LIFETIME_MS);
  },
  dismiss: (id) => {
    if (!get().toasts.some((toast) => toast.id === id)) return;
    set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
  },
}));

/** Shows a notification; callable from anywhere. */
export function showToast(type: ToastType, title: string, description?: string): void {
  useToastStore.getState().show(type, title, description);
}
